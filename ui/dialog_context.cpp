#include "ui/dialog_context.h"

// The dialog's own slot for its user: the dialog manager keeps DWLP_USER for the dialog's
// procedure, and nothing else in the program writes it.
DialogContext* dialogContextOf(HWND dialog) {
    return reinterpret_cast<DialogContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void keepDialogContext(HWND dialog, LPARAM creationParameter) {
    SetWindowLongPtrW(dialog, DWLP_USER, creationParameter);
}
