#pragma once
// The install runner: a thread that runs the install while the setup dialog stays
// responsive, and sets the dialog's controls before and after it.
#include <windows.h>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"

// The running or last runner's thread. Starting the next runner closes the handle of the
// one before, so handles never pile up across installs.
extern UniqueHandle installRunnerHandle;
extern DWORD installRunnerId;

// Posted to the dialog once a runner has set its controls for the last time.
constexpr UINT WM_INSTALL_ENDED = WM_APP + 2;

// Its parameter is the engine that installs.
DWORD WINAPI installRunner(void* engine);

// Starts a runner that installs with engine, which it and the abort of its copy use until
// the next runner starts; false (and installRunnerId 0) when no thread could be made.
bool startInstallRunner(SetupEngine& engine);
// True from the start of a runner until it has set the dialog's controls for the last
// time, its closing message included: at most one runner lives at a time.
bool installRunnerAlive();
// For a command on a control the runner enables as it ends: true when no runner lives, or
// when the live one has begun handing the controls back (it is then waited for, its window
// calls carried out meanwhile); false while a runner runs short of that. The runner
// enables a control before it stops being alive, so a click that came between would
// otherwise be dropped although the control stood enabled.
bool installRunnerDone();
// Waits for the last runner's thread to end, carrying out meanwhile the window calls it
// makes into this thread's windows. With abortCopy, its copy is aborted as soon as it
// runs. False when it still runs once boundMs have passed.
bool joinInstallRunner(bool abortCopy, DWORD boundMs = INFINITE);
// The abort of 中断, taken while the copy runs and passed over before or after it.
void abortInstallCopy();

// While the copy runs, IDC_INSTALL reads 中断: the default button takes a stray Enter and
// the focused button a stray Space, and neither may stop the install. Both go to Exit
// until the install ends, when the runner gives them back (its window calls are carried
// out by the dialog's thread).
void keepKeysOffInstallButton(HWND dialog);
void giveKeysBackToInstallButton(HWND dialog);
