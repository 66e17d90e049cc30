// The setup program's entry: the shared start-up with the full setup dialog, whose
// progress bar is a common control.
#include <windows.h>

#include "app/silent_run.h"
#include "app/startup.h"
#include "ui/control_ids.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    int refused = 0;
    if (!acceptCommandLine(ProgramKind::Setup, refused)) return refused;
    return runProgramWithDialog(instance, previousInstance, silentRunRequested() ? SW_HIDE : showCommand,
                                IDD_SETUP, true);
}
