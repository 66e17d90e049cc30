#include "ui/dialog_presenter.h"

#include <commctrl.h>

#include "engine/code_page.h"
#include "engine/status_line.h"
#include "ui/control_ids.h"
#include "ui/message_texts.h"

int DialogPresenter::ask(const char* text, const char* caption, UINT style) {
    // Work that runs on the dialog's thread (the interactive uninstall) takes no message
    // until it comes to a box: a close already waiting for this thread asks for no box
    // either, and is taken once the work has returned.
    MSG waiting;
    if (boxesWithheld_.load() || PeekMessageA(&waiting, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) {
        const UINT buttons = style & MB_TYPEMASK;
        return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDNO : IDOK;
    }
    // Owned by the dialog while it is up: the dialog is then disabled until the box is
    // answered, so a click on it can neither hide the box behind it nor act meanwhile.
    HWND owner = dialog();
    return messageBox(owner && IsWindow(owner) ? owner : nullptr, text, caption, style);
}

int DialogPresenter::say(const PlayerMessage& message) {
    char text[kMessageCapacity];
    // A question is asked whole or not at all: no button answers it then.
    if (!composeMessage(message, text, sizeof text) && isQuestion(message.id)) return 0;
    return ask(text, messageCaption(message.id), messageStyle(message.id));
}

bool DialogPresenter::word(const PlayerMessage& message, char* out, size_t capacity) {
    return composeMessage(message, out, capacity);
}

HWND DialogPresenter::progressBar() const { return GetDlgItem(dialog(), progressControlId_); }

void DialogPresenter::progressRange(uint16_t range) {
    SendMessageA(progressBar(), PBM_SETRANGE, 0, MAKELPARAM(0, range));
    SendMessageA(progressBar(), PBM_SETSTEP, 1, 0);
    SendMessageA(progressBar(), PBM_SETPOS, 0, 0);
}

void DialogPresenter::progressAt(int32_t position) {
    SendMessageA(progressBar(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void DialogPresenter::statusLine(int line, const char* text) {
    HWND control = GetDlgItem(dialog(), line == 0 ? IDC_STATUS0 : IDC_STATUS1);
    if (control) setWindowText(control, text);
}

void DialogPresenter::copying(const char* name, uint32_t spinnerTurn) {
    char text[kStatusTextCapacity];
    if (composeCopyingLine(name, spinnerTurn, text, sizeof text)) statusLine(0, text);
}
