#pragma once
// The game's entry in the system's list of installed programs (Settings > Apps, Programs
// and Features, and every inventory tool that reads that list): HKLM\<kProgramEntryKey>
// in the 32-bit view, which 64-bit Windows keeps under WOW6432Node.
//
// The entry follows the installation record: it is written right after the record and
// removed right before it, so that an entry never stands without the record its
// uninstall command needs. Its values go through the W forms, converted from code page
// 932, whatever the system's code page is.
#include <cstddef>

#include "engine/installation.h"

// The whole entry anew for the installation in engine.installDir; whatever an earlier
// run left under the key goes first, so that a value left out now (a game without a
// version resource) is not left standing from before. False when a value cannot be
// written: the log names the value and the system's error, and what was written stays
// for the caller to take back with the record.
bool writeProgramEntry(Installation& engine);
// After the installed files changed: the version and the size of an entry that stands
// (none is made). False, and logged, when a value cannot be changed.
bool refreshProgramEntry(Installation& engine);
// True when no entry stands afterwards, whether or not one stood before.
bool removeProgramEntry();
// True when an entry stands with every value writeProgramEntry always writes, each of the
// type it writes: false for an installation made before the entry, for an entry a killed
// run left part-way, and for one whose values a hand changed to another type.
bool programEntryStandsWhole();
// True when the entry's UninstallString names the installed setup where it now lives: an
// entry an earlier version wrote names the one in the game's folder.
bool programEntryNamesInstalledSetup(const Installation& engine);

// The installed game's version, from the version resource of its program (first of
// the main list) in engine.installDir; false when there is no program or it has none.
bool installedGameVersion(const Installation& engine, char* out, size_t capacity);
// "game version <when>: <version>" into the run's log, or why there is none.
void logGameVersion(const Installation& engine, const char* when);
