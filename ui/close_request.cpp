/*
 * Composes the reason Windows shows while work holds up the session's end, sets it on the served
 * dialog and later clears it from the window that took it.
 */
#include "ui/close_request.h"

#include "engine/late_bound.h"
#include "engine/text_format.h"

BOOL(WINAPI* setShutdownBlockReason)(HWND, LPCWSTR) = late::ShutdownBlockReasonCreate;
BOOL(WINAPI* clearShutdownBlockReason)(HWND) = late::ShutdownBlockReasonDestroy;

void CloseRequest::blockSessionEnd(const char* title, const char* doing) {
    char reason[256];
    if (!formatText(reason, sizeof reason, "%s を%sしています。終わるまでお待ちください。", title, doing)) {
        return;
    }
    // The program's texts are code page 932 whatever the system's code page is.
    wchar_t wide[256];
    // Length -1 converts the terminator too; invalid bytes or overflow give 0, and nothing is set.
    if (!MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reason, -1, wide, 256)) return;
    HWND dialog = dialog_;
    if (!dialog || !IsWindow(dialog)) return;
    if (setShutdownBlockReason(dialog, wide)) blockingWindow_ = dialog;
}

// Acts only after a successful block, so a second call does nothing.
void CloseRequest::allowSessionEnd() {
    if (!blockingWindow_) return;
    clearShutdownBlockReason(blockingWindow_);
    blockingWindow_ = nullptr;
}
