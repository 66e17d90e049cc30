// The start-up yardstick for the updater: a program built the same way (same compiler,
// flags, static run-time, manifest) that does nothing but run one modal dialog of the
// updater dialog's size and controls. Cancel ends it.
#include <windows.h>

namespace {

INT_PTR CALLBACK minimalDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)) {
        EndDialog(dialog, LOWORD(wParam));
        return 1;
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(1), nullptr, minimalDialogProc, 0);
    return 0;
}
