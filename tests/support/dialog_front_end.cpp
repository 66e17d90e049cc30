// The in-process tests run the engine as the dialog program does: its questions and
// notices are boxes that the tests answer, its bar and status lines those of the dialog
// (or a stand-in) that mainDialog names.
#include "ui/dialog_presenter.h"

namespace {

const bool dialogFrontEnd = (setFrontEnd(&dialogPresenter()), true);

}  // namespace
