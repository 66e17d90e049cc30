#pragma once
#include <windows.h>

struct ProgramObjects;

// Registers the class and makes the hidden, zero-sized owner window of the dialog, which
// works on objects for as long as it lives; sets their window and instance. With
// checkSingleInstance, false when a copy with the same class and window name runs.
bool createMainWindow(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                      bool checkSingleInstance, ProgramObjects& objects);
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
