// The install: the space check, the install folder made after asking, the copy with its
// progress display, the installation record, the entry in the list of installed programs
// and the Start-menu group. A failed copy, record, entry or group takes back what the run
// did to the folder: the files it created go, the files it overwrote come back as they
// were, nothing else is touched. Every failure ends with false.
#include "engine/install.h"

#include <cstring>

#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/folders.h"
#include "engine/install_journal.h"
#include "engine/install_transaction.h"
#include "engine/installation.h"
#include "engine/late_bound.h"
#include "engine/operation_observer.h"
#include "engine/operation_result.h"
#include "engine/program_entry.h"
#include "engine/protected_files.h"
#include "engine/run_log.h"
#include "engine/start_menu_group.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "engine/worker.h"

namespace {

// Texts that carry a folder get room for the longest folder the platform allows: a
// long but valid install folder must never lose its question or its warning.
constexpr size_t kFolderTextCapacity = 1024;

void say(const PlayerMessage& message) { frontEnd().say(message); }

// A warning that names the platform's error by its number and the system's text for it.
void sayWithError(Message id, const char* subject, DWORD error, int32_t kind = 0) {
    char number[16];
    char reason[512];
    formatText(number, sizeof number, "%lu", static_cast<unsigned long>(error));
    systemErrorText(error, reason, sizeof reason);
    say(PlayerMessage(id, {subject, number, reason}, kind));
}

void warnGroupNotMade(const StartMenuGroupState& group) {
    const GroupFailure& failure = group.groupFailure;
    sayWithError(Message::InstallGroupNotMade, failure.path, failure.error, failure.folder ? 1 : 0);
}

// The game's program, first of the main list, is what makes a source a game's: without
// it the install would record a game that is not there.
bool sourceHoldsTheGame(const Installation& installation, char* program, size_t capacity) {
    if (!installation.mainFiles || !installation.mainFiles[0][0]) {
        copyText(program, capacity, installation.sourceDir);
        return false;
    }
    return formatText(program, capacity, "%s\\%s", installation.sourceDir, installation.mainFiles[0]) &&
           isFile(program);
}

// The first three characters of a path: the drive root of "c:\Program Files\..." is "c:\".
bool driveOf(const char* path, char* out, size_t capacity) {
    const char* end = path;
    for (int i = 0; i < 3 && *end; ++i) end = nextChar(end);
    return formatText(out, capacity, "%.*s", static_cast<int>(end - path), path);
}

// How much of a path is its root, which no walk up may cut: "X:\" and "X:", the share
// of "\\server\share\...", or a lone leading backslash. 0 for a relative path.
size_t rootLength(const char* path) {
    if (path[0] && path[1] == ':') return path[2] == '\\' ? 3 : 2;
    if (path[0] == '\\' && path[1] == '\\') {
        int separators = 0;
        for (const char* p = path + 2; *p; p = nextChar(p)) {
            if (*p == '\\' && ++separators == 2) return static_cast<size_t>(p - path) + 1;
        }
        return std::strlen(path);
    }
    return path[0] == '\\' ? 1 : 0;
}

// The folder itself when it exists, else its nearest existing parent on the same root.
// False when not even the root exists (a drive or share that is not there).
bool nearestExistingFolder(const char* folder, char* out, size_t capacity) {
    if (!copyText(out, capacity, folder)) return false;
    const size_t root = rootLength(out);
    for (;;) {
        if (isFolder(out)) return true;
        size_t length = std::strlen(out);
        if (length <= root) return false;
        char* cut = lastBackslash(out);
        size_t at = cut ? static_cast<size_t>(cut - out) : 0;
        out[at < root ? root : at] = '\0';
    }
}

// A copy's unfinished new file and a file an install kept aside, beside each listed
// name: neither is ever the player's. A kept file whose destination is missing goes
// back into its place, since the copy over it never finished; one beside a file that
// did come in is removed. The start-up repair of a cut-off update reads neither suffix.
void settleLeftovers(const Installation& installation) {
    char path[kTextCapacity];
    for (NameList list : {installation.mainFiles, installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (!formatText(path, sizeof path, "%s\\%s", installation.installDir, list[i])) continue;
            FileCopier::removeCopyLeftovers(path);
            settleKeptLeftover(path);
        }
    }
}

// The first name the installation will hold whose path in folder, with the longest
// leftover suffix an update or a copy gives it beside the file (".~old", ".~new"),
// would not fit the programs' path buffers; null when each fits. Such a folder is refused
// before anything is made: the copy, the links, the update and the uninstall each compose
// these paths, and a path that does not fit names no file at all.
const char* nameThatDoesNotFit(const Installation& installation, const char* folder) {
    char path[kTextCapacity];
    for (NameList list : {installation.mainFiles, installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (!formatText(path, sizeof path, "%s\\%s.~new", folder, list[i])) return list[i];
        }
    }
    if (!formatText(path, sizeof path, "%s\\%s", folder, kInstalledSetupName)) return kInstalledSetupName;
    return nullptr;
}

// The label of the disc the source is on; empty when it is a folder on no disc.
void sourceDiscLabel(const char* dir, char* label, size_t capacity) {
    label[0] = '\0';
    const bool onDrive = dir[0] && dir[1] == ':' && dir[2] == '\\';
    char root[] = {dir[0], ':', '\\', '\0'};
    if (!onDrive || Installation::driveKind(root, label, capacity) != DriveCdrom) label[0] = '\0';
}

// Any disc with the game's label wins over the setup's own folder, so what an install
// copies is decided by whatever medium is in a drive: the log and the folder question
// name it before the copy.
void logSourceMedium(const Installation& installation) {
    const char* dir = installation.sourceDir;
    char label[kTextCapacity];
    sourceDiscLabel(dir, label, sizeof label);
    if (label[0]) {
        logStep("installing from the disc \"%s\" in drive %c: (%s)", label, dir[0], dir);
    } else {
        logStep("installing from the folder %s", dir);
    }
}

void warnNoSource(const Installation& installation) {
    say(PlayerMessage(Message::InstallNoSource, {installation.sourceDir}));
}

// The installed setup's folder and the maker's above it, each only the system's and the
// administrators' to change. One that stood before (made by anyone, the common folder
// lets every user make folders in it) is given that access; one that is a link is not
// used at all.
bool makeInstalledSetupFolder(const Installation& installation, FileCopier& copier) {
    char folder[kTextCapacity];
    if (!installation.installedSetupFolder(folder, sizeof folder)) {
        copier.lastCopyError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    char maker[kTextCapacity];
    if (!copyText(maker, sizeof maker, folder) || !lastBackslash(maker)) return false;
    *lastBackslash(maker) = '\0';
    for (const char* path : {static_cast<const char*>(maker), static_cast<const char*>(folder)}) {
        AdminOnlySecurity security;
        WidePath wide(path);
        if (!security || !wide) {
            copier.lastCopyError = ERROR_INVALID_PARAMETER;
            return false;
        }
        if (makeProtectedFolder(wide.text, security.attributes())) continue;
        const DWORD error = GetLastError();
        const DWORD attributes = fileAttributes(path);
        wchar_t longPath[kLongPathCapacity];
        if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
            !(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !longPathOf(path, L"", longPath, kLongPathCapacity) || leadsElsewhere(longPath)) {
            logFailure(path, error == ERROR_ALREADY_EXISTS ? ERROR_CANT_RESOLVE_FILENAME : error);
            copier.lastCopyError = error == ERROR_ALREADY_EXISTS ? ERROR_CANT_RESOLVE_FILENAME : error;
            return false;
        }
        const DWORD given = protectFolder(wide.text, security);
        if (given != ERROR_SUCCESS) {
            logFailure(path, given);
            copier.lastCopyError = given;
            return false;
        }
    }
    return true;
}

// The running program goes into the installed setup's folder under its own name, through
// the journal as a listed file does: a failed install takes it back, and a file of that
// name that stood before comes back as it was.
bool copyRunningSetup(const Installation& installation, FileCopier& copier, InstallJournal& journal) {
    char destination[kTextCapacity];
    char source[kTextCapacity];
    if (!installation.installedSetupPath(destination, sizeof destination) || !modulePath(source, sizeof source)) {
        copier.lastCopyError = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    // Started as the installed setup (from a disc in the drive), it is in its place already.
    if (sameFileOrFolder(source, destination)) return true;
    if (!makeInstalledSetupFolder(installation, copier)) return false;
    if (!journal.keepAside(destination)) {
        copier.lastCopyError = GetLastError();
        return false;
    }
    CopyResult result = copier.copyFile(destination, source);
    journal.finishCopy(result == CopyResult::Copied);
    logCopyResult(destination, result);
    return result == CopyResult::Copied;
}

}  // namespace

bool Installer::addInstalledSetup() {
    char destination[kTextCapacity];
    char source[kTextCapacity];
    if (!installation_.isProductFolder(installation_.installDir) ||
        !installation_.installedSetupPath(destination, sizeof destination)) {
        return false;
    }
    if (!modulePath(source, sizeof source)) return false;
    if (sameFileOrFolder(source, destination)) return true;
    // Only a file this program copied stays: anything else at the name is replaced.
    if (sameContent(source, destination)) return true;
    if (!makeInstalledSetupFolder(installation_, copier_)) {
        logFailure(destination, copier_.lastCopyError);
        return false;
    }
    worker_.cancel.clear();
    CopyResult result = copier_.copyFile(destination, source);
    if (result != CopyResult::Copied) {
        logFailure(destination, copier_.lastCopyError);
        return false;
    }
    logStep("added %s (%llu bytes)", destination, static_cast<unsigned long long>(copier_.fileSize(destination)));
    return true;
}

uint32_t Installer::freeMegabytes(const char* folder) {
    char existing[kTextCapacity];
    if (!nearestExistingFolder(folder, existing, sizeof existing)) return kFreeSpaceUnknown;
    ULARGE_INTEGER available, total, free;
    WidePath wide(existing);
    if (!wide || !GetDiskFreeSpaceExW(wide.text, &available, &total, &free)) return kFreeSpaceUnknown;
    // The bytes free to the caller, which a disk quota can hold below the disk's own free
    // bytes. Counts of 2^20 bytes saturate rather than wrap, so that a vast disk never
    // reads as a small one.
    unsigned long long megabytes = available.QuadPart >> 20;
    return megabytes >= kFreeSpaceUnknown ? kFreeSpaceUnknown : static_cast<uint32_t>(megabytes);
}

bool Installer::ensureDirectory(const char* path) {
    // Never entered: the process's current folder would keep the folder from being
    // removed, and Windows enters no folder deeper than 258 characters.
    if (folderExists(path)) return true;
    if (makeFolder(path)) return true;
    DWORD error = GetLastError();
    // Named without the separator the walk down leaves after it; a drive root keeps its own.
    size_t length = std::strlen(path);
    if (length > 3 && endsWithBackslash(path)) --length;
    char what[kFolderTextCapacity];
    if (formatText(what, sizeof what, "the folder %.*s could not be made", static_cast<int>(length), path)) {
        logFailure(what, error);
    }
    SetLastError(error);
    return false;
}

bool Installer::makeDirectoryPath(const char* path, bool& questionClosed) {
    questionClosed = false;
    if (!folderExists(path)) {
        char label[kTextCapacity];
        sourceDiscLabel(installation_.sourceDir, label, sizeof label);
        // Only a yes goes on: a box ended by a close of the program answers neither.
        const int answer =
            frontEnd().say(PlayerMessage(Message::InstallFolderQuestion, {path, installation_.sourceDir, label}));
        if (answer != IDYES) {
            questionClosed = answer != IDNO;
            return false;
        }
    }

    char prefix[kTextCapacity];
    for (const char* p = path; *p; p = nextChar(p)) {
        if (*p != '\\') continue;
        std::memset(prefix, 0, sizeof prefix);
        if (!formatText(prefix, sizeof prefix, "%.*s", static_cast<int>(p - path + 1), path)) return false;
        if (!ensureDirectory(prefix)) return false;
    }
    std::memset(prefix, 0, sizeof prefix);
    if (!copyText(prefix, sizeof prefix, path)) return false;
    return ensureDirectory(prefix);
}

bool Installer::run() {
    char* const installBase = installation_.installBase;
    if (endsWithBackslash(installBase)) installBase[std::strlen(installBase) - 1] = '\0';

    char program[kTextCapacity];
    if (!sourceHoldsTheGame(installation_, program, sizeof program)) {
        warnNoSource(installation_);
        report_.endWith(Outcome::Failed, program[0] ? program : installation_.sourceDir);
        return false;
    }
    logSourceMedium(installation_);

    if (!formatText(installation_.installDir, sizeof installation_.installDir, "%s\\%s\\%s", installBase,
                    installation_.makerFolder, installation_.sourceSubdir)) {
        // An install folder that does not fit is never used shortened.
        char wanted[kFolderTextCapacity];
        formatText(wanted, sizeof wanted, "%s\\%s\\%s", installBase, installation_.makerFolder,
                   installation_.sourceSubdir);
        say(PlayerMessage(Message::InstallFolderNotMade, {wanted}));
        report_.endWith(Outcome::Failed, wanted);
        return false;
    }
    if (const char* name = nameThatDoesNotFit(installation_, installation_.installDir)) {
        char why[kFolderTextCapacity];
        if (formatText(why, sizeof why, "the install folder %s leaves no room for the path of %s",
                       installation_.installDir, name)) {
            logFailure(why, ERROR_FILENAME_EXCED_RANGE);
        }
        noteFolderRealName(installation_.installDir);
        say(PlayerMessage(Message::InstallFolderNotMade, {installation_.installDir}));
        report_.endWith(Outcome::Failed, installation_.installDir);
        return false;
    }
    noteFolderRealName(installation_.installDir);
    // A source that is the install folder itself (the installed setup beside an
    // installation whose record is gone) holds the game only because it is there: each
    // copy would take a file over itself.
    if (sameFileOrFolder(installation_.sourceDir, installation_.installDir)) {
        warnNoSource(installation_);
        report_.endWith(Outcome::Failed, installation_.sourceDir);
        return false;
    }

    uint32_t free = freeMegabytes(installBase);
    if (state.requiredMegabytes > free) {
        char drive[8];
        driveOf(installation_.installDir, drive, sizeof drive);
        char freeText[16];
        char neededText[16];
        formatText(freeText, sizeof freeText, "%u", free);
        formatText(neededText, sizeof neededText, "%u", state.requiredMegabytes);
        say(PlayerMessage(Message::InstallDiskFull, {drive, freeText, neededText}));
        report_.endWith(Outcome::DiskFull, drive);
        return false;
    }

    bool questionClosed = false;
    if (!makeDirectoryPath(installation_.installDir, questionClosed)) {
        // A close posted to every window of the program can end the question before the
        // program's own window notes the close: no box may follow it.
        if (questionClosed) {
            report_.endWith(Outcome::Declined, installation_.installDir);
            return false;
        }
        say(PlayerMessage(Message::InstallFolderNotMade, {installation_.installDir}));
        report_.endWith(Outcome::Failed, installation_.installDir);
        return false;
    }

    // What an earlier run killed part-way left beside the listed files, before this
    // run keeps anything aside of its own.
    if (installation_.isProductFolder(installation_.installDir)) settleLeftovers(installation_);

    InstallTransaction work(installation_, *state.installJournal);
    if (!copySelectedFiles()) {
        char file[kStatusTextCapacity] = "";
        currentFile.read(file, sizeof file);
        report_.endWith(worker_.cancel.asked() ? Outcome::Cancelled : Outcome::Failed, file);
        return false;
    }

    if (!copyRunningSetup(installation_, copier_, *state.installJournal)) {
        const DWORD error = copier_.lastCopyError;
        work.takeBack();
        if (worker_.cancel.asked()) {
            report_.endWith(Outcome::Cancelled, kInstalledSetupName);
            return false;
        }
        char setup[kTextCapacity];
        if (!installation_.installedSetupPath(setup, sizeof setup)) setup[0] = '\0';
        char what[kFolderTextCapacity];
        if (frontEnd().word(PlayerMessage(Message::InstallSetupNotCopiedName, {setup}), what, sizeof what)) {
            logFailure(what, error);
        }
        sayWithError(Message::InstallSetupNotCopied, setup, error);
        report_.endWith(Outcome::Failed, kInstalledSetupName);
        return false;
    }

    showStatus(Message::InstallWritingRecord);
    work.writingRecord();
    if (!installation_.writeRecord()) {
        report_.endWith(Outcome::Failed, installation_.recordKeyPath);
        return false;
    }
    logStep("record written: HKLM\\%s, Dir %s, CD %s, InstType %d", installation_.recordKeyPath,
            installation_.installDir, installation_.sourceDir, static_cast<int>(installation_.installType));
    // After the record, and taken back before it: the entry's uninstall command needs
    // the record, so no entry ever stands without one.
    if (!writeProgramEntry(installation_)) {
        report_.endWith(Outcome::Failed, kProgramEntryKey);
        return false;
    }

    showStatus(Message::InstallMakingGroup);
    if (!makeStartMenuGroup(1)) {
        // The group has taken back its own parts; the files and the record go with it
        // before the player is told, so that a later install finds no game to keep.
        work.takeBack();
        warnGroupNotMade(group_);
        report_.endWith(Outcome::Failed, group_.groupFailure.path[0] ? group_.groupFailure.path : "Start menu");
        return false;
    }
    logStep("group made: %s\\%s\\%s", group_.shortcutRoot, installation_.makerFolder, installation_.productTitle);
    // Files, record and group stand: only now are the old files kept aside not needed again.
    work.commit();

    showStatus(Message::InstallDone);
    say(PlayerMessage(Message::InstallDone, {}));
    showStatus("");
    installation_.installed = 1;
    installation_.recordFound = true;
    report_.endWith(Outcome::Done);
    return true;
}

bool Installer::makeStartMenuGroup(int kind) {
    return startMenuGroup.make && startMenuGroup.make(installation_, group_, kind);
}
