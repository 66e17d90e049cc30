#pragma once
// A run with a window asked to end while it works: a close of one of its windows (a
// task manager, or taskkill without /F, posts WM_CLOSE to every top-level window of the
// process) or the end of the session. Such a request is the dialog's cancel where a
// cancel is allowed; otherwise the step under way runs to its end. Either way the
// program then ends without a further box, after its threads.
#include <windows.h>

// True once the program was asked to end; it stays so. From then on the engine shows no
// box: a question is answered with its safe answer, a notice as read.
bool closeRequested();
void noteCloseRequest();

// While work runs, the session may not end: the system names the program and shows why.
// Both on the thread of the hidden owner window.
void blockSessionEnd(const char* doing);
void allowSessionEnd();
