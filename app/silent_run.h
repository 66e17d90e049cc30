#pragma once
// A run without a window, as deployment tools start one: "/S" installs (or, with
// /UNINSTALL, uninstalls) with the setup program and updates with the updater. No
// box is shown: each text goes to the log with the answer taken. The run ends with
// an exit code a tool can act on:
//   0 done, 1618 another copy runs, 1602 cancelled, 1603 failed, 87 a bad command
//   line, 112 not enough space, 32 a file another program holds, 1605 no installation.
#include <windows.h>

#include "app/command_line.h"
#include "app/exit_codes.h"

class DialogPresenter;
class SetupEngine;

// Reads the program's command line before anything else happens. True when the run
// goes on: as always without arguments, or without a window when they ask for it.
// False for a command line that is refused: the reason is logged and exitCode is 87.
// False too when it asks for help (/? or /HELP, whatever else it holds): the help is
// shown in a box, or with /S written to the log, nothing else is done, and exitCode is 0.
// The engine's boxes go to the log or, where the run shows them, through presenter.
bool acceptCommandLine(ProgramKind program, DialogPresenter& presenter, int& exitCode);
// True once an accepted command line asked for a run without a window.
bool silentRunRequested();
// True for the run of the clean-up copy an uninstall by the installed setup started.
bool cleanupCopyRequested();
// That run, with its log, once engine is initialised: gives the exit code. It makes no
// window: the uninstall it follows may still have its own.
int runCleanupCopy(SetupEngine& engine);
// The exit code when start-up finds another copy running: 0 as always, or 1618 (logged)
// in a run without a window.
int exitCodeForAnotherCopy();
// After start-up: the operation the command line asks for, run by engine, with its log;
// gives the exit code.
int runSilentOperation(SetupEngine& engine);

// Called by the hidden window's procedure for each message. True when a run without a
// window takes the message: a close request (a Restart Manager's too) or the session's
// end while it works asks the operation to stop, and the end waits for it; the query
// before the end lets the session end and stops nothing. answer is then the result.
bool silentRunTakesMessage(SetupEngine& engine, UINT message, LRESULT& answer, WPARAM wParam, LPARAM lParam);
