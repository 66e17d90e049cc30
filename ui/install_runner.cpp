#include "ui/install_runner.h"

#include <atomic>
#include <initializer_list>

#include "app/app_globals.h"
#include "ui/control_ids.h"
#include "ui/main_dialog.h"

UniqueHandle installRunnerHandle;
DWORD installRunnerId = 0;

namespace {

std::atomic<bool> runnerAlive{false};

// Window calls from this thread are carried out by the dialog's thread.
void enableControls(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids) enableControl(mainDialog, id, enabled);
}

}  // namespace

DWORD WINAPI installRunner(void*) {
    enableControls({IDC_UNINSTALL, IDC_LAUNCH, IDC_README, IDC_MANUAL, IDCANCEL, IDC_BROWSE}, false);

    if (setupEngine.install()) {
        enableControls({IDC_INSTALL}, false);
        enableControls({IDC_UNINSTALL, IDC_LAUNCH, IDC_README, IDC_MANUAL, IDCANCEL}, true);
    } else {
        MessageBoxA(mainDialog,
                    "インストールが正常に行われませんでした。\nもう一度ご確認の上、インストールを行ってください。",
                    "確認", MB_OK | MB_ICONWARNING);
        enableControls({IDC_INSTALL, IDC_README, IDC_MANUAL, IDCANCEL, IDC_BROWSE}, true);
    }
    SetWindowTextA(GetDlgItem(mainDialog, IDC_INSTALL), "インストール");
    runnerAlive = false;
    return 0;
}

bool startInstallRunner() {
    // Alive before the thread exists, so that the thread's end can never come first.
    runnerAlive = true;
    DWORD id = 0;
    installRunnerHandle.reset(CreateThread(nullptr, 0, installRunner, nullptr, 0, &id));
    if (!installRunnerHandle) {
        runnerAlive = false;
        installRunnerId = 0;
        return false;
    }
    installRunnerId = id;
    return true;
}

bool installRunnerAlive() { return runnerAlive.load(); }
