#pragma once
#include <windows.h>

// Hands a target to the shell that draws the player's desktop; false when none answers,
// and nothing was started. Tests stand for a session without such a shell; the program
// never changes it.
using DesktopShellOpen = bool (*)(const wchar_t* target, const wchar_t* parameters, const wchar_t* folder);
extern DesktopShellOpen openThroughDesktopShell;
