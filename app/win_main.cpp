// The updater's entry: the shared start-up with the update dialog.
#include <windows.h>

#include "app/startup.h"
#include "ui/control_ids.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    return runStartUp(ProgramKind::Update, instance, previousInstance, showCommand, IDD_UPDATE, false);
}
