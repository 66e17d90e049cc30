#include "engine/replacement_set.h"

#include <cstring>

#include "engine/text_format.h"

bool fileExists(const wchar_t* longPath) {
    DWORD attributes = GetFileAttributesW(longPath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReplacementSet::add(const char* name, const char* destination) {
    Replacement entry;
    entry.name = name;
    if (!copyText(entry.destination, sizeof entry.destination, destination) ||
        !longPathOf(destination, L"", entry.target, kLongPathCapacity) ||
        !longPathOf(destination, kStagedSuffix, entry.staged, kLongPathCapacity) ||
        !longPathOf(destination, kAsideSuffix, entry.aside, kLongPathCapacity)) {
        return false;
    }
    for (const Replacement& known : entries_) {
        if (CompareStringOrdinal(known.target, -1, entry.target, -1, TRUE) == CSTR_EQUAL) return true;
    }
    entries_.push_back(entry);
    return true;
}

bool ReplacementSet::anyMovedAside() const {
    for (const Replacement& entry : entries_) {
        if (fileExists(entry.aside)) return true;
    }
    return false;
}

bool ReplacementSet::anyStaged() const {
    for (const Replacement& entry : entries_) {
        if (fileExists(entry.staged)) return true;
    }
    return false;
}

bool ReplacementSet::commit(const Replacement** failed) {
    // Every old file goes aside before the first new one comes in: from then on a file
    // moved aside tells that the commit began.
    for (const Replacement& entry : entries_) {
        if (!fileExists(entry.staged) || !fileExists(entry.target) || fileExists(entry.aside)) continue;
        if (!renameFile(entry.target, entry.aside, false)) {
            *failed = &entry;
            return false;
        }
    }
    for (Replacement& entry : entries_) {
        if (!fileExists(entry.staged)) continue;
        if (!renameFile(entry.staged, entry.target, false)) {
            *failed = &entry;
            return false;
        }
        entry.placed = true;
    }
    return true;
}

void ReplacementSet::putBack() {
    for (Replacement& entry : entries_) {
        // The old file replaces the new one in one rename: the destination is never
        // missing on the way back.
        if (fileExists(entry.aside)) {
            renameFile(entry.aside, entry.target, true);
        } else if (entry.placed) {
            removeFile(entry.target);
        }
        entry.placed = false;
    }
    removeStaged();
}

void ReplacementSet::removeMovedAside() {
    for (const Replacement& entry : entries_) {
        if (!fileExists(entry.aside)) continue;
        // A destination missing beside its old file gets the old file back.
        if (fileExists(entry.target)) {
            removeFile(entry.aside);
        } else {
            renameFile(entry.aside, entry.target, false);
        }
    }
}

void ReplacementSet::removeStaged() {
    for (const Replacement& entry : entries_) {
        if (fileExists(entry.staged)) removeFile(entry.staged);
    }
}
