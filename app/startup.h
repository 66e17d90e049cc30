#pragma once
#include <windows.h>

#include "app/command_line.h"

// The start-up both programs share, which picks what the run is: the help or a refused
// command line (given, and nothing else done), the clean-up copy after an uninstall, a
// run without a window, or the given dialog. On the way: libraries searched for in the
// system folder only, one instance, the hidden owner window, the engine initialised from
// the product profile (which reads the record) and the repair of a cut-off update, the
// common controls when the dialog holds any; the dialog runs modally with the main dialog
// procedure, and the queue is drained up to WM_QUIT. Gives the exit code.
int runStartUp(ProgramKind program, HINSTANCE instance, HINSTANCE previousInstance, int showCommand, int dialogId,
               bool withCommonControls);
