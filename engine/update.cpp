// The update: every listed file that lies in the update folder replaces the installed
// one and takes over the new file's time stamps, all of them or none. Missing sources
// are passed over quietly, since an update ships only the files that changed.
//
// It runs in phases. Staging copies every shipped file, whole and with its times, beside
// its destination, each written through to the disk behind the copies; nothing installed
// changes, and a cancel is taken up to here. The commit then swaps the staged files in by
// renames only (ReplacementSet), and the files moved aside are removed after the player
// has been told. A failure leaves the old installation as it was; a run killed in any
// phase is repaired by recoverInterrupted at the next start.
//
// With the maker's manifest beside the updater (signed_update_check.cpp, signed_update.cpp),
// the folder must match it before anything is planned: only the files it lists are
// copied, each one's digest is judged before the commit, and a file already as listed is
// left as it stands. With or without one, an older game program is never put over a newer
// one.
//
#include "engine/update.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/checked_folder.h"
#include "engine/code_page.h"
#include "engine/file_predicates.h"
#include "engine/file_copier.h"
#include "engine/folders.h"
#include "engine/installation.h"
#include "engine/program_entry.h"
#include "engine/replacement_set.h"
#include "engine/run_log.h"
#include "engine/running_programs.h"
#include "engine/signed_update.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "engine/worker.h"

namespace {

void removeFolders(std::vector<std::string>& made) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        removeFolder(folder->c_str());
    }
    made.clear();
}

// The recorded folder is the one the setup makes, however the record spells it ("\."
// steps, a trailing backslash). A relative path is none: it depends on where the program
// was started.
bool inProductFolder(const Installation& installation) {
    if (!isAbsoluteFolder(installation.installDir)) return false;
    WidePath recorded(installation.installDir);
    wchar_t wideFull[kTextCapacity];
    char full[kTextCapacity];
    DWORD wideLength = recorded ? GetFullPathNameW(recorded.text, kTextCapacity, wideFull, nullptr) : 0;
    if (wideLength == 0 || wideLength >= kTextCapacity || !fromWide(full, sizeof full, wideFull)) return false;
    size_t length = std::strlen(full);
    while (length > 3 && previousChar(full, full + length) == full + length - 1 && full[length - 1] == '\\') {
        full[--length] = '\0';
    }
    return installation.isProductFolder(full);
}

