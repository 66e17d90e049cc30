// The setup program's entry: the shared start-up with the full setup dialog.
#include <windows.h>

#include <commctrl.h>

#include "app/silent_run.h"
#include "app/startup.h"
#include "ui/control_ids.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    // The setup dialog holds a progress bar: its class must exist before the dialog is made.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    int refused = 0;
    if (!acceptCommandLine(ProgramKind::Setup, refused)) return refused;
    return runProgramWithDialog(instance, previousInstance, silentRunRequested() ? SW_HIDE : showCommand, IDD_SETUP);
}
