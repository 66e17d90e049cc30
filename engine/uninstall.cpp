// The uninstall: after the player confirms, the listed files, the folders the install
// made once they are empty, the Start-menu group, the entry in the list of installed
// programs and the installation record go.
// Unlisted files, and the folders that hold them, stay. It acts only on a folder the
// setup could have made, and only when every listed file can go: otherwise nothing
// changes and the player can try again. A listed file that stays after its delete keeps
// the record, the entry and the group, so that a later uninstall can finish.
#include "engine/uninstall.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/checked_folder.h"
#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/folders.h"
#include "engine/install_journal.h"
#include "engine/installation.h"
#include "engine/operation_observer.h"
#include "engine/operation_result.h"
#include "engine/program_entry.h"
#include "engine/protected_files.h"
#include "engine/run_log.h"
#include "engine/running_programs.h"
#include "engine/start_menu_group.h"
#include "engine/text_format.h"
#include "engine/update.h"
#include "engine/worker.h"

namespace {

constexpr size_t kFolderTextCapacity = 1024;
// A listed file's path, or its leftover's: an install folder of up to 259 bytes (an
// earlier setup, or a record set by hand, may name one too deep for every listed name to
// fit 259) and a listed name with a suffix. A path that did not fit would be passed over
// and its file left behind a record that is gone.
constexpr size_t kListedPathCapacity = 1024;

// A listed file that another program holds open cannot be removed: it is found before
// anything is, so that a running game keeps its whole installation. Opening it for
// deletion with no sharing fails while any other handle is open; a holder that opens it
// only for a moment (a scanner, the indexer) is waited for, as the update waits.
bool removableNow(const char* path) {
    DWORD attributes = fileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    WidePath wide(path);
    if (!wide) return false;
    UniqueHandle file(openOnceFree([&] {
        return UniqueHandle(CreateFileW(wide.text, DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    }));
    return static_cast<bool>(file);
}

// Deletes a listed file; ERROR_SUCCESS when no file is left at path, otherwise why one
// is. Every name is looked up once: the folder that holds the file is opened and
// checked to be the one its whole path names, the file is opened relative to that
// handle and goes through its own. A folder held without delete sharing cannot be
// renamed or swapped for a link before the delete (nor can a folder above it while
// something in it is open), and a link at the file's name is never followed: a delete
// cannot reach a file outside the game. A delete can report success and leave
// the file (Wine's does when the unlink it defers to the close is refused), so the
// answer comes from looking, and the reason from the call that failed, if any did.
DWORD deleteListedFile(const char* path) {
    char dir[kListedPathCapacity];
    if (!copyText(dir, sizeof dir, path)) return ERROR_FILENAME_EXCED_RANGE;
    // A listed name may hold a folder of its own, with either separator ("movie/movie01.mpg").
    char* separator = lastSeparator(dir);
    if (!separator) return ERROR_CANT_RESOLVE_FILENAME;
    *separator = '\0';
    const char* name = separator + 1;
    // The folder that holds the file is checked whole, down from the drive (a listed
    // name's own folder, such as movie, too), and is held while the file goes.
    wchar_t longDir[kLongPathCapacity];
    wchar_t wideName[kLongPathCapacity];
    if (!longPathOf(dir, L"", longDir, kLongPathCapacity) || !toWide(wideName, kLongPathCapacity, name)) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    UniqueHandle folder(openCheckedFolder(longDir));
    if (!folder) return isMissing(GetLastError()) ? ERROR_SUCCESS : ERROR_CANT_RESOLVE_FILENAME;
    UniqueHandle file(openInFolder(folder.get(), wideName, DELETE | FILE_WRITE_ATTRIBUTES, false));
    if (!file) {
        const DWORD error = GetLastError();
        if (isMissing(error) || openInFolder(folder.get(), wideName, 0, true)) return ERROR_SUCCESS;
        return error;
    }
    const DWORD reason = deleteNameAtClose(file.get()) ? ERROR_SUCCESS : GetLastError();
    file.reset();
    if (goneFromFolder(folder.get(), wideName)) return ERROR_SUCCESS;
    return reason != ERROR_SUCCESS ? reason : ERROR_FILE_EXISTS;
}

// True when the file or folder at path is another one's: a link, which Wine shows as
// the folder or file it leads to. A path too long to look at counts as one.
bool pathLeadsElsewhere(const char* path) {
    wchar_t longPath[kLongPathCapacity];
    return !longPathOf(path, L"", longPath, kLongPathCapacity) || leadsElsewhere(longPath);
}

// Removes path when it is an empty folder of its own. A link or junction is never
// followed, nor removed: what it leads to is not the install's.
void removeFolderIfEmpty(const char* path) {
    DWORD attributes = fileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || pathLeadsElsewhere(path)) {
        return;
    }
    // Only an empty folder can be removed; one holding anything, hidden files too, stays.
    removeFolder(path);
}

// True when a folder the listed name passes through below dir is a link: a delete
// there would reach the files of the folder it leads to.
bool passesThroughLink(const char* dir, const char* name) {
    char path[kListedPathCapacity];
    if (!formatText(path, sizeof path, "%s\\%s", dir, name)) return true;
    const size_t top = std::strlen(dir);
    for (char* separator = lastSeparator(path + top); separator && separator > path + top;
         separator = lastSeparator(path + top)) {
        *separator = '\0';
        if (pathLeadsElsewhere(path)) return true;
    }
    return false;
}

// True when the install folder or the maker's folder above it is a link to another folder.
bool installFolderLeadsElsewhere(const char* dir) {
    char path[kTextCapacity];
    if (!copyText(path, sizeof path, dir) || pathLeadsElsewhere(path)) return true;
    return cutLastName(path) && pathLeadsElsewhere(path);
}

// True when path is folder or lies below it, in any case.
bool isWithin(const char* path, const char* folder) {
    size_t length = std::strlen(folder);
    if (std::strlen(path) < length || (path[length] != '\0' && path[length] != '\\')) return false;
    char head[1024];
    return formatText(head, sizeof head, "%.*s", static_cast<int>(length), path) && sameTextIgnoringCase(head, folder);
}

// Every listed file, and the installed setup, that still stands in the install folder, in
// the lists' order.
std::vector<std::string> filesStillThere(const Installation& installation) {
    std::vector<std::string> standing;
    auto note = [&](const char* name) {
        char path[kListedPathCapacity];
        if (!formatText(path, sizeof path, "%s\\%s", installation.installDir, name)) return;
        const DWORD attributes = fileAttributes(path);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        standing.push_back(name);
    };
    for (NameList list : {installation.mainFiles, installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) note(list[i]);
    }
    if (!installation.runsAsInstalledSetup()) note(kInstalledSetupName);
    return standing;
}

// A listed file that stays, named with the system's reason, in the box and in the log;
// once deletes have begun, with every file of the game still there, since the record and
// the entry stay with them.
void tellFileLeft(const Installation& installation, const char* name, DWORD reason, bool deletesBegan) {
    char path[kListedPathCapacity];
    if (formatText(path, sizeof path, "%s\\%s", installation.installDir, name)) logFailure(path, reason);
    char why[512];
    systemErrorText(reason, why, sizeof why);
    char number[16];
    formatText(number, sizeof number, "%lu", static_cast<unsigned long>(reason));
    PlayerMessage told(Message::UninstallFileLeft, {name, why, number});
    if (deletesBegan) told.files = filesStillThere(installation);
    if (!told.files.empty()) {
        PlayerMessage named(Message::FilesNamed, {});
        named.files = told.files;
        char left[kListedPathCapacity];
        if (frontEnd().word(named, left, sizeof left)) {
            logStep("still in %s: %s; the record, the entry and the group are kept", installation.installDir, left);
        }
    }
    frontEnd().say(told);
}

// The first listed file, or an update's leftover of one (moved aside or staged), that
// stands behind a link in the install folder, into out: the uninstall would leave it, or
// its settling would rename or delete a file of the folder the link leads to, so it is
// found before anything is changed.
bool fileBehindLink(const Installation& installation, char* out, size_t capacity) {
    char path[kListedPathCapacity];
    for (NameList list : {installation.mainFiles, installation.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            for (const char* suffix : {"", ".~old", ".~new"}) {
                if (!formatText(path, sizeof path, "%s\\%s%s", installation.installDir, list[i], suffix)) continue;
                if (fileAttributes(path) != INVALID_FILE_ATTRIBUTES &&
                    passesThroughLink(installation.installDir, list[i])) {
                    return formatText(out, capacity, "%s%s", list[i], suffix);
                }
            }
        }
    }
    return false;
}

// The installed setup goes with the game, except while it is the running program, which
// no system lets delete itself: its clean-up copy removes it once this process has ended.
// One that an install made before the setup had a folder of its own put into the game's
// folder goes too. Null when both are gone or are that program, otherwise the name with
// the reason it stays.
const char* installedSetupLeft(const Installation& installation, DWORD& reason) {
    char runningIn[kTextCapacity] = "";
    if (!installation.runsAsInstalledSetup(runningIn, sizeof runningIn)) runningIn[0] = '\0';
    char earlier[kListedPathCapacity];
    if (formatText(earlier, sizeof earlier, "%s\\%s", installation.installDir, kInstalledSetupName) &&
        !sameTextIgnoringCase(runningIn, installation.installDir)) {
        reason = deleteListedFile(earlier);
        if (reason != ERROR_SUCCESS) return kInstalledSetupName;
    }
    char folder[kTextCapacity];
    char path[kTextCapacity];
    if (!installation.installedSetupFolder(folder, sizeof folder) ||
        !installation.installedSetupPath(path, sizeof path) ||
        sameTextIgnoringCase(runningIn, folder)) {
        return nullptr;
    }
    reason = deleteListedFile(path);
    if (reason != ERROR_SUCCESS) return kInstalledSetupName;
    removeFolderIfEmpty(folder);
    if (cutLastName(folder)) removeFolderIfEmpty(folder);
    return nullptr;
}

// A program that runs from the install folder, or has one of its libraries loaded, keeps
// its files from going (Windows deletes no running image): nothing is deleted while one
// runs, and the player is told to end it. This program itself is not one: the installed
// setup's clean-up copy removes it.
bool refusedWhileRunning(const Installation& installation, OperationReport& report) {
    RunningProgram running;
    if (!refusedWhileRunning(installation.installDir, running)) return false;
    PlayerMessage told(Message::UninstallProgramRuns, {running.file});
    told.programs = {namedProgram(running)};
    frontEnd().say(told);
    report.endWith(Outcome::FileHeld, running.file);
    return true;
}

}  // namespace

bool Uninstaller::run() {
    worker_.cancel.clear();
    return removeInstallation();
}

bool Uninstaller::removeInstallation() {
    const char* const dir = installation_.installDir;
    // A folder deleted by hand leaves only the group and the record to remove.
    const bool folderGone = installation_.recordedFolderGone();
    // Only the folder the setup makes, <base>\<maker>\<product>: any other recorded
    // folder (empty, relative, a drive root, a system folder) would lead the deletions
    // to files that are not the game's.
    if (!folderGone && (!installation_.isProductFolder(dir) || installFolderLeadsElsewhere(dir))) {
        frontEnd().say(PlayerMessage(Message::UninstallFolderNotFound, {dir}));
        report_.endWith(Outcome::FolderUntrusted, dir);
        return false;
    }

    // Only a yes goes on: a box ended by a close of the program answers neither.
    if (frontEnd().say(PlayerMessage(Message::UninstallQuestion, {installation_.productTitle})) != IDYES) {
        report_.endWith(Outcome::Declined);
        return false;
    }

    if (!folderGone && refusedWhileRunning(installation_, report_)) return false;
    if (const char* held = folderGone ? nullptr : firstHeldFile(dir)) {
        char path[kListedPathCapacity];
        PlayerMessage told(Message::UninstallFileHeld, {held});
        if (formatText(path, sizeof path, "%s\\%s", dir, held)) told.programs = holdersOf(path);
        frontEnd().say(told);
        report_.endWith(Outcome::FileHeld, held);
        return false;
    }
    char linked[kListedPathCapacity];
    if (!folderGone && fileBehindLink(installation_, linked, sizeof linked)) {
        tellFileLeft(installation_, linked, ERROR_CANT_RESOLVE_FILENAME, false);
        report_.endWith(Outcome::Failed, linked);
        return false;
    }

    // The last point at which a request to stop finds everything as it was; from the
    // first delete on, the uninstall runs to its end.
    if (worker_.cancel.take()) {
        report_.endWith(Outcome::Cancelled);
        return false;
    }

    if (!folderGone) {
        // What a cut-off update left (its journal, files moved aside or staged) is settled
        // by the journal's rules first: a leftover that is this program's goes with the
        // game, any other stays as it stands.
        update_.recoverInterrupted();
        // What the rules leave standing is not known to be this program's: nothing is
        // deleted, so that the record never goes while an update's leftover stays.
        if (update_.leftoverInTheWay(LeftoverOperation::Uninstall) != Outcome::Done) {
            logStep("%s: nothing is removed", report_.result.subject);
            frontEnd().say(report_.result.message);
            return false;
        }
        deleteInstalledFiles(dir);
        DWORD reason = ERROR_SUCCESS;
        const char* left = firstFileLeft(dir, reason);
        if (!left) left = installedSetupLeft(installation_, reason);
        if (left) {
            tellFileLeft(installation_, left, reason, true);
            report_.endWith(Outcome::Failed, left);
            return false;
        }
        logStep("files removed from %s", dir);
        removeEmptyFolders(dir);
    } else {
        // The maker's folder may still stand, empty, above the product's folder.
        char maker[kTextCapacity];
        if (copyText(maker, sizeof maker, dir) && cutLastName(maker)) removeFolderIfEmpty(maker);
    }
    if (startMenuGroup.remove) startMenuGroup.remove(installation_, group_);
    logStep("group removed: %s\\%s\\%s", group_.shortcutRoot, installation_.makerFolder, installation_.productTitle);
    // Before the record: an entry must never stand without the record its command needs.
    if (!removeProgramEntry()) {
        report_.endWith(Outcome::Failed, kProgramEntryKey);
        return false;
    }
    logStep("entry removed: HKLM\\%s", kProgramEntryKey);
    if (!installation_.deleteKey(installation_.recordKeyPath)) {
        report_.endWith(Outcome::Failed, installation_.recordKeyPath);
        return false;
    }
    logStep("record removed: HKLM\\%s", installation_.recordKeyPath);

    frontEnd().say(PlayerMessage(Message::UninstallDone, {}));
    installation_.installed = 0;
    installation_.recordFound = false;
    report_.endWith(Outcome::Done);
    return true;
}

DWORD WINAPI Uninstaller::onWorker(void* parameter) {
    Uninstaller& uninstall = *static_cast<Uninstaller*>(parameter);
    uninstall.removeInstallation();
    uninstall.worker_.busy = 0;
    return 0;
}

bool Uninstaller::start() {
    worker_.joinWorker();
    worker_.cancel.clear();
    return worker_.startWorker(onWorker, this);
}

const char* Uninstaller::firstHeldFile(const char* dir) const {
    char path[kListedPathCapacity];
    for (NameList list : {installation_.mainFiles, installation_.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (!formatText(path, sizeof path, "%s\\%s", dir, list[i])) continue;
            if (!removableNow(path)) return list[i];
        }
    }
    char runningIn[kTextCapacity] = "";
    if (!installation_.runsAsInstalledSetup(runningIn, sizeof runningIn)) runningIn[0] = '\0';
    char setup[kTextCapacity];
    if (formatText(setup, sizeof setup, "%s\\%s", dir, kInstalledSetupName) && !removableNow(setup) &&
        !sameTextIgnoringCase(runningIn, dir)) {
        return kInstalledSetupName;
    }
    char folder[kTextCapacity];
    if (installation_.installedSetupFolder(folder, sizeof folder) &&
        installation_.installedSetupPath(setup, sizeof setup) &&
        !removableNow(setup) && !sameTextIgnoringCase(runningIn, folder)) {
        return kInstalledSetupName;
    }
    return nullptr;
}

namespace {

bool leaveSetupForRestart(const char* dir, const wchar_t* longPath, const std::vector<char>& own, DWORD heldError) {
    char path[kTextCapacity];
    if (!formatText(path, sizeof path, "%s\\%s", dir, kInstalledSetupName)) return false;
    // Another program holds it past the moment: what it is can still be read beside that
    // hold, and only this setup is left for the restart to remove.
    UniqueHandle shared(CreateFileW(longPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!shared || !holdsBytes(shared.get(), own)) {
        logFailure(path, heldError);
        logStep("%s could not be checked to be this setup: it is left as it is", path);
        return false;
    }
    shared.reset();
    logFailure(path, heldError);
    WidePath widePath(path);
    if (!widePath || !MoveFileExW(widePath.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        logFailure("the removal at the next restart could not be asked for", GetLastError());
        return false;
    }
    logStep("to be removed at the next restart: %s", path);
    // The folders it alone keeps go after it, the deepest first; one that still holds
    // anything then stays.
    char folder[kTextCapacity];
    if (!copyText(folder, sizeof folder, dir)) return true;
    for (int level = 0; level < 2; ++level) {
        WidePath wideFolder(folder);
        if (wideFolder && MoveFileExW(wideFolder.text, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            logStep("to be removed at the next restart once empty: %s", folder);
        } else {
            logFailure(folder, GetLastError());
        }
        if (!cutLastName(folder)) break;
    }
    return true;
}

}  // namespace

bool Uninstaller::removeSetupLeftBehind(const char* dir) {
    // The record goes last in an uninstall: while one stands, the game it names is there.
    if (installation_.openKey(installation_.recordKeyPath)) {
        installation_.closeKey();
        logStep("a record stands at HKLM\\%s: %s\\%s is left as it is", installation_.recordKeyPath, dir,
                kInstalledSetupName);
        return false;
    }
    if (!installation_.isProductFolder(dir) || installFolderLeadsElsewhere(dir)) {
        logStep("%s is not a folder the setup makes: nothing in it is removed", dir);
        return false;
    }
    char path[kTextCapacity];
    wchar_t longPath[kLongPathCapacity];
    if (!formatText(path, sizeof path, "%s\\%s", dir, kInstalledSetupName) ||
        !longPathOf(path, L"", longPath, kLongPathCapacity)) {
        return false;
    }
    if (!isGone(path)) {
        if (leadsElsewhere(longPath)) {
            logFailure(path, ERROR_CANT_RESOLVE_FILENAME);
            return false;
        }
        // Whoever runs this copy names the folder: only a file that is this very setup goes.
        std::vector<char> own;
        if (!readRunningProgram(own)) {
            logFailure("this program's own file", GetLastError());
            return false;
        }
        // No sharing: while this handle is open, no one else can change, move or delete
        // the file that was checked, and it goes through the handle, never by its name again.
        UniqueHandle file(openOnceFree([&] {
            return UniqueHandle(CreateFileW(longPath, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
        }));
        if (!file) return leaveSetupForRestart(dir, longPath, own, GetLastError());
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!GetFileInformationByHandle(file.get(), &information) || information.nNumberOfLinks != 1 ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
            logFailure(path, ERROR_CANT_RESOLVE_FILENAME);
            return false;
        }
        if (!holdsBytes(file.get(), own)) {
            logStep("%s is not this setup: it is left as it is", path);
            return false;
        }
        if (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            FILE_BASIC_INFO basic = {};
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            setFileInformation(file.get(), FileBasicInfo, &basic, sizeof basic);
        }
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        if (!setFileInformation(file.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
            const DWORD reason = GetLastError();
            file.reset();
            logFailure(path, reason);
            return false;
        }
        file.reset();
        if (!isGone(path)) {
            logFailure(path, ERROR_FILE_EXISTS);
            return false;
        }
        logStep("removed %s", path);
    }
    removeEmptyFolders(dir);
    logStep("emptied folders removed from %s", dir);
    return true;
}

bool Uninstaller::runsAsSetupLeftBehind(char* dir, size_t capacity) const {
    char running[kTextCapacity];
    char game[kTextCapacity];
    char source[kTextCapacity];
    if (!modulePath(running, sizeof running)) return false;
    const char* name = cutLastName(running);
    // A setup beside a source folder is one to install from, never the one left behind.
    return name && sameTextIgnoringCase(name, kInstalledSetupName) && installation_.isProductFolder(running) &&
           !installFolderLeadsElsewhere(running) && installation_.mainFiles &&
           formatText(game, sizeof game, "%s\\%s", running, installation_.mainFiles[0]) && isGone(game) &&
           formatText(source, sizeof source, "%s\\%s\\%s", running, installation_.sourceSubdir,
                      installation_.mainFiles[0]) &&
           isGone(source) && copyText(dir, capacity, running);
}

bool Uninstaller::deleteInstalledFiles(const char* dir) {
    char path[kListedPathCapacity];
    for (NameList list : {installation_.mainFiles, installation_.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            std::memset(path, 0, sizeof path);
            // A path that does not fit names some other file: it is never deleted.
            if (!formatText(path, sizeof path, "%s\\%s", dir, list[i]) || passesThroughLink(dir, list[i])) continue;
            // A copy stopped by a crash may have left its unfinished new file beside it,
            // and an install killed part-way the old file it kept aside.
            FileCopier::removeCopyLeftovers(path);
            removeKeptLeftover(path);
            WIN32_FIND_DATAW found;
            WidePath wide(path);
            if (!wide) continue;
            UniqueFind search(FindFirstFileW(wide.text, &found));
            if (!search) continue;
            search.reset();
            deleteListedFile(path);
        }
    }
    return true;
}

const char* Uninstaller::firstFileLeft(const char* dir, DWORD& reason) const {
    char path[kListedPathCapacity];
    for (NameList list : {installation_.mainFiles, installation_.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (!formatText(path, sizeof path, "%s\\%s", dir, list[i])) continue;
            if (passesThroughLink(dir, list[i])) {
                if (fileAttributes(path) == INVALID_FILE_ATTRIBUTES) continue;
                reason = ERROR_CANT_RESOLVE_FILENAME;
                return list[i];
            }
            // Tried once more, so that the reason given is the one the system gives now.
            reason = deleteListedFile(path);
            if (reason != ERROR_SUCCESS) return list[i];
        }
    }
    return nullptr;
}

void Uninstaller::removeEmptyFolders(const char* dir) {
    // A folder that is some process's current folder cannot be removed on Windows, and
    // the install leaves this process in the install folder: it moves above the maker's.
    char base[kTextCapacity];
    wchar_t wideHere[kTextCapacity];
    char here[kTextCapacity];
    DWORD length = GetCurrentDirectoryW(kTextCapacity, wideHere);
    if (copyText(base, sizeof base, dir) && cutLastName(base) && cutLastName(base) && length > 0 &&
        length < kTextCapacity && fromWide(here, sizeof here, wideHere) && isWithin(here, dir)) {
        if (std::strlen(base) == 2) copyText(base + 2, sizeof base - 2, "\\");
        WidePath wideBase(base);
        if (wideBase) SetCurrentDirectoryW(wideBase.text);
    }
    // The deepest first: each folder a listed name passes through, then the install
    // folder and the maker's folder above it.
    char path[kListedPathCapacity];
    const size_t top = std::strlen(dir);
    for (NameList list : {installation_.mainFiles, installation_.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (!hasSubfolder(list[i]) || !formatText(path, sizeof path, "%s\\%s", dir, list[i])) continue;
            for (char* separator = lastSeparator(path + top); separator && separator > path + top;
                 separator = lastSeparator(path + top)) {
                *separator = '\0';
                removeFolderIfEmpty(path);
            }
        }
    }
    removeFolderIfEmpty(dir);
    if (copyText(path, sizeof path, dir) && cutLastName(path)) removeFolderIfEmpty(path);
}
