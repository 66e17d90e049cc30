#pragma once
#include <windows.h>

// Registers the class and makes the hidden, zero-sized owner window of the dialog.
// With checkSingleInstance, false when a copy with the same class and window name runs.
bool createMainWindow(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                      bool checkSingleInstance);
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
