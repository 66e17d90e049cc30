/*
 * Records an install's copies so that they can be undone by renames and removals. After begin,
 * keepAside runs before a copy and finishCopy after it; takeBack or commit then ends the journal.
 * Whether an entry has a kept path decides between putting an old file back and removing a new
 * one. The leftover functions work from the disk alone, without a journal.
 */
#include "engine/install_journal.h"

#include <windows.h>

#include "engine/file_copier.h"

const wchar_t* const kKeptSuffix = L".~kept";

namespace {

bool isFilePresent(const std::wstring& longPath) {
    DWORD attributes = GetFileAttributesW(longPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The suffix adds six characters, so a destination that itself fits can still be refused. The
// outputs are set only when both paths fit.
bool longPaths(const char* destination, std::wstring& target, std::wstring& kept) {
    wchar_t targetPath[kLongPathCapacity];
    wchar_t keptPath[kLongPathCapacity];
    if (!longPathOf(destination, L"", targetPath, kLongPathCapacity) ||
        !longPathOf(destination, kKeptSuffix, keptPath, kLongPathCapacity)) {
        return false;
    }
    target = targetPath;
    kept = keptPath;
    return true;
}

// The old file replaces whatever stands at its place in one rename: the destination is
// never missing on the way back.
bool putBack(const std::wstring& kept, const std::wstring& target) {
    return renameFile(kept.c_str(), target.c_str(), true);
}

}  // namespace

void InstallJournal::begin() {
    entries_.clear();
    pending_ = false;
    active_ = true;
}

bool InstallJournal::keepAside(const char* destination) {
    if (!active_) return true;
    Entry entry;
    if (!longPaths(destination, entry.target, entry.kept)) return false;
    if (isFilePresent(entry.target)) {
        // Nothing is recorded until this rename succeeds, so a refused copy leaves no entry to
        // undo.
        if (!renameFile(entry.target.c_str(), entry.kept.c_str(), false)) return false;
    } else {
        entry.kept.clear();
    }
    entries_.push_back(entry);
    pending_ = true;
    return true;
}

void InstallJournal::finishCopy(bool copied) {
    if (!active_ || !pending_) return;
    pending_ = false;
    if (copied) return;
    Entry& last = entries_.back();
    if (!last.kept.empty() && !putBack(last.kept, last.target)) {
        // Still aside: it goes back at the end, however the install ends.
        last.stillAside = true;
        return;
    }
    // The entry must go: with no kept file, takeBack would remove whatever stands at the
    // destination.
    entries_.pop_back();
}

void InstallJournal::takeBack() {
    // Newest first matters when one destination is copied twice. If the first copy created the
    // file, the second kept that file aside: going backwards puts it back, then removes it. Going
    // forwards would leave it behind.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (!entry->kept.empty()) {
            putBack(entry->kept, entry->target);
        } else {
            removeFile(entry->target.c_str());
        }
    }
    entries_.clear();
    active_ = pending_ = false;
}

void InstallJournal::commit() {
    for (const Entry& entry : entries_) {
        // No new file came in here, so the kept one is still the file that belongs at the
        // destination; removing it would lose the old content.
        if (entry.stillAside) {
            putBack(entry.kept, entry.target);
        } else if (!entry.kept.empty()) {
            removeFile(entry.kept.c_str());
        }
    }
    entries_.clear();
    active_ = pending_ = false;
}

void settleKeptLeftover(const char* destination) {
    std::wstring target, kept;
    if (!longPaths(destination, target, kept) || !isFilePresent(kept)) return;
    if (isFilePresent(target)) {
        removeFile(kept.c_str());
    } else {
        renameFile(kept.c_str(), target.c_str(), false);
    }
}

void removeKeptLeftover(const char* destination) {
    std::wstring target, kept;
    if (longPaths(destination, target, kept) && isFilePresent(kept)) removeFile(kept.c_str());
}
