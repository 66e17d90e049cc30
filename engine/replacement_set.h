#pragma once
// The destinations of one update, replaced together or not at all. Each new file is
// staged beside its destination first; the commit moves every existing destination
// aside, then every staged file into its place, and only then are the files moved aside
// removed. Every name lies in the destination's own folder, so every move is a rename on
// one volume.
//
// A small journal in the install folder tells which way a run was going when it was cut
// off. It is written and flushed before the first rename, turned to "undo" before an undo
// begins, and removed once the last rename of either is done:
//   no journal, staged files            - the commit never began: the old files stand
//   journal "commit"                    - every staged file is complete: finish the commit
//   journal "undo"                      - the old files go back, the new ones go
//   no journal, files moved aside       - the commit is done: remove what was moved aside
// Only the names the journal lists are moved by a repair, so a stale leftover of another
// name never decides the way. Each name carries the size and last-write time of its staged
// file, and of the old file when it had one: a repair moves or removes a file only when it
// still has the stamps written down, and leaves every other one as it stands, for the
// player to see. A journal that cannot be read, or that names no way or a name outside
// the lists, moves nothing at all.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cancel_token.h"
#include "engine/file_copier.h"
#include "engine/file_predicates.h"
#include "engine/update_crypto.h"

// What a file was when the update wrote it down; known is false when nothing is.
struct FileStamp {
    bool known = false;
    uint64_t size = 0;
    uint64_t written = 0;  // the last-write time, as a FILETIME's 64 bits
};

struct Replacement {
    const char* name;          // the list entry, for the warning
    char destination[1024];
    wchar_t target[kLongPathCapacity];
    wchar_t staged[kLongPathCapacity];
    wchar_t aside[kLongPathCapacity];
    bool inJournal = false;    // this commit (or the one being repaired) moves it
    bool hadOld = false;       // the destination existed when the commit began
    FileStamp stagedStamp;     // the staged file, as it was staged
    FileStamp oldStamp;        // the old file, as the commit found it
};

// How a commit ended.
enum class CommitEnd {
    Done,
    JournalNotWritten,  // nothing was moved: the journal could not be written
    Undone,             // a move failed and every file is old again
    UndoUnfinished,     // a move failed; the journal says "undo" for the next start
    StillCommitting,    // a move failed and the undo could not be written down: the
                        // journal still says "commit", and the staged files must stay
};

// Why a file moved aside by an earlier run can be neither put back nor removed.
enum class LeftoverBlock {
    None,
    FolderAtName,     // a folder stands where the file belongs
    FolderAsLeftover, // a folder stands at the leftover's own name
    CannotRemove,     // the leftover is held or refuses to go
    StagedLeft,       // a staged file of an earlier run stands and refuses to go
};

class ReplacementSet {
public:
    // The journal lives in the install folder. False when its name cannot be composed.
    bool useFolder(const char* installFolder);
    // Adds a destination once; a name that stands in both lists is one replacement.
    // False when its names cannot be composed.
    bool add(const char* name, const char* destination);
    std::vector<Replacement>& entries() { return entries_; }

    // False only when no journal lies in the install folder and no folder of the
    // destinations holds a staged or moved-aside file of any name: one listing per
    // folder instead of a look at every name.
    bool mayHoldLeftovers() const;
    bool journalExists() const;
    // The first entry whose moved-aside file, or else whose staged file, still stands
    // after a repair, and why.
    const Replacement* firstLeftover(LeftoverBlock* why) const;

    // Keeps entries[index]'s staged file open, as the write-through held it when its digest
    // was taken (DELETE among its rights, no sharing), until the commit ends: no other
    // program can write, replace or move the judged file before its rename, which goes
    // through this handle. A refusal or an undo lets go first, as they work by names.
    void hold(size_t index, UniqueHandle staged);
    // Closes every staged file held.
    void letGoOfStaged();
    // Notes the staged file's stamp once it is complete.
    static void noteStaged(Replacement& entry);
    // The staged file still has the size and write time noteStaged found: nothing wrote
    // it since (a write through another handle moves its write time).
    static bool stillAsStaged(const Replacement& entry);
    // Writes the journal, then moves every destination that has a staged file aside, then
    // every staged file into place, and removes the journal. On failure, failed names the
    // entry whose move failed, and the commit is undone (see undo).
    CommitEnd commit(const Replacement** failed);
    // The platform's error of the move that failed the last commit or repair.
    DWORD moveError() const { return moveError_; }
    // The platform's error of the last journal that could not be written.
    DWORD journalError() const { return journalError_; }
    const char* journalName() const { return journalName_; }
    // Finishes or undoes what a cut-off run left, as its journal says, and removes what a
    // finished commit moved aside and what a commit that never began staged.
    void repair();
    // True when the last repair changed a game file: put an old one back, removed one
    // an update brought, or finished a commit. Leftovers it removed do not count.
    bool changedFiles() const { return changed_; }
    void removeStaged();
    // Removes the old files after a commit; one whose destination is missing goes back
    // into its place instead. A file that cannot go now is left for the next start.
    void removeMovedAside();

private:
    enum class JournalRead { Read, Unreadable, Garbled };
    bool writeJournal(const char* direction);
    JournalRead readJournal(std::string* direction);
    // Every file a cut-off commit would move still has its written-down stamps.
    bool commitMatchesJournal() const;
    void removeJournal();
    // The journal's entries go in: false at the first move that fails.
    bool rollForward(const Replacement** failed);
    // The journal's entries go back to the old files. True when nothing of the new
    // files remains and the journal is gone; otherwise the journal says "undo" and the
    // next start goes on with it.
    bool undo();

