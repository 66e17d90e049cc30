// The updater's entry: one instance, a hidden owner window, the engine initialised from
// the product profile, the update dialog, and the message queue drained to WM_QUIT.
#include <windows.h>

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/product_profile.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    if (!createMainWindow(instance, previousInstance, showCommand, true)) return 0;

    const ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    setupEngine.initialise(profile.mainFileList, profile.updateFileList, profile.volumeLabelList,
                           nullptr, profile.makerName, profile.title, profile.productFolder,
                           profile.installMegabytes, profile.registryKeyPath);
    setupEngine.recoverInterruptedUpdate();
    setupEngine.setProgressControl(IDC_PROGRESS);
    folderBrowser.init(appInstance, mainWindow);

    INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_UPDATE), mainWindow,
                                     mainDialogProc, 0);
    // Without the dialog nothing would ever post WM_QUIT: end here instead of polling.
    if (result == -1 || result == 0) return 0;

    MSG message;
    for (;;) {
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) continue;
        if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
