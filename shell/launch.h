#pragma once
#include <windows.h>

#include "engine/setup_engine.h"

// Started in folder when one is given, else in this process's current folder.
bool runProgram(SetupEngine& engine, const char* path, const char* parameters, const char* folder = nullptr);
bool launchProduct(SetupEngine& engine);
bool openReadme(SetupEngine& engine);

// Hands a target to the shell that draws the player's desktop; false when none answers,
// and nothing was started. Tests stand for a session without such a shell; the program
// never changes it.
using DesktopShellOpen = bool (*)(const wchar_t* target, const wchar_t* parameters, const wchar_t* folder);
extern DesktopShellOpen openThroughDesktopShell;
