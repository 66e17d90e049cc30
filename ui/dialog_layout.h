#pragma once
#include <windows.h>

// Where a window of the given size sits centred on the work area. Each halving is an
// arithmetic shift right, so an odd remainder rounds down.
POINT centredPosition(const RECT& workArea, int width, int height);

// Moves the dialog to the centre of the work area without changing its size.
void centreOnWorkArea(HWND dialog);
