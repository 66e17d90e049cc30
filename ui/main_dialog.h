#pragma once
#include <windows.h>

// Its creation parameter is the DialogContext (ui/dialog_context.h) it works on, which
// outlives it.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