    std::vector<Replacement> entries_;
    std::vector<UniqueHandle> held_;  // by entry: the staged file held since its digest, or empty
    wchar_t journal_[kLongPathCapacity] = {};
    wchar_t journalDraft_[kLongPathCapacity] = {};
    char journalName_[1024] = {};
    DWORD journalError_ = ERROR_SUCCESS;
    DWORD moveError_ = ERROR_SUCCESS;
    bool changed_ = false;
};

// Writes staged files through to the disk, so that the commit never puts in a file whose
// bytes a power cut could still take. Each file is begun on a thread of its own the moment
// it is handed in, while later files are still copied: the commit then waits only for the
// files copied last, whatever the file system would or would not have started by itself.
//
// With digests, each thread first reads its staged file back through the handle it flushes
// with and hashes it: the digest is of the very bytes the commit puts in, and the files'
// digests are taken side by side, as the system's hash is slower than the copy. That handle
// is then kept, without sharing, for the commit to rename through (takeHeld): from the read
// back on no other handle can reach the file, so what is judged is what goes in.
class StagedWriteThrough {
public:
    // A cancel asked for breaks a read back off where it is: that file has no digest, and the
    // cancel is for finish's stop to take.
    explicit StagedWriteThrough(const std::vector<Replacement>& entries, bool digests = false,
                                const CancelToken* cancel = nullptr);
    StagedWriteThrough(const StagedWriteThrough&) = delete;
    StagedWriteThrough& operator=(const StagedWriteThrough&) = delete;
    // Begins no further flush and waits for the ones under way: they use this object.
    ~StagedWriteThrough();
    // entries[index] is staged completely.
    void add(size_t index);
    // A flush has failed: staging more files is of no use.
    bool failing() const { return failedAt_.load() != kNone; }
    // Waits until every file handed in is on the disk; true when each is. On failure,
    // failed names the entry first in the list's order whose flush failed. stop() is
    // asked before the wait and again as each file ends; once it says so no further
    // flush is begun, and false comes back with failed left null.
    bool finish(const Replacement** failed, bool (*stop)(void*), void* context);
    // The platform's error of the flush that finish named; it was taken on the thread
    // that made the flush.
    DWORD error() const { return failedAt_.load() == kNone ? ERROR_SUCCESS : errors_[failedAt_.load()]; }
    // After a finish that returned true: entries[index]'s digest, and false for one that
    // could not be read back or hashed.
    bool digestOf(size_t index, uint8_t out[kSha256Size]) const;
    // After a finish that returned true: entries[index] read through again from its start,
    // through the handle held since its read back (one whose read back was broken off, or
    // that changed since where no sharing keeps a writer out); the cancel breaks it off.
    bool readAgain(size_t index, uint8_t out[kSha256Size]);
    // After a finish that returned true: the handle entries[index] is held by, given up.
    UniqueHandle takeHeld(size_t index);
    // Called after each piece a digest reads back, with the staged path; false breaks
    // that read off (no digest). Tests hold a read back at a point with it.
    static bool (*afterReadBack)(const wchar_t* staged);

private:
    static constexpr size_t kFlushThreads = 4;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static DWORD WINAPI run(void* parameter);
    // One staged file's write out, and how it ended, with the platform's error taken on
    // the thread that made it.
    struct Flush {
        HANDLE file;
        bool done;
        DWORD error;
    };
    static DWORD WINAPI flushOn(void* parameter);
    // Takes the next file handed in and flushes it, unless the pass has stopped. False
    // when no file was left to take.
    bool flushNext();
    bool readBack(HANDLE file, size_t index);
    void releaseThreads();

    const std::vector<Replacement>& entries_;
    std::vector<size_t> order_;       // the indices handed in, in that order
    std::vector<DWORD> errors_;       // by entry, written only by the thread that flushed it
    // By entry, written only by the thread that flushed it: 1 when digests_ holds its digest.
    std::vector<uint8_t> hashed_;
    std::vector<uint8_t> digests_;
    std::vector<UniqueHandle> held_;  // by entry, written only by the thread that flushed it
    bool hashing_ = false;
    const CancelToken* cancel_;
    std::atomic<size_t> handedIn_{0};
    std::atomic<size_t> taken_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<size_t> failedAt_{kNone};
    UniqueHandle work_;   // one count per file handed in, and one per thread told to end
    UniqueHandle ended_;  // one count per file flushed or passed over
    std::vector<UniqueHandle> threads_;
    size_t threadCount_ = 0;
    bool released_ = false;
};


