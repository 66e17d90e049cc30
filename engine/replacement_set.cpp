#include "engine/replacement_set.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "engine/code_page.h"
#include "engine/file_owner.h"
#include "engine/run_log.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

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

FileStamp stampOf(const wchar_t* path) {
    FileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return stamp;
    }
    stamp.known = true;
    stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
    return stamp;
}

// A file at path with the written-down size and time.
bool hasStamp(const wchar_t* path, const FileStamp& expected) {
    const FileStamp found = stampOf(path);
    return expected.known && found.known && found.size == expected.size && found.written == expected.written;
}

void appendStamp(std::string& text, const FileStamp& stamp) {
    text += std::to_string(stamp.size);
    text += ' ';
    text += std::to_string(stamp.written);
    text += ' ';
}

// Reads "<size> <time> " off the front of text.
bool takeStamp(const char*& text, FileStamp& stamp) {
    for (uint64_t* field : {&stamp.size, &stamp.written}) {
        if (*text < '0' || *text > '9') return false;
        char* end = nullptr;
        *field = std::strtoull(text, &end, 10);
        if (*end != ' ') return false;
        text = end + 1;
    }
    stamp.known = true;
    return true;
}

void logLeftAlone(const char* destination, const char* suffix, const char* what) {
    logStep("repair: %s%s left as it stands: %s", destination, suffix, what);
}

// Right after the call that failed, with its error.
void logRefusal(const char* destination, const char* what) {
    const DWORD error = GetLastError();
    char step[1200];
    if (formatText(step, sizeof step, "repair: %s%s", destination, what)) logFailure(step, error);
}

// A file the repair would act on that an elevated run of these programs cannot have
// made is left where it stands, and named.
bool untrusted(const wchar_t* path, const char* destination, const char* suffix) {
    if (ownedByAdministrators(path)) return false;
    logLeftAlone(destination, suffix, "not owned by Administrators or SYSTEM, so not a file of these programs");
    return true;
}

}  // namespace

bool ReplacementSet::useFolder(const char* installFolder) {
    // Composed as the destinations are, so that the full form treats a trailing
    // backslash of the folder the same way.
    char journal[1024];
    return formatText(journal, sizeof journal, "%s\\update", installFolder) &&
           formatText(journalName_, sizeof journalName_, "%s.~journal", journal) &&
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
    // Without a journal the repair removes every staged file it can: one that stands
    // refused to go. A journal the repair left keeps its staged files, and is named itself.
    for (const Replacement& entry : entries_) {
        if (journalExists()) break;
        if (!anythingAt(entry.staged)) continue;
        *why = LeftoverBlock::StagedLeft;
        return &entry;
    }
    *why = LeftoverBlock::None;
    return nullptr;
}

