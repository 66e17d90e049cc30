/*
 * Centres a window by measuring its outer frame and the work area, then moving it to the computed
 * corner.
 */
#include "ui/dialog_layout.h"

POINT centredPosition(const RECT& workArea, int width, int height) {
    POINT at;
    // A window wider than the area gets a negative offset: 0 to 800 with width 1001 gives -201 >>
    // 1 = -101.
    at.x = (workArea.left + workArea.right - width) >> 1;
    at.y = (workArea.top + workArea.bottom - height) >> 1;
    return at;
}

void centreOnWorkArea(HWND dialog) {
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame = {};
    GetWindowRect(dialog, &frame);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    POINT at = centredPosition(work, width, height);
    MoveWindow(dialog, at.x, at.y, width, height, TRUE);
}
