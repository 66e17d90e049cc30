// The setup program's entry: the shared start-up with the full setup dialog.
#include <windows.h>

#include <commctrl.h>

#include "app/startup.h"
#include "ui/control_ids.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    // The setup dialog holds a progress bar: its class must exist before the dialog is made.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return runProgramWithDialog(instance, previousInstance, showCommand, IDD_SETUP);
}