// A few flushes at once: each waits for the disk, and the disk writes several files'
// data in one go faster than one after another.
StagedWriteThrough::StagedWriteThrough(const std::vector<Replacement>& entries, bool digests,
                                       const CancelToken* cancel)
    : entries_(entries),
      order_(entries.size()),
      errors_(entries.size(), ERROR_SUCCESS),
      hashed_(entries.size(), 0),
      digests_(digests ? entries.size() * kSha256Size : 0, 0),
      held_(digests ? entries.size() : 0),
      hashing_(digests),
      cancel_(cancel) {
    // With digests, one thread per file hashed at once: a file's digest is one thread's
    // work, and the flushes wait on the disk meanwhile without taking a processor.
    size_t threads = kFlushThreads;
    if (digests) threads = std::max(threads, static_cast<size_t>(digestThreadCount()));
    threads = std::min(threads, std::max<size_t>(entries.size(), 1));
    const LONG most = static_cast<LONG>(entries.size() + threads);
    work_.reset(CreateSemaphoreW(nullptr, 0, most, nullptr));
    ended_.reset(CreateSemaphoreW(nullptr, 0, most, nullptr));
    if (!work_ || !ended_) return;
    for (size_t i = 0; i < threads; ++i) {
        UniqueHandle thread(CreateThread(nullptr, 64 * 1024, run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (thread) threads_.push_back(std::move(thread));
    }
    threadCount_ = threads_.size();
}

StagedWriteThrough::~StagedWriteThrough() {
    stopped_ = true;
    releaseThreads();
    for (UniqueHandle& thread : threads_) {
        if (thread) WaitForSingleObject(thread.get(), INFINITE);
    }
}

void StagedWriteThrough::add(size_t index) {
    const size_t at = handedIn_.load();
    if (at >= order_.size()) return;
    order_[at] = index;
    handedIn_ = at + 1;
    if (threadCount_) ReleaseSemaphore(work_.get(), 1, nullptr);
}

void StagedWriteThrough::releaseThreads() {
    if (released_) return;
    released_ = true;
    if (threadCount_) ReleaseSemaphore(work_.get(), static_cast<LONG>(threadCount_), nullptr);
}

DWORD WINAPI StagedWriteThrough::run(void* parameter) {
    StagedWriteThrough& pass = *static_cast<StagedWriteThrough*>(parameter);
    // Each count is a file handed in, until the ones that tell the threads to end: those
    // come after the last file, so a thread that finds no file left is done.
    while (WaitForSingleObject(pass.work_.get(), INFINITE) == WAIT_OBJECT_0 && pass.flushNext()) {
    }
    return 0;
}

DWORD WINAPI StagedWriteThrough::flushOn(void* parameter) {
    Flush& flush = *static_cast<Flush*>(parameter);
    flush.done = flushFileBuffers(flush.file) != 0;
    if (!flush.done) flush.error = GetLastError();
    return 0;
}

bool StagedWriteThrough::flushNext() {
    const size_t taken = taken_++;
    if (taken >= handedIn_.load()) return false;
    const size_t i = order_[taken];
    if (!stopped_.load()) {
        // A staged file that is now a link to another file is not the one staged.
        const DWORD access = hashing_ ? GENERIC_READ | GENERIC_WRITE | DELETE : GENERIC_WRITE;
        UniqueHandle file(openOnceFree([&] { return openOwnFile(entries_[i].staged, access); }));
        Flush flush = {file.get(), false, file ? ERROR_SUCCESS : GetLastError()};
        if (file && hashing_) {
            // The disk writes the file out while it is read back and hashed: neither waits
            // for the other, and the file is done when both are.
            UniqueHandle flusher(CreateThread(nullptr, 64 * 1024, flushOn, &flush, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                              nullptr));
            hashed_[i] = readBack(file.get(), i) ? 1 : 0;
            if (flusher) {
                WaitForSingleObject(flusher.get(), INFINITE);
            } else {
                flushOn(&flush);
            }
        } else if (file) {
            flushOn(&flush);
        }
        if (flush.done && hashing_) held_[i] = std::move(file);
        if (!flush.done) {
            errors_[i] = flush.error;
            if (errors_[i] == ERROR_SUCCESS) errors_[i] = ERROR_WRITE_FAULT;
            // The first in the list's order is the one named.
            size_t seen = failedAt_.load();
            while ((seen == kNone || i < seen) && !failedAt_.compare_exchange_weak(seen, i)) {
            }
            stopped_ = true;
        }
    }
    if (threadCount_) ReleaseSemaphore(ended_.get(), 1, nullptr);
    return true;
}

bool (*StagedWriteThrough::afterReadBack)(const wchar_t* staged) = nullptr;

// Read from the start through the handle the staged file was opened with, alone: no other
// handle can change it while it is read. A stop or a cancel breaks the read off. The read
// moves the file's last-access time where the file system keeps it: the staged file
// already has the new file's times, and gets that one back.
bool StagedWriteThrough::readBack(HANDLE file, size_t index) {
    FILETIME accessed;
    if (!GetFileTime(file, nullptr, &accessed, nullptr)) return false;
    Sha256Stream hash;
    std::vector<uint8_t> piece(kDigestPiece);
    bool whole = hash.start();
    while (whole) {
        if (stopped_.load() || (cancel_ && cancel_->asked())) {
            whole = false;
            break;
        }
        DWORD got = 0;
        whole = ReadFile(file, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) != 0;
        if (!whole || got == 0) break;
        hash.add(piece.data(), got);
        if (afterReadBack && !afterReadBack(entries_[index].staged)) whole = false;
    }
    SetFileTime(file, nullptr, &accessed, nullptr);
    return whole && hash.finish(&digests_[index * kSha256Size]);
}

bool StagedWriteThrough::digestOf(size_t index, uint8_t out[kSha256Size]) const {
    if (!hashing_ || index >= hashed_.size() || !hashed_[index]) return false;
    std::memcpy(out, &digests_[index * kSha256Size], kSha256Size);
    return true;
}

bool StagedWriteThrough::readAgain(size_t index, uint8_t out[kSha256Size]) {
    if (!hashing_ || index >= held_.size() || !held_[index]) return false;
    LARGE_INTEGER start = {};
    hashed_[index] =
        SetFilePointerEx(held_[index].get(), start, nullptr, FILE_BEGIN) && readBack(held_[index].get(), index);
    return digestOf(index, out);
}

UniqueHandle StagedWriteThrough::takeHeld(size_t index) {
    if (index >= held_.size()) return UniqueHandle();
    return std::move(held_[index]);
}

bool StagedWriteThrough::finish(const Replacement** failed, bool (*stop)(void*), void* context) {
    *failed = nullptr;
    releaseThreads();
    const size_t count = handedIn_.load();
    for (size_t done = 0; done <= count; ++done) {
        if (!stopped_.load() && stop && stop(context)) stopped_ = true;
        if (done == count) break;
        // Without a thread of its own the pass runs here, one file after another.
        if (!threadCount_) {
            flushNext();
        } else {
            WaitForSingleObject(ended_.get(), INFINITE);
        }
    }
    if (failedAt_.load() != kNone) {
        *failed = &entries_[failedAt_.load()];
        return false;
    }
    return !stopped_.load();
}

bool ReplacementSet::writeJournal(const char* direction) {
    std::string text = std::string(direction) + "\r\n";
    for (const Replacement& entry : entries_) {
        if (!entry.inJournal) continue;
        text += entry.hadOld ? "R " : "N ";
        appendStamp(text, entry.stagedStamp);
        if (entry.hadOld) appendStamp(text, entry.oldStamp);
        text += entry.name;
        text += "\r\n";
    }
    // Written whole beside its place and renamed in: a journal cut off while it is
    // written is never read. A draft left by another run is deleted, never opened: a
    // link at its name would lead the write into another file.
    journalError_ = ERROR_SUCCESS;
    {
        removeFile(journalDraft_);
        UniqueHandle draft(CreateFileW(journalDraft_, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!draft || !writeAll(draft.get(), text) || !flushFileBuffers(draft.get())) {
            journalError_ = GetLastError();
            if (draft) {
                draft.reset();
                removeFile(journalDraft_);
            }
            if (journalError_ == ERROR_SUCCESS) journalError_ = ERROR_WRITE_FAULT;
            return false;
        }
    }
    if (!MoveFileExW(journalDraft_, journal_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        journalError_ = GetLastError();
        removeFile(journalDraft_);
        return false;
    }
    return true;
}

ReplacementSet::JournalRead ReplacementSet::readJournal(std::string* direction) {
    UniqueHandle file(CreateFileW(journal_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return JournalRead::Unreadable;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kJournalLimit) return JournalRead::Unreadable;
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!text.empty() && (!ReadFile(file.get(), &text[0], static_cast<DWORD>(text.size()), &got, nullptr) ||
                          got != text.size())) {
        return JournalRead::Unreadable;
    }
    // Every line must be one the commit writes, naming a file of this installation's
    // lists: a journal of any other shape says nothing certain about the files.
    size_t at = 0;
    bool first = true;
    bool named = false;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return JournalRead::Garbled;
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (first) {
            if (line != "commit" && line != "undo") return JournalRead::Garbled;
            *direction = line;
            first = false;
            continue;
        }
        if (line.size() < 3 || (line[0] != 'R' && line[0] != 'N') || line[1] != ' ') return JournalRead::Garbled;
        const bool hadOld = line[0] == 'R';
        const char* rest = line.c_str() + 2;
        FileStamp staged, old;
        if (!takeStamp(rest, staged) || (hadOld && !takeStamp(rest, old)) || !*rest) return JournalRead::Garbled;
        Replacement* listed = nullptr;
        for (Replacement& entry : entries_) {
            if (sameTextIgnoringCase(entry.name, rest)) {
                listed = &entry;
            }
        }
        if (!listed) return JournalRead::Garbled;
        listed->inJournal = true;
        listed->hadOld = hadOld;
        listed->stagedStamp = staged;
        listed->oldStamp = old;
        named = true;
    }
    return named ? JournalRead::Read : JournalRead::Garbled;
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
            moveError_ = GetLastError();
            *failed = &entry;
            return false;
        }
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Replacement& entry = entries_[i];
        if (!entry.inJournal || !fileExists(entry.staged)) continue;
        // A held file goes in through its own handle: no other open of it could be made.
        const bool moved = i < held_.size() && held_[i] ? renameHeldFile(held_[i].get(), entry.staged, entry.target)
                                                         : renameFile(entry.staged, entry.target, false);
        if (!moved) {
            moveError_ = GetLastError();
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
        const bool newInPlace = hasStamp(entry.target, entry.stagedStamp);
        if (entry.hadOld) {
            // The old file replaces the new one in one rename: the destination is never
            // missing on the way back.
            if (fileExists(entry.aside)) {
                if (!hasStamp(entry.aside, entry.oldStamp) || (anythingAt(entry.target) && !newInPlace)) {
                    logLeftAlone(entry.destination, ".~old", "not the files this update moved");
                    whole = false;
                } else if (renameFile(entry.aside, entry.target, true)) {
                    changed_ = true;
                    logStep("repair: %s.~old put back as %s", entry.destination, entry.destination);
                } else {
                    logRefusal(entry.destination, ".~old could not be put back");
                    whole = false;
                }
            }
        } else if (fileExists(entry.target)) {
            if (!newInPlace) {
                logLeftAlone(entry.destination, "", "not the file this update brought");
                whole = false;
            } else if (removeFile(entry.target)) {
                changed_ = true;
                logStep("repair: %s removed (brought by the update)", entry.destination);
            } else {
                logRefusal(entry.destination, " could not be removed");
                whole = false;
            }
        }
        if (fileExists(entry.staged)) {
            if (!hasStamp(entry.staged, entry.stagedStamp)) {
                logLeftAlone(entry.destination, ".~new", "not the file this update staged");
                whole = false;
            } else if (removeFile(entry.staged)) {
                logStep("repair: %s.~new removed", entry.destination);
            } else {
                logRefusal(entry.destination, ".~new could not be removed");
                whole = false;
            }
        }
    }
    if (whole) removeJournal();
    return whole;
}

void ReplacementSet::hold(size_t index, UniqueHandle staged) {
    if (index >= entries_.size()) return;
    if (held_.size() < entries_.size()) held_.resize(entries_.size());
    held_[index] = std::move(staged);
}

void ReplacementSet::letGoOfStaged() { held_.clear(); }

void ReplacementSet::noteStaged(Replacement& entry) { entry.stagedStamp = stampOf(entry.staged); }

bool ReplacementSet::stillAsStaged(const Replacement& entry) { return hasStamp(entry.staged, entry.stagedStamp); }

CommitEnd ReplacementSet::commit(const Replacement** failed) {
    for (Replacement& entry : entries_) {
        entry.inJournal = fileExists(entry.staged);
        entry.hadOld = entry.inJournal && anythingAt(entry.target);
        if (!entry.inJournal) continue;
        if (!entry.stagedStamp.known) noteStaged(entry);
        if (entry.hadOld) entry.oldStamp = stampOf(entry.target);
    }
    *failed = nullptr;
    if (!writeJournal("commit")) {
        letGoOfStaged();
        return CommitEnd::JournalNotWritten;
    }
    const bool rolled = rollForward(failed);
    // The undo and the removal of what is left work by names.
    letGoOfStaged();
    if (!rolled) {
        if (undo()) return CommitEnd::Undone;
        // Not even "undo" could be written: the journal still says "commit".
        return journalError_ != ERROR_SUCCESS ? CommitEnd::StillCommitting : CommitEnd::UndoUnfinished;
    }
    removeJournal();
    return CommitEnd::Done;
}

bool ReplacementSet::commitMatchesJournal() const {
    for (const Replacement& entry : entries_) {
        if (!entry.inJournal) continue;
        const char* mismatch = nullptr;
        if (fileExists(entry.staged)) {
            if (!hasStamp(entry.staged, entry.stagedStamp)) {
                mismatch = ".~new";
            } else if (entry.hadOld && fileExists(entry.aside)) {
                if (!hasStamp(entry.aside, entry.oldStamp) || anythingAt(entry.target)) mismatch = ".~old";
            } else if (entry.hadOld && !hasStamp(entry.target, entry.oldStamp)) {
                mismatch = "";
            }
        } else if (!hasStamp(entry.target, entry.stagedStamp)) {
            mismatch = "";
        } else if (entry.hadOld && fileExists(entry.aside) && !hasStamp(entry.aside, entry.oldStamp)) {
            mismatch = ".~old";
        }
        if (mismatch) {
            logLeftAlone(entry.destination, mismatch, "not as the journal of the cut-off update has it");
            return false;
        }
    }
    return true;
}

void ReplacementSet::repair() {
    changed_ = false;
    if (journalExists()) {
        // A journal, or a file it names, that a user could have written instead of an
        // elevated run of these programs decides nothing: every file stays as it stands.
        if (!ownedByAdministrators(journal_)) {
            logStep("repair: %s is not owned by Administrators or SYSTEM: every file is left as it stands",
                    journalName_);
            return;
        }
        std::string direction;
        const JournalRead read = readJournal(&direction);
        if (read != JournalRead::Read) {
            // Without a journal that can be trusted there is no way to tell which files
            // are whose: what stands is kept, and the update names the journal.
            logStep("repair: %s %s: every file is left as it stands", journalName_,
                    read == JournalRead::Unreadable ? "cannot be read" : "is not a journal this updater writes");
            return;
        }
        logStep("repair: %s says \"%s\"", journalName_, direction.c_str());
        for (const Replacement& entry : entries_) {
            if (!entry.inJournal) continue;
            if ((fileExists(entry.staged) && untrusted(entry.staged, entry.destination, ".~new")) ||
                (fileExists(entry.aside) && untrusted(entry.aside, entry.destination, ".~old"))) {
                logStep("repair: every file is left as it stands");
                return;
            }
        }
        const Replacement* failed = nullptr;
        if (direction == "commit") {
            // A file that is not as the journal has it keeps the commit from going either
            // way: going on would leave a mix.
            if (!commitMatchesJournal()) return;
            if (rollForward(&failed)) {
                removeJournal();
                changed_ = true;
                logStep("repair: the cut-off update was finished");
            } else if (!undo()) {
                return;
            } else {
                logStep("repair: the cut-off update could not be finished and was taken back");
            }
        } else if (!undo()) {
            // Left as it is: the journal keeps the way for the next start.
            return;
        } else {
            logStep("repair: the cut-off update was taken back");
        }
    }
    removeFile(journalDraft_);
    removeMovedAside();
    removeStaged();
}

void ReplacementSet::removeMovedAside() {
    for (const Replacement& entry : entries_) {
        if (!fileExists(entry.aside) || untrusted(entry.aside, entry.destination, ".~old")) continue;
        // A destination missing beside its old file gets the old file back; one with a
        // folder in its place keeps the old file beside it, for the player to see.
        if (fileExists(entry.target)) {
            if (removeLargeFile(entry.aside)) {
                logStep("old file removed: %s.~old", entry.destination);
            } else {
                logLeftAlone(entry.destination, ".~old", "it cannot be removed");
            }
        } else if (!anythingAt(entry.target)) {
            if (renameFile(entry.aside, entry.target, false)) {
                changed_ = true;
                logStep("repair: %s.~old put back as %s", entry.destination, entry.destination);
            } else {
                logRefusal(entry.destination, ".~old could not be put back");
            }
        }
    }
}

void ReplacementSet::removeStaged() {
    letGoOfStaged();
    for (const Replacement& entry : entries_) {
        if (!fileExists(entry.staged) || untrusted(entry.staged, entry.destination, ".~new")) continue;
        if (removeFile(entry.staged)) {
            logStep("staged file removed: %s.~new", entry.destination);
        } else {
            logLeftAlone(entry.destination, ".~new", "it cannot be removed");
        }
    }
}
