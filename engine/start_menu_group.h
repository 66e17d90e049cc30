#pragma once
// The Start-menu group is the shell's to make (shell/shortcuts.cpp); the install makes it
// as its last step and the uninstall removes it, through the group the start-up names here.
// Until one is named, no group is made (the install fails as without a Start menu) and none
// is removed.
#include <windows.h>

#include "engine/installation.h"

// Why the last createShortcuts made no group: the folder or link it could not make (empty
// when no path was to blame: no Start menu, a list too short) and the platform's error.
struct GroupFailure {
    char path[kTextCapacity] = {};
    bool folder = false;
    DWORD error = ERROR_SUCCESS;
};

// The group the shell made or failed to make, as the engine keeps it for the uninstall and
// for the install's failure.
class StartMenuGroupState {
public:
    StartMenuGroupState() { shortcutRoot[0] = '\0'; }

    char shortcutRoot[kTextCapacity];
    GroupFailure groupFailure;
};

struct StartMenuGroup {
    // kind 0: under the Start menu itself, 1: under its programs. A group that cannot be
    // made whole leaves none of the folders and links this call created, and says why in
    // the state's groupFailure.
    bool (*make)(const Installation& installation, StartMenuGroupState& state, int kind) = nullptr;
    void (*remove)(const Installation& installation, StartMenuGroupState& state) = nullptr;
};

extern StartMenuGroup startMenuGroup;
