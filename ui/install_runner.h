#pragma once
// The install runner: a thread that runs the install while the setup dialog stays
// responsive, and sets the dialog's controls before and after it.
#include <windows.h>

#include "engine/unique_handle.h"

// The running or last runner's thread. Nothing waits on it; starting the next runner
// closes the handle of the one before, so handles never pile up across installs.
extern UniqueHandle installRunnerHandle;
extern DWORD installRunnerId;

DWORD WINAPI installRunner(void*);

// Starts a runner; false (and installRunnerId 0) when no thread could be made.
bool startInstallRunner();
// True from the start of a runner until it has set the dialog's controls for the last
// time, its closing message included: at most one runner lives at a time.
bool installRunnerAlive();

// While the copy runs, IDC_INSTALL reads 中断: the default button takes a stray Enter and
// the focused button a stray Space, and neither may stop the install. Both go to Exit
// until the install ends, when the runner gives them back (its window calls are carried
// out by the dialog's thread).
void keepKeysOffInstallButton(HWND dialog);
void giveKeysBackToInstallButton(HWND dialog);
