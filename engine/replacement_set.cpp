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

bool anythingAt(const wchar_t* longPath) { return GetFileAttributesW(longPath) != INVALID_FILE_ATTRIBUTES; }

namespace {

bool folderAt(const wchar_t* longPath) {
    DWORD attributes = GetFileAttributesW(longPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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

bool writeAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

constexpr DWORD kJournalLimit = 1 << 20;  // far more than every listed name takes

}  // namespace

bool ReplacementSet::useFolder(const char* installFolder) {
    // Composed as the destinations are, so that the full form treats a trailing
    // backslash of the folder the same way.
    char journal[1024];
    return formatText(journal, sizeof journal, "%s\\update", installFolder) &&
           longPathOf(journal, L".~journal", journal_, kLongPathCapacity) &&
           longPathOf(journal, L".~journal.~draft", journalDraft_, kLongPathCapacity);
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

bool ReplacementSet::journalExists() const { return journal_[0] && anythingAt(journal_); }

bool ReplacementSet::mayHoldLeftovers() const {
    if (journalExists() || (journalDraft_[0] && anythingAt(journalDraft_))) return true;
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

const Replacement* ReplacementSet::firstLeftover(LeftoverBlock* why) const {
    for (const Replacement& entry : entries_) {
        if (!anythingAt(entry.aside)) continue;
        if (folderAt(entry.aside)) {
            *why = LeftoverBlock::FolderAsLeftover;
        } else if (folderAt(entry.target)) {
            *why = LeftoverBlock::FolderAtName;
        } else {
            *why = LeftoverBlock::CannotRemove;
        }
        return &entry;
    }
    *why = LeftoverBlock::None;
    return nullptr;
}

bool ReplacementSet::flushStaged(const Replacement** failed, bool (*stop)(void*), void* context) const {
    for (const Replacement& entry : entries_) {
        if (stop && stop(context)) return false;
        UniqueHandle file(CreateFileW(entry.staged, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file || !flushFileBuffers(file.get())) {
            *failed = &entry;
            return false;
        }
    }
    return true;
}

bool ReplacementSet::writeJournal(const char* direction) {
    std::string text = std::string(direction) + "\r\n";
    for (const Replacement& entry : entries_) {
        if (!entry.inJournal) continue;
        text += entry.hadOld ? "R " : "N ";
        text += entry.name;
        text += "\r\n";
    }
    // Written whole beside its place and renamed in: a journal cut off while it is
    // written is never read.
    {
        UniqueHandle draft(CreateFileW(journalDraft_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!draft || !writeAll(draft.get(), text) || !flushFileBuffers(draft.get())) {
            draft.reset();
            removeFile(journalDraft_);
            return false;
        }
    }
    if (!MoveFileExW(journalDraft_, journal_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        removeFile(journalDraft_);
        return false;
    }
    return true;
}

bool ReplacementSet::readJournal(std::string* direction) {
    UniqueHandle file(CreateFileW(journal_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kJournalLimit) return false;
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!text.empty() && (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr) ||
                          got != text.size())) {
        return false;
    }
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (first) {
            *direction = line;
            first = false;
            continue;
        }
        if (line.size() < 3 || (line[0] != 'R' && line[0] != 'N') || line[1] != ' ') continue;
        // Only names of this installation's lists are ever moved.
        const std::string name = line.substr(2);
        for (Replacement& entry : entries_) {
            if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.name, -1, name.c_str(), -1) != CSTR_EQUAL) {
                continue;
            }
            entry.inJournal = true;
            entry.hadOld = line[0] == 'R';
        }
    }
    return !first;
}

void ReplacementSet::removeJournal() {
    removeFile(journal_);
    removeFile(journalDraft_);
}

bool ReplacementSet::rollForward(const Replacement** failed) {
    // Every old file goes aside before the first new one comes in.
    for (const Replacement& entry : entries_) {
        if (!entry.inJournal || !fileExists(entry.staged)) continue;
        if (!entry.hadOld || !anythingAt(entry.target) || anythingAt(entry.aside)) continue;
        if (!renameFile(entry.target, entry.aside, false)) {
            *failed = &entry;
            return false;
        }
    }
    for (const Replacement& entry : entries_) {
        if (!entry.inJournal || !fileExists(entry.staged)) continue;
        if (!renameFile(entry.staged, entry.target, false)) {
            *failed = &entry;
            return false;
        }
    }
    return true;
}

bool ReplacementSet::undo() {
    // Until the journal says "undo", a cut-off run is finished forward, which needs every
    // staged file: no new file may be given up before then.
    if (!writeJournal("undo")) return false;
    bool whole = true;
    for (const Replacement& entry : entries_) {
        if (!entry.inJournal) continue;
        if (entry.hadOld) {
            // The old file replaces the new one in one rename: the destination is never
            // missing on the way back.
            if (fileExists(entry.aside) && !renameFile(entry.aside, entry.target, true)) whole = false;
        } else if (fileExists(entry.target) && !removeFile(entry.target)) {
            whole = false;
        }
        if (fileExists(entry.staged) && !removeFile(entry.staged)) whole = false;
    }
    if (whole) removeJournal();
    return whole;
}

bool ReplacementSet::commit(const Replacement** failed) {
    for (Replacement& entry : entries_) {
        entry.inJournal = fileExists(entry.staged);
        entry.hadOld = entry.inJournal && anythingAt(entry.target);
    }
    if (!writeJournal("commit")) {
        *failed = entries_.empty() ? nullptr : &entries_.front();
        return false;
    }
    if (!rollForward(failed)) {
        undo();
        return false;
    }
    removeJournal();
    return true;
}

void ReplacementSet::repair() {
    std::string direction;
    if (journalExists() && readJournal(&direction)) {
        const Replacement* failed = nullptr;
        if (direction == "commit" && rollForward(&failed)) {
            removeJournal();
        } else if (!undo()) {
            // Left as it is: the journal keeps the way for the next start.
            return;
        }
    } else if (journalExists()) {
        // A journal that cannot be read names nothing to move; what stands is kept.
        return;
    }
    removeFile(journalDraft_);
    removeMovedAside();
    removeStaged();
}

void ReplacementSet::removeMovedAside() {
    for (const Replacement& entry : entries_) {
        if (!fileExists(entry.aside)) continue;
        // A destination missing beside its old file gets the old file back; one with a
        // folder in its place keeps the old file beside it, for the player to see.
        if (fileExists(entry.target)) {
            removeLargeFile(entry.aside);
        } else if (!anythingAt(entry.target)) {
            renameFile(entry.aside, entry.target, false);
        }
    }
}

void ReplacementSet::removeStaged() {
    for (const Replacement& entry : entries_) {
        if (fileExists(entry.staged)) removeFile(entry.staged);
    }
}
