#pragma once
#include <windows.h>

// The running main dialog; the status lines and the install runner find controls in it.
extern HWND mainDialog;

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The update dialog's texts for a product title; false when one does not fit.
bool formatUpdateQuestion(char* out, size_t capacity, const char* title);
bool formatUpdateCaption(char* out, size_t capacity, const char* title);
