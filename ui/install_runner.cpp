#include "ui/install_runner.h"

#include <atomic>
#include <initializer_list>

#include "engine/code_page.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_presenter.h"
#include "ui/dialog_controls.h"

UniqueHandle installRunnerHandle;
DWORD installRunnerId = 0;

namespace {

std::atomic<bool> runnerAlive{false};
// Set once the runner starts handing the controls back: from then on it only makes window
// calls into the dialog's thread and ends, so a click on a control it has enabled can wait
// for it instead of being lost.
std::atomic<bool> runnerEnding{false};
// The last runner's engine: set before its thread starts, kept after it ends.
SetupEngine* runnerEngine = nullptr;

// Window calls from this thread are carried out by the dialog's thread.
void enableControls(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids) enableControl(mainDialog, id, enabled);
}

}  // namespace

void keepKeysOffInstallButton(HWND dialog) {
    // Exit takes them instead: it does nothing while the runner lives.
    HWND exitButton = GetDlgItem(dialog, IDC_EXIT);
    SendMessageA(dialog, DM_SETDEFID, IDC_EXIT, 0);
    SendMessageA(GetDlgItem(dialog, IDC_INSTALL), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    if (exitButton) SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(exitButton), TRUE);
}

void giveKeysBackToInstallButton(HWND dialog) {
    SendMessageA(dialog, DM_SETDEFID, IDC_INSTALL, 0);
    HWND installButton = GetDlgItem(dialog, IDC_INSTALL);
    // A disabled control cannot hold the focus: after a good install it stays where it is.
    if (installButton && IsWindowEnabled(installButton)) {
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(installButton), TRUE);
    }
}

DWORD WINAPI installRunner(void* parameter) {
    SetupEngine& engine = *static_cast<SetupEngine*>(parameter);
    enableControls({IDC_UNINSTALL, IDC_LAUNCH, IDC_README, IDC_MANUAL, IDCANCEL, IDC_BROWSE}, false);

    if (engine.install.run()) {
        runnerEnding = true;
        enableControls({IDC_INSTALL}, false);
        enableControls({IDC_UNINSTALL, IDC_LAUNCH, IDC_README, IDC_MANUAL, IDCANCEL}, true);
    } else if (!closeRequested()) {
        // A declined install was ended by a close that the dialog may not have noted yet.
        if (engine.report.result.outcome != Outcome::Declined) {
            messageBox(mainDialog,
                       "インストールが正常に行われませんでした。\nもう一度ご確認の上、インストールを行ってください。",
                       "確認", MB_OK | MB_ICONWARNING);
        }
        runnerEnding = true;
        enableControls({IDC_INSTALL, IDC_README, IDC_MANUAL, IDCANCEL, IDC_BROWSE}, true);
    }
    setDialogItemText(mainDialog, IDC_INSTALL, "インストール");
    giveKeysBackToInstallButton(mainDialog);
    runnerAlive = false;
    PostMessageA(mainDialog, WM_INSTALL_ENDED, 0, 0);
    return 0;
}

bool startInstallRunner(SetupEngine& engine) {
    // Alive before the thread exists, so that the thread's end can never come first.
    runnerEnding = false;
    runnerAlive = true;
    runnerEngine = &engine;
    DWORD id = 0;
    installRunnerHandle.reset(CreateThread(nullptr, 0, installRunner, &engine, 0, &id));
    if (!installRunnerHandle) {
        runnerAlive = false;
        installRunnerId = 0;
        return false;
    }
    installRunnerId = id;
    return true;
}

bool installRunnerAlive() { return runnerAlive.load(); }

bool installRunnerDone() {
    if (!runnerAlive.load()) return true;
    if (!runnerEnding.load()) return false;
    joinInstallRunner(false);
    return true;
}

void abortInstallCopy() {
    // Only while the worker copies: the copy's start clears any request made before it.
    // A request already taken is not made anew.
    if (runnerEngine && runnerEngine->worker.isBusy()) runnerEngine->worker.cancel.request();
}

bool joinInstallRunner(bool abortCopy, DWORD boundMs) {
    if (!installRunnerHandle) return true;
    HANDLE runner = installRunnerHandle.get();
    const DWORD start = GetTickCount();
    // The runner sets the dialog's controls through this thread: a plain wait could wait
    // on a thread that waits on it.
    for (;;) {
        if (abortCopy) abortInstallCopy();
        DWORD woke = MsgWaitForMultipleObjects(1, &runner, FALSE, 50, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return true;
        if (boundMs != INFINITE && GetTickCount() - start >= boundMs) return false;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
