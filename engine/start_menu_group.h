#pragma once
// The Start-menu group is the shell's to make (shell/shortcuts.cpp); the install makes it
// as its last step and the uninstall removes it, through the group the start-up names here.
// Until one is named, no group is made (the install fails as without a Start menu) and none
// is removed.
class SetupEngine;

struct StartMenuGroup {
    // kind 0: under the Start menu itself, 1: under its programs. A group that cannot be
    // made whole leaves none of the folders and links this call created, and says why in
    // the engine's groupFailure.
    bool (*make)(SetupEngine& engine, int kind) = nullptr;
    void (*remove)(SetupEngine& engine) = nullptr;
};

extern StartMenuGroup startMenuGroup;
