#pragma once
// A run with a window asked to end while it works: a close of one of its windows (a
// task manager, or taskkill without /F, posts WM_CLOSE to every top-level window of the
// process) or the end of the session. Such a request is the dialog's cancel where a
// cancel is allowed; otherwise the step under way runs to its end. Either way the
// program then ends without a further box, after its threads.
#include <windows.h>

#include <atomic>

// How long the session's end waits for the work to reach a safe point: after five seconds
// Windows shows the program as holding the end up and offers to end it, and a wait past
// that (a box of the work still up, which no one will answer) only keeps the sign-out
// screen. What the work has not finished by then is the next start's to repair.
constexpr DWORD kSessionEndWaitMs = 5000;

// A dialog's request to end, and the reason it shows while its work runs. The dialog's
// thread notes the request and sets the reason; its install runner reads the request from
// its own thread.
class CloseRequest {
public:
    CloseRequest() = default;
    CloseRequest(const CloseRequest&) = delete;
    CloseRequest& operator=(const CloseRequest&) = delete;

    // The dialog the reason is set on.
    void serve(HWND dialog) { dialog_ = dialog; }
    // True once the program was asked to end; it stays so. From then on the engine shows no
    // box: a question is answered with its safe answer, a notice as read.
    bool requested() const { return asked_.load(); }
    void note() { asked_ = true; }

    // While work runs, the session may not end: the system names the program and shows
    // why. The reason is set on the visible dialog, since the system shows it only for a
    // window the user sees (the hidden owner window has none to show). Both on the
    // dialog's thread.
    void blockSessionEnd(const char* title, const char* doing);
    void allowSessionEnd();

private:
    std::atomic<bool> asked_{false};
    HWND dialog_ = nullptr;
    // The window the reason was set on, until it is cleared there.
    HWND blockingWindow_ = nullptr;
};

// The system's calls that set and clear the reason; a test puts its own here, since
// Wine keeps no reason to read back.
extern BOOL(WINAPI* setShutdownBlockReason)(HWND window, LPCWSTR reason);
extern BOOL(WINAPI* clearShutdownBlockReason)(HWND window);
