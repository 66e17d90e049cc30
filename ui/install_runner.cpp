#include "ui/install_runner.h"

#include <atomic>
#include <initializer_list>

#include "engine/code_page.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_controls.h"

namespace {

// Window calls from the runner's thread are carried out by the dialog's thread.
void enableControls(HWND dialog, std::initializer_list<int> ids, bool enabled) {
    for (int id : ids) enableControl(dialog, id, enabled);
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

DWORD WINAPI InstallRunner::run(void* runner) {
    static_cast<InstallRunner*>(runner)->install();
    return 0;
}

void InstallRunner::install() {
    SetupEngine& engine = *engine_;
    HWND dialog = dialog_;
    enableControls(dialog, {IDC_UNINSTALL, IDC_LAUNCH, IDC_README, IDC_MANUAL, IDCANCEL, IDC_BROWSE}, false);

    if (engine.install.run()) {
        ending_ = true;
        enableControls(dialog, {IDC_INSTALL}, false);
        enableControls(dialog, {IDC_UNINSTALL, IDC_LAUNCH, IDC_README, IDC_MANUAL, IDCANCEL}, true);
    } else if (!closing_->requested()) {
        // A declined install was ended by a close that the dialog may not have noted yet.
        if (engine.report.result.outcome != Outcome::Declined) {
            messageBox(dialog,
                       "インストールが正常に行われませんでした。\nもう一度ご確認の上、インストールを行ってください。",
                       "確認", MB_OK | MB_ICONWARNING);
        }
        ending_ = true;
        enableControls(dialog, {IDC_INSTALL, IDC_README, IDC_MANUAL, IDCANCEL, IDC_BROWSE}, true);
    }
    setDialogItemText(dialog, IDC_INSTALL, "インストール");
    giveKeysBackToInstallButton(dialog);
    alive_ = false;
    PostMessageA(dialog, WM_INSTALL_ENDED, 0, 0);
}

bool InstallRunner::start(HWND dialog, SetupEngine& engine, const CloseRequest& closing) {
    // Alive before the thread exists, so that the thread's end can never come first.
    ending_ = false;
    alive_ = true;
    engine_ = &engine;
    dialog_ = dialog;
    closing_ = &closing;
    DWORD id = 0;
    thread_.reset(CreateThread(nullptr, 0, run, this, 0, &id));
    if (!thread_) {
        alive_ = false;
        threadId_ = 0;
        return false;
    }
    threadId_ = id;
    return true;
}

bool InstallRunner::done() {
    if (!alive_.load()) return true;
    if (!ending_.load()) return false;
    join(false);
    return true;
}

void InstallRunner::abortCopy() {
    // Only while the worker copies: the copy's start clears any request made before it.
    // A request already taken is not made anew.
    if (engine_ && engine_->worker.isBusy()) engine_->worker.cancel.request();
}

bool InstallRunner::join(bool abortCopy, DWORD boundMs) {
    if (!thread_) return true;
    HANDLE runner = thread_.get();
    const DWORD start = GetTickCount();
    // The runner sets the dialog's controls through this thread: a plain wait could wait
    // on a thread that waits on it.
    for (;;) {
        if (abortCopy) this->abortCopy();
        DWORD woke = MsgWaitForMultipleObjects(1, &runner, FALSE, 50, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return true;
        if (boundMs != INFINITE && GetTickCount() - start >= boundMs) return false;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
