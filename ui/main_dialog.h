/*
 * Declares the procedure that handles the main dialog's messages and commands.
 */
#pragma once
#include <windows.h>

#include "engine/status_line.h"  // mainDialog

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

