// The setup program's entry: the shared start-up with the full setup dialog, whose
// progress bar is a common control.
#include <windows.h>

#include "app/startup.h"
#include "ui/control_ids.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    return runStartUp(ProgramKind::Setup, instance, previousInstance, showCommand, IDD_SETUP, true);
}
