#include "ui/close_request.h"

#include <atomic>

#include "engine/late_bound.h"
#include "engine/text_format.h"
#include "ui/dialog_presenter.h"

namespace {

std::atomic<bool> asked{false};
// The window the reason was set on, until it is cleared there.
HWND blockingWindow = nullptr;

}  // namespace

BOOL(WINAPI* setShutdownBlockReason)(HWND, LPCWSTR) = late::ShutdownBlockReasonCreate;
BOOL(WINAPI* clearShutdownBlockReason)(HWND) = late::ShutdownBlockReasonDestroy;

bool closeRequested() { return asked.load(); }

void noteCloseRequest(SetupEngine&) {
    asked = true;
    dialogPresenter().withholdBoxes();
}

void blockSessionEnd(const char* title, const char* doing) {
    char reason[256];
    if (!formatText(reason, sizeof reason, "%s を%sしています。終わるまでお待ちください。", title, doing)) {
        return;
    }
    // The program's texts are code page 932 whatever the system's code page is.
    wchar_t wide[256];
    if (!MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reason, -1, wide, 256)) return;
    HWND dialog = mainDialog;
    if (!dialog || !IsWindow(dialog)) return;
    if (setShutdownBlockReason(dialog, wide)) blockingWindow = dialog;
}

void allowSessionEnd() {
    if (!blockingWindow) return;
    clearShutdownBlockReason(blockingWindow);
    blockingWindow = nullptr;
}
