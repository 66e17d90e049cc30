#pragma once
// The install runner: a thread that runs the install while the setup dialog stays
// responsive, and sets the dialog's controls before and after it.
#include <windows.h>

#include <atomic>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "ui/close_request.h"

// Posted to the dialog once a runner has set its controls for the last time.
constexpr UINT WM_INSTALL_ENDED = WM_APP + 2;

// The setup dialog's runners, one after another, each on a thread of its own.
class InstallRunner {
public:
    InstallRunner() = default;
    InstallRunner(const InstallRunner&) = delete;
    InstallRunner& operator=(const InstallRunner&) = delete;

    // Starts a runner that installs with engine and sets the controls of dialog, which it
    // and the abort of its copy use until the next runner starts; a failed install is told
    // unless closing says the program was asked to end. False (and a thread id of 0) when
    // no thread could be made. Starting the next runner closes the handle of the one
    // before, so handles never pile up across installs.
    bool start(HWND dialog, SetupEngine& engine, const CloseRequest& closing);
    // True from the start of a runner until it has set the dialog's controls for the last
    // time, its closing message included: at most one runner lives at a time.
    bool alive() const { return alive_.load(); }
    // For a command on a control the runner enables as it ends: true when no runner lives,
    // or when the live one has begun handing the controls back (it is then waited for, its
    // window calls carried out meanwhile); false while a runner runs short of that. The
    // runner enables a control before it stops being alive, so a click that came between
    // would otherwise be dropped although the control stood enabled.
    bool done();
    // Waits for the last runner's thread to end, carrying out meanwhile the window calls it
    // makes into this thread's windows. With abortCopy, its copy is aborted as soon as it
    // runs. False when it still runs once boundMs have passed.
    bool join(bool abortCopy, DWORD boundMs = INFINITE);
    // The abort of 中断, taken while the copy runs and passed over before or after it.
    void abortCopy();

    // The running or last runner's thread.
    HANDLE thread() const { return thread_.get(); }
    DWORD threadId() const { return threadId_; }

private:
    static DWORD WINAPI run(void* runner);
    void install();

    UniqueHandle thread_;
    DWORD threadId_ = 0;
    std::atomic<bool> alive_{false};
    // Set once the runner starts handing the controls back: from then on it only makes
    // window calls into the dialog's thread and ends, so a click on a control it has
    // enabled can wait for it instead of being lost.
    std::atomic<bool> ending_{false};
    // The last runner's: set before its thread starts, kept after it ends.
    SetupEngine* engine_ = nullptr;
    HWND dialog_ = nullptr;
    const CloseRequest* closing_ = nullptr;
};

// While the copy runs, IDC_INSTALL reads 中断: the default button takes a stray Enter and
// the focused button a stray Space, and neither may stop the install. Both go to Exit
// until the install ends, when the runner gives them back (its window calls are carried
// out by the dialog's thread).
void keepKeysOffInstallButton(HWND dialog);
void giveKeysBackToInstallButton(HWND dialog);
