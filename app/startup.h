#pragma once
#include <windows.h>

// The start-up both programs share: libraries searched for in the system folder only,
// one instance, the hidden owner window, the engine initialised from the product profile
// (which reads the record), the common controls when the dialog holds any, the given
// dialog run modally with the main dialog procedure, and the queue drained up to
// WM_QUIT, whose code is returned.
int runProgramWithDialog(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                         int dialogId, bool withCommonControls);
