#pragma once
#include <windows.h>

#include <cstddef>

#include "engine/setup_engine.h"

// The game's Start-menu group (engine/start_menu_group.h): kind 0 under the Start menu, 1
// under its programs. A group that cannot be made whole leaves none of the folders and
// links this call created, and says why in engine.groupFailure.
bool createShortcut(SetupEngine& engine, const char* linkDir, const char* workDir, const char* target,
                    const char* linkName, const char* arguments = "");
bool createShortcuts(SetupEngine& engine, int kind);
void removeShortcuts(SetupEngine& engine);

// The path of a shell special folder (a CSIDL number) in out[length], or the empty
// string when it cannot be had or does not fit. The folder is not created.
BOOL specialFolderPath(int csidl, char* out, size_t length);
