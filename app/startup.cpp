#include "app/startup.h"

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/product_profile.h"
#include "app/silent_run.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"

int runProgramWithDialog(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                         int dialogId) {
    if (!createMainWindow(instance, previousInstance, showCommand, true)) return exitCodeForAnotherCopy();

    const ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    setupEngine.initialise(profile.mainFileList, profile.updateFileList, profile.volumeLabelList,
                           nullptr, profile.makerName, profile.title, profile.productFolder,
                           profile.installMegabytes, profile.registryKeyPath);
    // Before anything else touches the game: an update that was cut off is finished or
    // undone, so that no file stays missing or mixed.
    setupEngine.recoverInterruptedUpdate();
    setupEngine.setProgressControl(IDC_PROGRESS);
    folderBrowser.init(appInstance, mainWindow);
    if (silentRunRequested()) return runSilentOperation();

    INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(dialogId), mainWindow,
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
