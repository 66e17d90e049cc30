#pragma once
#include <windows.h>

#include "engine/status_line.h"  // mainDialog

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows installBase\makerName\productFolder as the install path (static 1004).
void refreshInstallPath(HWND dialog);

// The update dialog's texts for a product title; false when one does not fit.
bool formatUpdateQuestion(char* out, size_t capacity, const char* title);
bool formatUpdateCaption(char* out, size_t capacity, const char* title);
