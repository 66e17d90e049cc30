// The in-process tests run the engine as the dialog program does: its questions and
// notices are boxes that the tests answer, its bar and status lines those of the dialog
// (or a stand-in) that the program's presenter shows in, and its Start-menu group the
// shell's.
#include "engine/start_menu_group.h"
#include "shell/shortcuts.h"
#include "support/program_objects.h"
#include "ui/dialog_presenter.h"

namespace {

const bool dialogFrontEnd = (setFrontEnd(&dialogPresenter), startMenuGroup.make = createShortcuts,
                             startMenuGroup.remove = removeShortcuts, true);

}  // namespace
