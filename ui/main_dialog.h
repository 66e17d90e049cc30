#pragma once
#include <windows.h>

#include "ui/dialog_presenter.h"  // mainDialog

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

