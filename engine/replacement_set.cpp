#include "engine/replacement_set.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "engine/text_format.h"
#include "engine/unique_handle.h"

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

namespace {

bool endsWith(const wchar_t* name, const wchar_t* suffix) {
    size_t length = std::wcslen(name), suffixLength = std::wcslen(suffix);
    return length >= suffixLength &&
           CompareStringOrdinal(name + length - suffixLength, -1, suffix, -1, TRUE) == CSTR_EQUAL;
}

// A folder that cannot be listed is taken to hold leftovers, unless it does not exist.
bool folderHoldsLeftovers(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    bool leftover = false;
    do {
        leftover = endsWith(found.cFileName, kStagedSuffix) || endsWith(found.cFileName, kAsideSuffix);
    } while (!leftover && FindNextFileW(search, &found));
    FindClose(search);
    return leftover;
}

}  // namespace

bool ReplacementSet::mayHoldLeftovers() const {
    std::vector<std::wstring> folders;
    for (const Replacement& entry : entries_) {
        const wchar_t* lastSeparator = std::wcsrchr(entry.target, L'\\');
        if (!lastSeparator) return true;
        std::wstring folder(entry.target, static_cast<size_t>(lastSeparator - entry.target));
        bool known = false;
        for (const std::wstring& seen : folders) {
            known = known || CompareStringOrdinal(seen.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
        }
        if (known) continue;
        if (folderHoldsLeftovers(folder)) return true;
        folders.push_back(folder);
    }
    return false;
}

bool ReplacementSet::flushStaged(const Replacement** failed) const {
    for (const Replacement& entry : entries_) {
        UniqueHandle file(CreateFileW(entry.staged, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !FlushFileBuffers(file.get())) {
            *failed = &entry;
            return false;
        }
    }
    return true;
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
