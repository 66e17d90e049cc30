#pragma once
#include <windows.h>

#include <cstddef>

#include "engine/installation.h"
#include "engine/start_menu_group.h"

// The game's Start-menu group (engine/start_menu_group.h): kind 0 under the Start menu, 1
// under its programs. A group that cannot be made whole leaves none of the folders and
// links this call created, and says why in the state's groupFailure, where a made group's
// root is kept for its removal.
bool createShortcut(StartMenuGroupState& group, const char* linkDir, const char* workDir, const char* target,
                    const char* linkName, const char* arguments = "");
bool createShortcuts(const Installation& installation, StartMenuGroupState& state, int kind);
void removeShortcuts(const Installation& installation, StartMenuGroupState& state);

// The path of a shell special folder (a CSIDL number) in out[length], or the empty
// string when it cannot be had or does not fit. The folder is not created.
BOOL specialFolderPath(int csidl, char* out, size_t length);