// A destination can be replaced now when it is missing, or is a file that no other
// program holds open past a moment and that this program may move, so that the commit
// can move it aside. ERROR_SUCCESS, or why not.
DWORD whyNotReplaceable(const Replacement& entry) {
    DWORD attributes = GetFileAttributesW(entry.target);
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
    UniqueHandle file(openOnceFree([&] {
        return UniqueHandle(CreateFileW(entry.target, DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    }));
    return file ? ERROR_SUCCESS : GetLastError();
}

const Replacement* firstNotReplaceable(ReplacementSet& set, DWORD* error) {
    for (const Replacement& entry : set.entries()) {
        if ((*error = whyNotReplaceable(entry)) != ERROR_SUCCESS) return &entry;
    }
    return nullptr;
}

// Listed files that the update folder does not ship keep the attribute reset that the
// update has always given them.
void resetAttributes(const std::vector<std::string>& destinations) {
    for (const std::string& destination : destinations) {
        WidePath wide(destination.c_str());
        if (wide) SetFileAttributesW(wide.text, FILE_ATTRIBUTE_NORMAL);
    }
}

struct UpdatePlan {
    ReplacementSet shipped;
    std::vector<std::string> sources;     // the new file of each shipped entry, in order
    std::vector<std::string> notShipped;  // destinations of listed files the folder lacks
    uint64_t totalBytes = 0;
    SignedUpdate* check = nullptr;        // what the maker's manifest says of each file
};

// Every listed name of the installation, each destination once. Null, or the entry whose
// paths cannot be composed.
const char* listInstalled(const Installation& installation, ReplacementSet& set) {
    if (!set.useFolder(installation.installDir)) return installation.installDir;
    for (NameList list : {installation.mainFiles, installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char destination[1024];
            if (!formatText(destination, sizeof destination, "%s\\%s", installation.installDir, list[i]) ||
                !set.add(list[i], destination)) {
                return list[i];
            }
        }
    }
    return nullptr;
}

// What a source name is: shipped (a file as itself), not shipped, or refused (a link,
// a file with a second name, or a name a folder on its way leads elsewhere from).
enum class SourceKind { Shipped, Missing, Refused };

// A source is taken only as itself, checked down from the update folder's Velmora folder
// through handles: a link or a hard link there would carry what it leads to, which may
// be a file no player may read, into the game.
SourceKind sourceKind(HANDLE productFolder, const char* name) {
    wchar_t wide[kLongPathCapacity];
    if (!productFolder || !toWide(wide, kLongPathCapacity, name)) return SourceKind::Missing;
    UniqueHandle folder;
    HANDLE parent = productFolder;
    wchar_t* part = wide;
    for (wchar_t* separator; (separator = std::wcspbrk(part, L"\\/")) != nullptr; part = separator + 1) {
        *separator = L'\0';
        UniqueHandle below(openInFolder(parent, part, 0, true));
        if (!below) return GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? SourceKind::Refused : SourceKind::Missing;
        folder = std::move(below);
        parent = folder.get();
    }
    UniqueHandle file(openInFolder(parent, part, 0, false));
    if (!file) return GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? SourceKind::Refused : SourceKind::Missing;
    LinksAndAttributes info;
    if (!linksAndAttributesOf(file.get(), info) || info.links != 1) return SourceKind::Refused;
    return SourceKind::Shipped;
}

// The update folder's Velmora folder, opened as itself; empty when there is none. A
// folder that is a link, or that Wine followed to another, is refused.
UniqueHandle openProductSource(const Installation& installation, bool& refused) {
    refused = false;
    WidePath above(installation.sourceDir);
    wchar_t product[kLongPathCapacity];
    if (!above || !toWide(product, kLongPathCapacity, installation.sourceSubdir)) return UniqueHandle();
    UniqueHandle folder(CreateFileW(above.text, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return UniqueHandle();
    UniqueHandle source(openInFolder(folder.get(), product, 0, true));
    refused = !source && GetLastError() == ERROR_CANT_RESOLVE_FILENAME;
    return source;
}

// Why a listed file stops the plan.
enum class Unplanned { NotComposed, Linked, TooLarge };

// Which listed files the update folder ships, with their sizes. Null, or the entry that
// stops it, with why: its paths cannot be composed, its source is a link, or it is larger
// than the copier takes (which no retry could change).
const char* planUpdate(const Installation& installation, const CancelToken& cancel, bool haveFolder, UpdatePlan& plan,
                       Unplanned& why) {
    why = Unplanned::NotComposed;
    bool refused = false;
    if (!haveFolder || !plan.shipped.useFolder(installation.installDir)) return installation.sourceSubdir;
    UniqueHandle productSource(openProductSource(installation, refused));
    if (refused) {
        why = Unplanned::Linked;
        return installation.sourceSubdir;
    }
    struct Found {
        const char* name;
        std::string source;
        std::string destination;
        WIN32_FILE_ATTRIBUTE_DATA data;
    };
    std::vector<Found> found;
    for (NameList list : {installation.mainFiles, installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char source[1024];
            char destination[1024];
            if (!formatText(source, sizeof source, "%s\\%s\\%s", installation.sourceDir, installation.sourceSubdir, list[i]) ||
                !formatText(destination, sizeof destination, "%s\\%s", installation.installDir, list[i])) {
                return list[i];
            }
            const SourceKind kind = sourceKind(productSource.get(), list[i]);
            if (kind == SourceKind::Refused) {
                why = Unplanned::Linked;
                return list[i];
            }
            WIN32_FILE_ATTRIBUTE_DATA data;
            WidePath wideSource(source);
            if (kind == SourceKind::Missing || !wideSource ||
                !GetFileAttributesExW(wideSource.text, GetFileExInfoStandard, &data) ||
                (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                plan.notShipped.push_back(destination);
                continue;
            }
            found.push_back({list[i], source, destination, data});
        }
    }
    // The installed copies are all read at once, on threads of their own, before any is admitted.
    std::vector<SignedUpdate::Shipped> installed;
    for (const Found& file : found) installed.push_back({file.name, file.destination.c_str(), file.source.c_str()});
    plan.check->readInstalled(installed, cancel);
    for (const Found& file : found) {
        if (plan.check->admit(file.name, file.destination.c_str(), file.data) != SignedUpdate::Admission::Take) continue;
        size_t known = plan.shipped.entries().size();
        if (!plan.shipped.add(file.name, file.destination.c_str())) return file.name;
        if (plan.shipped.entries().size() == known) continue;
        const uint64_t size = (static_cast<uint64_t>(file.data.nFileSizeHigh) << 32) | file.data.nFileSizeLow;
        if (size > kLargestCopiedFile) {
            why = Unplanned::TooLarge;
            return file.name;
        }
        plan.totalBytes += size;
        plan.sources.push_back(file.source);
    }
    return nullptr;
}

// A program that runs from the install folder would have its file moved aside for good.
bool refusedWhileRunning(const Installation& installation, OperationReport& report) {
    RunningProgram running;
    if (!refusedWhileRunning(installation.installDir, running)) return false;
    report.explain(Message::UpdateNotReplaced, running.file).programs = {namedProgram(running)};
    report.endWith(Outcome::FileHeld, running.file);
    return true;
}

// The look begun at the update's start, waited for: refused as above when it found one.
bool refusedAfterLook(RunningProgramLook& look, const Installation& installation, OperationReport& report) {
    RunningProgram running;
    if (!look.waitFor(running)) return false;
    logRunningProgram(installation.installDir, running);
    report.explain(Message::UpdateNotReplaced, running.file).programs = {namedProgram(running)};
    report.endWith(Outcome::FileHeld, running.file);
    return true;
}

// What stopped the staging, for the outcome.
Outcome stagingFailure(const FileCopier& copier, CopyResult result) {
    if (result == CopyResult::Cancelled) return Outcome::Cancelled;
    if (copier.lastCopyError == ERROR_DISK_FULL || copier.lastCopyError == ERROR_HANDLE_DISK_FULL) {
        return Outcome::DiskFull;
    }
    return Outcome::Failed;
}

// Stages every shipped file beside its destination. Null, or the entry that could not be
// staged, with why in result. A source seen in the plan that is gone or unreadable now (held
// open, a failing read, a disc taken out) is a failure like any other: leaving it out would
// end in a game of two versions.
// Each staged file is handed to the write-through as soon as it is complete. A failed
// write-through ends the staging: finish names that file.
// The staging stops at the next file once the look has found a program running from the
// folder: its copies would all be taken away again.
const Replacement* stageAll(const Installation& installation, FileCopier& copier, UpdatePlan& plan,
                            std::vector<std::string>& madeFolders, StagedWriteThrough& writeThrough, CopyResult& result,
                            const RunningProgramLook& look) {
    std::vector<Replacement>& entries = plan.shipped.entries();
    for (size_t i = 0; i < entries.size() && !writeThrough.failing() && !look.foundOne(); ++i) {
        currentFile.set(entries[i].name);
        if (hasSubfolder(entries[i].name)) createSubfolders(installation.installDir, entries[i].name, &madeFolders);
        result = copier.stageFile(entries[i].destination, plan.sources[i].c_str());
        if (result != CopyResult::Copied) return &entries[i];
        ReplacementSet::noteStaged(entries[i]);
        writeThrough.add(i);
    }
    return nullptr;
}

// Takes a cancel request that came before the commit.
bool cancelTaken(void* cancel) { return static_cast<CancelToken*>(cancel)->take(); }

// Stages, writes through and commits. Done, or why not, with the entry concerned in stuck
// (none for a cancel), the platform's error of a destination that could not be moved in
// moveError, and how the commit ended in committed. A cancel is taken up to the first
// rename; from there the commit runs to its end or is undone.
Outcome stageThenCommit(const Installation& installation, FileCopier& copier, CancelToken& cancel,
                        OperationReport& report, UpdateState& state, UpdatePlan& plan,
                        std::vector<std::string>& madeFolders, const Replacement** stuck, DWORD* moveError,
                        CommitEnd* committed, bool* programRuns, RunningProgramLook& look) {
    *committed = CommitEnd::Undone;
    *programRuns = false;
    state.updateStep = UpdateStep::Staging;
    CopyResult staged = CopyResult::Copied;
    // Every staged file is on the disk before the commit. Each is written out behind the
    // copies, on threads of the write-through, so no copy waits for the disk and the
    // commit waits only for the files copied last. With a manifest the same threads first
    // read each staged file back and take its digest, several files side by side.
    StagedWriteThrough writeThrough(plan.shipped.entries(), plan.check->active(), &cancel);
    const Replacement* failedAt = stageAll(installation, copier, plan, madeFolders, writeThrough, staged, look);
    // The look begun at the start has the first word, as when it came before the copies.
    if ((*programRuns = refusedAfterLook(look, installation, report))) return Outcome::FileHeld;
    if ((*stuck = failedAt)) return stagingFailure(copier, staged);
    state.updateStep = UpdateStep::WritingThrough;
    if (!writeThrough.finish(stuck, cancelTaken, &cancel)) {
        if (!*stuck) return Outcome::Cancelled;
        // Said as a copy that failed so: a full disk is a full disk, whichever thread met it.
        copier.lastCopyError = writeThrough.error();
        char what[1200];
        if (formatText(what, sizeof what, "%s.~new could not be written through to the disk", (*stuck)->destination)) {
            logFailure(what, copier.lastCopyError);
        }
        return stagingFailure(copier, CopyResult::Failed);
    }
    // Every staged file is what the manifest lists, or none goes in. Each is held, with no
    // sharing, by the handle its digest was read through from then until its rename: no
    // other program can change or swap a judged file before the commit puts it in.
    if (plan.check->active()) {
        std::vector<Replacement>& entries = plan.shipped.entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            // The read back's digest is of the bytes the file had then. One changed since
            // where no sharing reaches (Wine lets a Linux process write it), or whose read
            // back was broken off, is read again through its handle, as it is now.
            uint8_t digest[kSha256Size];
            const bool unchanged = ReplacementSet::stillAsStaged(entries[i]);
            if (!unchanged) ReplacementSet::noteStaged(entries[i]);
            const bool have = (unchanged && writeThrough.digestOf(i, digest)) || writeThrough.readAgain(i, digest);
            if (!have && cancelTaken(&cancel)) return Outcome::Cancelled;
            switch (plan.check->stagedAsListed(entries[i].name, entries[i].destination, have ? digest : nullptr,
                                               cancel)) {
                case SignedUpdate::Staged::AsListed:
                    break;
                case SignedUpdate::Staged::AlreadyCurrent:
                    // Its staged copy goes: the commit moves only what is staged.
                    writeThrough.takeHeld(i).reset();
                    FileCopier::removeCopyLeftovers(entries[i].destination);
                    break;
                case SignedUpdate::Staged::NotAsListed:
                    *stuck = &entries[i];
                    return stagingFailure(copier, CopyResult::Failed);
                case SignedUpdate::Staged::Interrupted:
                    cancelTaken(&cancel);
                    return Outcome::Cancelled;
            }
        }
        for (size_t i = 0; i < entries.size(); ++i) plan.shipped.hold(i, writeThrough.takeHeld(i));
    }
    if (cancelTaken(&cancel)) return Outcome::Cancelled;
    // Held again since the first look, right before the commit.
    if ((*stuck = firstNotReplaceable(plan.shipped, moveError))) return Outcome::FileHeld;
    // A program started from the folder while the files were staged (the player starting
    // the game), or one that has loaded a library of it since the first look, holds its
    // file by no handle: every process is looked at again, or the commit would move that
    // file aside for good.
    if ((*programRuns = refusedWhileRunning(installation, report))) return Outcome::FileHeld;
    state.updateStep = UpdateStep::Committing;
    *committed = plan.shipped.commit(stuck);
    *moveError = plan.shipped.moveError();
    switch (*committed) {
        case CommitEnd::Done: return Outcome::Done;
        case CommitEnd::JournalNotWritten:
        case CommitEnd::StillCommitting: return Outcome::Failed;
        case CommitEnd::Undone:
        case CommitEnd::UndoUnfinished: return Outcome::FileHeld;
    }
    return Outcome::Failed;
}

}  // namespace

// A repair at the start of this run may have changed the game's files even when the
// update changed nothing.
Message Updater::cancelledMessage() const {
    return state.repairChangedFiles ? Message::UpdateCancelledAfterRepair : Message::UpdateCancelled;
}

Outcome Updater::refuseUpdate(Outcome outcome, const char* name, DWORD error) {
    report_.explain(Message::UpdateNotReplaced, name);
    return report_.endWith(outcome, name, error);
}

Outcome Updater::refuseTooLarge(const char* name) {
    char what[1200];
    if (formatText(what, sizeof what,
                   "update refused, nothing changed: %s is larger than the updater copies (%llu bytes)", name,
                   static_cast<unsigned long long>(kLargestCopiedFile))) {
        logFailure(what, ERROR_FILE_TOO_LARGE);
    }
    report_.explain(Message::UpdateFileTooLarge, name);
    return report_.endWith(Outcome::Failed, name, ERROR_FILE_TOO_LARGE);
}

Outcome Updater::refuseReplacement(const char* name, const char* destination, DWORD error) {
    if (error != ERROR_ACCESS_DENIED) {
        report_.explain(Message::UpdateNotReplaced, name).programs = holdersOf(destination);
        return report_.endWith(Outcome::FileHeld, name, error);
    }
    char what[1200];
    if (formatText(what, sizeof what, "%s could not be moved: this program has no right to replace it", destination)) {
        logFailure(what, error);
    }
    report_.explain(Message::UpdateNoRights, name);
    return report_.endWith(Outcome::RightsMissing, name, error);
}

Outcome Updater::refuseForJournal(const ReplacementSet& set, Message id) {
    char reason[512];
    systemErrorText(set.journalError(), reason, sizeof reason);
    logFailure("the update's journal could not be written", set.journalError());
    report_.explain(id, set.journalName(), reason);
    return report_.endWith(Outcome::Failed, set.journalName(), set.journalError());
}

Outcome Updater::run() {
    worker_.cancel.clear();
    Outcome outcome = apply();
    if (outcome == Outcome::Done) removeReplacedFiles();
    return outcome;
}

Outcome Updater::apply() {
    state.updateStep = UpdateStep::Preparing;
    copier_.bytesCopied = 0;
    state.updateTotalBytes = 0;
    Outcome outcome = stageAndCommit();
    state.updateStep = outcome == Outcome::Done ? UpdateStep::RemovingOldFiles : UpdateStep::Idle;
    return outcome;
}

Outcome Updater::stageAndCommit() {
    report_.result.message = PlayerMessage();
    bool haveFolder = moduleFolder(installation_.sourceDir, sizeof installation_.sourceDir);
    // Files are put in, moved and removed only in the folder the setup makes: any other
    // recorded folder may hold anyone's files of the same names.
    if (!inProductFolder(installation_)) {
        report_.explain(Message::UpdateFolderUntrusted, installation_.installDir);
        return report_.endWith(Outcome::FolderUntrusted, installation_.installDir);
    }
    // A program that runs from the folder stops the update before anything of the game
    // changes. The look for one goes through every process, which takes a while; the work
    // that changes no file of the game goes on beside it: reading the folders and the
    // manifest, and copying the new files beside the old ones. It is waited for before the
    // repair, before any attribute, time or name of the game changes, and before an update
    // ends in anything else, which the look, as when it came first, has the first word on.
    RunningProgramLook look(installation_.installDir);
    const auto ended = [&](Outcome outcome) {
        return refusedAfterLook(look, installation_, report_) ? report_.result.outcome : outcome;
    };
    recoverInterrupted(false, &look);
    if (look.foundOne()) return ended(Outcome::FileHeld);
    if (const Outcome blocked = leftoverInTheWay(); blocked != Outcome::Done) return ended(blocked);

    state.updatePassedOver.clear();
    SignedUpdate verified;
    if (haveFolder) {
        if (const Outcome refused = checkSignedUpdate(verified); refused != Outcome::Done) return ended(refused);
    }
    UpdatePlan plan;
    plan.check = &verified;
    Unplanned why = Unplanned::NotComposed;
    if (const char* unplanned = planUpdate(installation_, worker_.cancel, haveFolder, plan, why)) {
        if (why == Unplanned::TooLarge) return ended(refuseTooLarge(unplanned));
        if (why != Unplanned::Linked) return ended(refuseUpdate(Outcome::Failed, unplanned));
        report_.explain(Message::UpdateSourceLinked, unplanned, installation_.sourceDir, installation_.sourceSubdir);
        logStep("update source refused, nothing changed: %s in %s\\%s is a link or has a second name", unplanned,
                installation_.sourceDir, installation_.sourceSubdir);
        return ended(report_.endWith(Outcome::Failed, unplanned));
    }
    state.updatePassedOver = verified.passedOver();
    // A cancel that came while the installed files were read is taken as it would be at
    // the first copy, whether or not anything is left to copy: their reading was broken
    // off, and what they are is not known.
    if (verified.interrupted() && worker_.cancel.take()) {
        report_.explain(Message::UpdateCancelled);
        return ended(report_.endWith(Outcome::Cancelled));
    }
    if (plan.shipped.entries().empty() && verified.currentCount() > 0) {
        // Run again after it succeeded or was cut off: every shipped file is already the
        // listed one, and nothing is written. A cancel that came while they were read is
        // taken as it would be at the first copy: only their times would change.
        if (worker_.cancel.take()) {
            // Said as an update that changed nothing, whatever the start-up's repair did.
            report_.explain(Message::UpdateCancelled);
            return ended(report_.endWith(Outcome::Cancelled));
        }
        if (refusedAfterLook(look, installation_, report_)) return report_.result.outcome;
        resetAttributes(plan.notShipped);
        verified.settleCurrent();
        report_.explain(Message::UpdateDone);
        return report_.endWith(Outcome::Done);
    }
    if (plan.shipped.entries().empty()) {
        if (refusedAfterLook(look, installation_, report_)) return report_.result.outcome;
        resetAttributes(plan.notShipped);
        report_.explain(Message::UpdateNothingShipped, installation_.sourceDir, installation_.sourceSubdir);
        return report_.endWith(Outcome::NothingShipped, installation_.sourceSubdir);
    }
    // A file held open is found before anything is copied, and again after the copies,
    // right before the commit.
    DWORD heldError = ERROR_SUCCESS;
    if (const Replacement* held = firstNotReplaceable(plan.shipped, &heldError)) {
        return ended(refuseReplacement(held->name, held->destination, heldError));
    }

    state.updateTotalBytes = plan.totalBytes;
    std::vector<std::string> madeFolders;
    const Replacement* stuck = nullptr;
    DWORD moveError = ERROR_SUCCESS;
    CommitEnd committed = CommitEnd::Undone;
    bool programRuns = false;
    const Outcome outcome = stageThenCommit(installation_, copier_, worker_.cancel, report_, state, plan, madeFolders,
                                            &stuck, &moveError, &committed, &programRuns, look);
    if (committed == CommitEnd::JournalNotWritten) {
        plan.shipped.removeStaged();
        removeFolders(madeFolders);
        return refuseForJournal(plan.shipped, state.repairChangedFiles ? Message::UpdateJournalNotWrittenAfterRepair
                                                                 : Message::UpdateJournalNotWritten);
    }
    if (committed == CommitEnd::StillCommitting) {
        // The journal still says "commit": the next start finishes the commit, which
        // needs every staged file and folder as they are.
        return refuseForJournal(plan.shipped, Message::UpdateJournalStillCommitting);
    }
    if (outcome != Outcome::Done) {
        plan.shipped.removeStaged();
        removeFolders(madeFolders);
        if (programRuns) return report_.result.outcome;
        if (outcome == Outcome::FileHeld && stuck) return refuseReplacement(stuck->name, stuck->destination, moveError);
        if (verified.mismatched()) {
            return refuseUnverified(verified.mismatched(), Message::UpdateDigestMismatch, verified.mismatched());
        }
        // A source that grew past the copier's bound after the plan looked at it.
        if (outcome == Outcome::Failed && stuck && copier_.lastCopyError == ERROR_FILE_TOO_LARGE) {
            return refuseTooLarge(stuck->name);
        }
        if (outcome != Outcome::Cancelled) {
            return refuseUpdate(outcome, stuck ? stuck->name : installation_.sourceSubdir, copier_.lastCopyError);
        }
        report_.explain(cancelledMessage());
        return report_.endWith(Outcome::Cancelled);
    }
    resetAttributes(plan.notShipped);
    verified.settleCurrent();
    state.updatePassedOver = verified.passedOver();
    // The update stands whether or not the entry follows it: one left behind is logged,
    // and the next install writes it anew.
    refreshProgramEntry(installation_);
    report_.explain(Message::UpdateDone);
    return report_.endWith(Outcome::Done);
}

Outcome Updater::leftoverInTheWay(LeftoverOperation operation) {
    ReplacementSet listed;
    if (const char* unlisted = listInstalled(installation_, listed)) return refuseUpdate(Outcome::Failed, unlisted);
    LeftoverBlock why = LeftoverBlock::None;
    const Replacement* leftover = listed.firstLeftover(&why);
    if (!leftover && !listed.journalExists()) return Outcome::Done;

    char left[1024];
    if (leftover) {
        formatText(left, sizeof left, "%s%s", leftover->destination, why == LeftoverBlock::StagedLeft ? ".~new" : ".~old");
    } else {
        formatText(left, sizeof left, "%s\\update.~journal", installation_.installDir);
    }
    // Only the journal left (no leftover): the repair found it unreadable, or files that
    // are not as it has them, and left everything as it stands.
    report_.explain(Message::LeftoverInWay, left, leftover ? leftover->destination : "");
    report_.result.message.kind = static_cast<int32_t>(why);
    report_.result.message.operation = operation;
    return report_.endWith(Outcome::LeftoverInWay, left);
}

void (*beforeOldFilesRemoved)() = nullptr;

DWORD WINAPI Updater::onWorker(void* parameter) {
    Updater& update = *static_cast<Updater*>(parameter);
    Outcome outcome = update.apply();
    if (update.state.updateApplied) update.state.updateApplied(outcome, update.state.updateAppliedContext);
    // The player's wait is over with the box. The old files go once it is answered:
    // freeing their blocks while the box is made would hold up its window under Wine,
    // whose one server does both. One that cannot go now is removed by the next start.
    if (outcome == Outcome::Done) {
        if (beforeOldFilesRemoved) beforeOldFilesRemoved();
        update.worker_.waitAtGate();
        update.removeReplacedFiles();
    }
    update.worker_.busy = 0;
    return 0;
}

bool Updater::start(void (*whenApplied)(Outcome, void* context), void* context) {
    // A worker of an earlier update may still wait at its gate: it ends before the gate
    // is made anew.
    worker_.joinWorker();
    worker_.cancel.clear();
    state.updateApplied = whenApplied;
    state.updateAppliedContext = context;
    // Only a front end that is told of the end holds the old files back until it is done.
    worker_.armGate(whenApplied != nullptr);
    state.updateStep = UpdateStep::Preparing;
    if (worker_.startWorker(onWorker, this)) return true;
    state.updateStep = UpdateStep::Idle;
    return false;
}

void Updater::letOldFilesGo() { worker_.openGate(); }

void Updater::removeReplacedFiles() {
    recoverInterrupted();
    state.updateStep = UpdateStep::Idle;
}

void Updater::recoverInterrupted(bool whileNothingRuns, RunningProgramLook* look) {
    // Only the folder the setup makes: a relative path would lead the renames into
    // whatever folder the program was started in, and any other folder may hold files
    // of the listed names that are not the game's.
    if (!inProductFolder(installation_)) return;
    ReplacementSet listed;
    if (listInstalled(installation_, listed)) return;
    // The usual case, a clean installation, costs a listing of each folder.
    if (!listed.mayHoldLeftovers()) return;
    // Its renames would move a running program's file aside as well: the repair waits,
    // with everything as it stands, for a start while nothing runs from the folder.
    RunningProgram running;
    if (whileNothingRuns && findProgramRunningIn(installation_.installDir, running)) {
        logRunningProgram(installation_.installDir, running);
        return;
    }
    // The update's own look says so itself.
    if (look && look->waitFor(running)) return;
    listed.repair();
    if (listed.changedFiles()) {
        state.repairChangedFiles = true;
        logStep("repair: the cut-off update's files in %s were changed", installation_.installDir);
    }
    // A commit finished here replaced the game's program as its update would have.
    refreshProgramEntry(installation_);
}
