#include "app/cleanup_copy.h"

#include <ntsecapi.h>
#include <strsafe.h>

#include <cwchar>
#include <utility>
#include <vector>

#include "app/exit_codes.h"
#include "app/single_instance.h"
#include "engine/checked_folder.h"
#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/file_owner.h"
#include "engine/protected_files.h"
#include "engine/run_log.h"
#include "engine/text_format.h"

RandomSource randomBytes = RtlGenRandom;
FolderMaker makeCleanupFolder = CreateDirectoryW;
void (*cleanupCopyWritten)(const wchar_t* program) = nullptr;
void (*cleanupFolderLetLoose)(const wchar_t* folder) = nullptr;
void (*leftCleanupFolderChecked)(const wchar_t* folder) = nullptr;

namespace {

// The clean-up folders' names begin so; the rest is random.
constexpr wchar_t kFolderPrefix[] = L"VelmoraSetup.";
constexpr int kFolderAttempts = 16;

// Text for the log of a wide path: its Shift-JIS form, its short form, or a mark.
void narrowPath(char* out, size_t capacity, const wchar_t* path) {
    if (!fromSystemPath(out, capacity, path)) copyText(out, capacity, "(a path code page 932 cannot name)");
}

bool temporaryFolder(wchar_t* out, size_t capacity) {
    DWORD length = GetTempPathW(static_cast<DWORD>(capacity), out);
    return length > 0 && length < capacity;
}

// 32 hexadecimal digits from the system's random source: a name no other account can
// foresee and make first.
bool randomName(wchar_t* out, size_t capacity) {
    unsigned char bytes[16];
    if (!randomBytes(bytes, sizeof bytes)) return false;
    wchar_t digits[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        StringCchPrintfW(digits + 2 * i, 3, L"%02x", bytes[i]);
    }
    return SUCCEEDED(StringCchPrintfW(out, capacity, L"%s%s", kFolderPrefix, digits));
}

bool sameWidePath(const wchar_t* a, const wchar_t* b, size_t length) {
    return std::wcslen(a) >= length && std::wcslen(b) >= length &&
           CompareStringOrdinal(a, static_cast<int>(length), b, static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

// True for a folder this program makes for its clean-up copy: directly in the temporary
// folder, named with the prefix. Only such a folder is ever scheduled for removal.
bool isCleanupFolder(const wchar_t* folder) {
    wchar_t temp[MAX_PATH + 1];
    if (!temporaryFolder(temp, MAX_PATH + 1)) return false;
    const size_t tempLength = std::wcslen(temp);
    const size_t prefixLength = std::wcslen(kFolderPrefix);
    if (!sameWidePath(folder, temp, tempLength)) return false;
    const wchar_t* name = folder + tempLength;
    return std::wcslen(name) > prefixLength && !std::wcschr(name, L'\\') &&
           sameWidePath(name, kFolderPrefix, prefixLength);
}

void scheduleRemovalAtRestart(const wchar_t* path) {
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, path);
    if (MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        logStep("to be removed at the next restart: %s", shown);
    } else {
        logFailure(shown, GetLastError());
    }
}

// A clean-up folder opened as itself, with the right to delete it, and checked from its
// whole path: a folder, no reparse point, and no link on the way to it. The user may
// rename anything in their temporary folder once nothing in it is open, and may retarget
// a link on the way to it (a temporary folder named through a junction) at any time: what
// the copy's file and folder undergo goes through this handle, never by their names.
// Empty when the folder is not its own.
UniqueHandle openOwnCleanupFolder(const wchar_t* folder) {
    wchar_t longFolder[MAX_PATH + 8];
    if (FAILED(StringCchPrintfW(longFolder, MAX_PATH + 8, L"\\\\?\\%s", folder))) return UniqueHandle();
    UniqueHandle held(CreateFileW(longFolder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information = {};
    if (held && (!GetFileInformationByHandle(held.get(), &information) ||
                 !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                 (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                 !leadsWhereItsPathSays(held.get(), longFolder))) {
        held.reset();
    }
    return held;
}

// A clean-up copy that cannot go now goes at the next restart, but never by a name in the
// user's temporary folder: the user may rename anything in it (the rights over their own
// folder allow that whatever the clean-up folder's own access list says) and put a link at
// the clean-up folder's name before the restart, which would then delete, with the
// system's rights, whatever the link leads to. The file first moves, under a random name,
// into the system's own temporary folder, where no user can rename what another made, and
// goes from there; it is opened relative to the held folder and moved through its own
// handle. False, with the file where it was, when it cannot move (another drive): the next
// start of either program then removes it.
bool leaveForRestart(HANDLE folder, const wchar_t* program) {
    wchar_t windows[MAX_PATH];
    wchar_t name[64];
    wchar_t target[MAX_PATH + 80];
    wchar_t longTarget[MAX_PATH + 88];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !randomName(name, 64) ||
        FAILED(StringCchPrintfW(target, MAX_PATH + 80, L"%s%sTemp\\%s.exe", windows,
                                windows[length - 1] == L'\\' ? L"" : L"\\", name)) ||
        FAILED(StringCchPrintfW(longTarget, MAX_PATH + 88, L"\\\\?\\%s", target))) {
        return false;
    }
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, program);
    WideText<64> own(kInstalledSetupName);
    UniqueHandle file(own ? openInFolder(folder, own.text, DELETE, false) : UniqueHandle());
    if (!file || !renameOpenFile(file.get(), longTarget, false)) {
        logFailure(shown, GetLastError());
        logStep("left for the next start of the setup or the updater to remove: %s", shown);
        return false;
    }
    file.reset();
    scheduleRemovalAtRestart(target);
    return true;
}

// The held clean-up folder goes through its handle; only an empty one can.
void removeHeldFolder(HANDLE held, const wchar_t* folder) {
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, folder);
    if (deleteAtClose(held)) {
        logStep("clean-up folder removed: %s", shown);
    } else {
        logFailure(shown, GetLastError());
    }
}

// The running copy cannot delete itself: its file goes at the next restart, from the
// system's temporary folder, and its folder, empty then, at once.
void scheduleOwnRemoval() {
    wchar_t program[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t folder[MAX_PATH];
    StringCchCopyW(folder, MAX_PATH, program);
    wchar_t* separator = std::wcsrchr(folder, L'\\');
    if (!separator) return;
    *separator = L'\0';
    if (!isCleanupFolder(folder)) {
        logStep("this copy is not in a clean-up folder of the temporary folder: it is left where it is");
        return;
    }
    // The folder has been this process's current folder, which no one can remove, nor
    // open for its delete.
    wchar_t system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    if (systemLength == 0 || systemLength >= MAX_PATH || !SetCurrentDirectoryW(system)) return;
    UniqueHandle held(openOwnCleanupFolder(folder));
    if (!held) {
        char shown[kTextCapacity];
        narrowPath(shown, sizeof shown, folder);
        logStep("left for the next start of the setup or the updater to remove: %s", shown);
        return;
    }
    if (!leaveForRestart(held.get(), program)) return;
    removeHeldFolder(held.get(), folder);
}

// The prefix and the 32 lowercase hexadecimal digits of randomName, and nothing else.
bool hasCleanupFolderName(const wchar_t* name) {
    const size_t prefixLength = std::wcslen(kFolderPrefix);
    if (std::wcslen(name) != prefixLength + 32 || std::wcsncmp(name, kFolderPrefix, prefixLength) != 0) return false;
    for (const wchar_t* digit = name + prefixLength; *digit; ++digit) {
        if (!((*digit >= L'0' && *digit <= L'9') || (*digit >= L'a' && *digit <= L'f'))) return false;
    }
    return true;
}

// The name the system gives what a handle holds, every link on the way resolved.
bool finalName(HANDLE object, wchar_t* out, DWORD capacity) {
    const DWORD length = GetFinalPathNameByHandleW(object, out, capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length > 0 && length < capacity;
}

// The copy goes through the handle that checked it; the folder then only when empty, through
// the handle that has held it since it was looked at.
void settleCleanupFolder(const wchar_t* folder, HANDLE held, std::vector<char>& own) {
    wchar_t program[MAX_PATH];
    WideText<64> name(kInstalledSetupName);
    if (!name || FAILED(StringCchPrintfW(program, MAX_PATH, L"%s\\%s", folder, name.text))) return;
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, folder);
    // No sharing: a copy that runs, or one another program holds, is no leftover.
    UniqueHandle file(CreateFileW(program, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) {
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!GetFileInformationByHandle(file.get(), &information) || information.nNumberOfLinks != 1 ||
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
            return;
        }
        // The file must lie in the held folder itself: a name can be made to lead elsewhere
        // after any look at it, a link put where the folder stood included.
        wchar_t heldName[MAX_PATH + 8];
        wchar_t fileName[MAX_PATH + 8];
        wchar_t expected[MAX_PATH + 8];
        if (!finalName(held, heldName, MAX_PATH + 8) || !finalName(file.get(), fileName, MAX_PATH + 8) ||
            FAILED(StringCchPrintfW(expected, MAX_PATH + 8, L"%s\\%s", heldName, name.text)) ||
            CompareStringOrdinal(expected, -1, fileName, -1, TRUE) != CSTR_EQUAL) {
            return;
        }
        if (own.empty() && !readRunningProgram(own)) return;
        if (!holdsBytes(file.get(), own)) return;
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
            logFailure(shown, GetLastError());
            return;
        }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return;
    }
    file.reset();
    // Fails while anything is left in it.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(held, FileDispositionInfo, &disposition, sizeof disposition)) {
        logStep("clean-up folder an earlier uninstall left removed: %s", shown);
    }
}

}  // namespace

void settleLeftCleanupFolders() {
    wchar_t temp[MAX_PATH + 1];
    wchar_t pattern[MAX_PATH];
    if (!temporaryFolder(temp, MAX_PATH + 1) || FAILED(StringCchPrintfW(pattern, MAX_PATH, L"%s%s*", temp, kFolderPrefix))) {
        return;
    }
    WIN32_FIND_DATAW found;
    UniqueFind search(FindFirstFileW(pattern, &found));
    if (!search) return;
    std::vector<char> own;
    do {
        // A link or junction at such a name leads elsewhere: never followed.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !hasCleanupFolderName(found.cFileName)) {
            continue;
        }
        wchar_t folder[MAX_PATH];
        if (FAILED(StringCchPrintfW(folder, MAX_PATH, L"%s%s", temp, found.cFileName))) continue;
        wchar_t longFolder[MAX_PATH + 8];
        if (FAILED(StringCchPrintfW(longFolder, MAX_PATH + 8, L"\\\\?\\%s", folder))) continue;
        // Held without sharing its delete: from this look on, no one can move the folder
        // away and put something else at its name.
        UniqueHandle held(CreateFileW(longFolder, FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!held || !GetFileInformationByHandle(held.get(), &information) ||
            !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || leadsElsewhere(longFolder)) {
            continue;
        }
        if (leftCleanupFolderChecked) leftCleanupFolderChecked(folder);
        settleCleanupFolder(folder, held.get(), own);
    } while (FindNextFileW(search.get(), &found));
}

CleanupCopy::~CleanupCopy() {
    if (!letGo_) discard();
}

bool CleanupCopy::fail(const char* what, DWORD error) {
    copyText(failure_, sizeof failure_, what);
    error_ = error;
    discard();
    return false;
}

void CleanupCopy::discard() {
    if (process_) {
        TerminateProcess(process_.get(), ERROR_INSTALL_USEREXIT);
        WaitForSingleObject(process_.get(), 10000);
    }
    thread_.reset();
    process_.reset();
    image_.reset();
    folderHeld_.reset();
    if (folder_[0] && cleanupFolderLetLoose) cleanupFolderLetLoose(folder_);
    // The process's handles are gone: from here the folder is the user's to rename, so the
    // copy and the folder go only through the handle that found the folder its own.
    UniqueHandle held(folder_[0] ? openOwnCleanupFolder(folder_) : UniqueHandle());
    if (folder_[0] && !held) {
        char shown[kTextCapacity];
        narrowPath(shown, sizeof shown, folder_);
        logStep("left for the next start of the setup or the updater to remove: %s", shown);
    } else if (held) {
        WideText<64> own(kInstalledSetupName);
        UniqueHandle file(program_[0] && own ? openInFolder(held.get(), own.text, DELETE, false) : UniqueHandle());
        const DWORD error = GetLastError();
        if (program_[0] && !file && error != ERROR_FILE_NOT_FOUND) {
            char shown[kTextCapacity];
            narrowPath(shown, sizeof shown, program_);
            logFailure(shown, error);
            logStep("left for the next start of the setup or the updater to remove: %s", shown);
        }
        if (file && !deleteAtClose(file.get())) {
            file.reset();
            leaveForRestart(held.get(), program_);
        }
        file.reset();
        deleteAtClose(held.get());  // only an empty folder goes
    }
    program_[0] = folder_[0] = L'\0';
}

bool CleanupCopy::makeFolder() {
    wchar_t temp[MAX_PATH + 1];
    if (!temporaryFolder(temp, MAX_PATH + 1)) return fail("the temporary folder", ERROR_PATH_NOT_FOUND);
    // The temporary folder is the user's, and so would be a folder that inherited its
    // access: the user's unelevated programs could replace the copy before the elevated
    // uninstall starts it (what an elevated process makes gets no higher integrity).
    AdminOnlySecurity security;
    if (!security) return fail("the clean-up folder's access", GetLastError());
    // A folder made now, never one that stood before: what a name in a shared temporary
    // folder holds may be anyone's, a link to elsewhere included.
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        wchar_t name[64];
        wchar_t folder[MAX_PATH];
        if (!randomName(name, 64)) return fail("a random name", GetLastError());
        if (FAILED(StringCchPrintfW(folder, MAX_PATH, L"%s%s", temp, name))) {
            return fail("a folder in the temporary folder", ERROR_FILENAME_EXCED_RANGE);
        }
        if (makeCleanupFolder(folder, security.attributes())) {
            StringCchCopyW(folder_, MAX_PATH, folder);
            // Nothing in it is open yet: the user may have renamed it already and put a
            // folder of their own, or a link, at its name. Held from here, and only the
            // folder this run made (its owner is this run's) at its own name.
            wchar_t longFolder[MAX_PATH + 8];
            if (SUCCEEDED(StringCchPrintfW(longFolder, MAX_PATH + 8, L"\\\\?\\%s", folder))) {
                folderHeld_ = openCheckedFolderUnseen(longFolder);
            }
            if (!folderHeld_ || !ownedByAdministrators(longFolder)) {
                folderHeld_.reset();
                char shown[kTextCapacity];
                narrowPath(shown, sizeof shown, folder);
                return fail(shown, ERROR_CANT_RESOLVE_FILENAME);
            }
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            char shown[kTextCapacity];
            narrowPath(shown, sizeof shown, folder);
            return fail(shown, error);
        }
    }
    return fail("a folder in the temporary folder", ERROR_ALREADY_EXISTS);
}

bool CleanupCopy::startCopy(const char* installDir, const char* logPath) {
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, program_);
    // The copy's wait and its hold on the mutex need no name looked up later: both come to
    // it as handles it has from its first moment, and no other handle of this process does.
    HANDLE self = nullptr;
    HANDLE mutex = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0)) {
        return fail(shown, GetLastError());
    }
    UniqueHandle ownSelf(self);
    if (singleInstanceHandle() &&
        !DuplicateHandle(GetCurrentProcess(), singleInstanceHandle(), GetCurrentProcess(), &mutex, SYNCHRONIZE, TRUE,
                         0)) {
        return fail(shown, GetLastError());
    }
    UniqueHandle ownMutex(mutex);

    WidePath wideDir(installDir);
    WidePath wideLog(logPath);
    if (!wideDir || !wideLog) return fail(shown, ERROR_NO_UNICODE_TRANSLATION);
    wchar_t line[4 * MAX_PATH];
    HRESULT composed = StringCchPrintfW(line, 4 * MAX_PATH, L"\"%s\" /S \"/CLEANUP=%x,%s\"", program_,
                                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(self)), wideDir.text);
    if (SUCCEEDED(composed) && logPath[0]) {
        // The copy runs in its own folder: a log named relative to this one's is named whole.
        wchar_t fullLog[MAX_PATH];
        const DWORD length = GetFullPathNameW(wideLog.text, MAX_PATH, fullLog, nullptr);
        const size_t used = std::wcslen(line);
        composed = length == 0 || length >= MAX_PATH
                       ? E_FAIL
                       : StringCchPrintfW(line + used, 4 * MAX_PATH - used, L" \"/LOG=%s\"", fullLog);
    }
    if (FAILED(composed)) return fail(shown, ERROR_FILENAME_EXCED_RANGE);

    HANDLE inherited[2] = {self, mutex};
    const size_t inheritedCount = mutex ? 2 : 1;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(shown, GetLastError());
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION started = {};
    // Its current folder is its own: a process's current folder is one no one can remove.
    const bool made = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                inheritedCount * sizeof(HANDLE), nullptr, nullptr) &&
                      CreateProcessW(program_, line, nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, folder_,
                                     &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!made) return fail(shown, error);
    process_.reset(started.hProcess);
    thread_.reset(started.hThread);
    tieToThisProcess();
    return true;
}

// A suspended copy outlives a kill of this process, holding the mutex until the machine
// restarts: until it is let go, it is in a job that ends it when this process ends, however
// that comes. Where no job can be had, the copy stands as before.
void CleanupCopy::tieToThisProcess() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job.get(), process_.get())) {
        logFailure("the clean-up copy is not ended with this program", GetLastError());
        return;
    }
    job_ = std::move(job);
}

// Before the copy runs: the job's end must no longer end it.
bool CleanupCopy::untie() {
    if (!job_) return true;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return false;
    job_.reset();
    return true;
}

bool CleanupCopy::writeCopy(const std::vector<char>& bytes) {
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, program_);
    // Never over a file that came in since the folder was made.
    // Made relative to the held folder, never by the name, which a link on the way to the
    // temporary folder could lead elsewhere.
    WideText<64> name(kInstalledSetupName);
    UniqueHandle file(name ? createInFolder(folderHeld_.get(), name.text, GENERIC_WRITE) : UniqueHandle());
    if (!file || !GetFileInformationByHandle(file.get(), &written_)) {
        const DWORD error = GetLastError();
        // What stands there is not this program's: it stays for the folder's owner to see.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) program_[0] = L'\0';
        return fail(shown, error);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done < (1u << 20) ? bytes.size() - done : (1u << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return fail(shown, GetLastError());
        }
        done += written;
    }
    return true;
}

// From here until the copy is let go, no one may write, rename or delete the file: the
// bytes are checked through the handle that holds it so, and the process is started from
// the file that handle holds.
bool CleanupCopy::holdCopy(const std::vector<char>& bytes) {
    image_.reset(CreateFileW(program_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    if (!image_) return fail("the clean-up copy could not be held to be checked", GetLastError());
    BY_HANDLE_FILE_INFORMATION held = {};
    if (!GetFileInformationByHandle(image_.get(), &held) || held.dwVolumeSerialNumber != written_.dwVolumeSerialNumber ||
        held.nFileIndexHigh != written_.nFileIndexHigh || held.nFileIndexLow != written_.nFileIndexLow ||
        !holdsBytes(image_.get(), bytes)) {
        return fail("the clean-up copy is not the file this setup wrote: it is not started", ERROR_FILE_INVALID);
    }
    return true;
}

// The suspended process's image must be the held file, whatever name it was started by.
bool CleanupCopy::imageIsHeldCopy() {
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!QueryFullProcessImageNameW(process_.get(), 0, image, &length)) {
        return fail("the clean-up copy's program could not be named", GetLastError());
    }
    UniqueHandle started(CreateFileW(image, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION startedFile = {};
    BY_HANDLE_FILE_INFORMATION heldFile = {};
    if (!started || !GetFileInformationByHandle(started.get(), &startedFile) ||
        !GetFileInformationByHandle(image_.get(), &heldFile)) {
        return fail("the clean-up copy's program could not be checked", GetLastError());
    }
    if (startedFile.dwVolumeSerialNumber != heldFile.dwVolumeSerialNumber ||
        startedFile.nFileIndexHigh != heldFile.nFileIndexHigh || startedFile.nFileIndexLow != heldFile.nFileIndexLow) {
        return fail("the clean-up copy's process runs another program: it is not started", ERROR_FILE_INVALID);
    }
    return true;
}

bool CleanupCopy::prepare(const char* installDir, const char* logPath) {
    std::vector<char> bytes;
    if (!readRunningProgram(bytes)) return fail("this program's own file", GetLastError());
    if (!makeFolder()) return false;
    WideText<64> name(kInstalledSetupName);
    if (!name || FAILED(StringCchPrintfW(program_, MAX_PATH, L"%s\\%s", folder_, name.text))) {
        program_[0] = L'\0';
        return fail("a file in the temporary folder", ERROR_FILENAME_EXCED_RANGE);
    }
    if (!writeCopy(bytes)) return false;
    if (cleanupCopyWritten) cleanupCopyWritten(program_);
    if (!holdCopy(bytes) || !startCopy(installDir, logPath) || !imageIsHeldCopy()) return false;
    char shown[kTextCapacity];
    narrowPath(shown, sizeof shown, program_);
    logStep("clean-up copy made: %s", shown);
    return true;
}

void CleanupCopy::letGo() {
    if (!thread_) return;
    if (!untie() || ResumeThread(thread_.get()) == static_cast<DWORD>(-1)) {
        logFailure("the clean-up copy could not be started; the installed setup stays", GetLastError());
        return;
    }
    letGo_ = true;
    image_.reset();
    folderHeld_.reset();  // the copy removes it once this process has ended
    logStep("clean-up copy started: it removes the installed setup once this program has ended");
}

void CleanupCopy::tellFailure(SetupEngine& engine) const {
    char what[1024];
    if (!formatText(what, sizeof what, "the clean-up copy of the setup could not be made (%s)", failure_)) {
        copyText(what, sizeof what, "the clean-up copy of the setup could not be made");
    }
    logFailure(what, error_);
    char reason[512];
    systemErrorText(error_, reason, sizeof reason);
    char text[1024];
    if (!formatText(text, sizeof text,
                    "一時フォルダにセットアップのコピーを作成できませんでした。\n%s\nエラー %lu%s%s\n"
                    "アンインストールは行われませんでした。",
                    failure_, static_cast<unsigned long>(error_), reason[0] ? ": " : "", reason)) {
        copyText(text, sizeof text, "一時フォルダにセットアップのコピーを作成できませんでした。");
    }
    engine.tell(text, "確認", MB_OK | MB_ICONWARNING);
    engine.report.endWith(Outcome::Failed, failure_);
}

bool waitForUninstallToEnd(uint32_t processHandle) {
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(processHandle));
    const DWORD id = GetProcessId(process);
    if (id == 0 || id == GetCurrentProcessId()) return false;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

int cleanUpAfterUninstall(SetupEngine& engine, const char* dir) {
    const bool removed = engine.uninstall.removeSetupLeftBehind(dir);
    scheduleOwnRemoval();
    return removed ? kExitDone : kExitFailed;
}

namespace {

// The dialog's uninstall by the installed setup: the copy's failure is told as any other
// failure of the uninstall is.
class DialogCleanupCopy : public SelfRemoval {
public:
    explicit DialogCleanupCopy(SetupEngine& engine) : engine_(engine) {}
    bool prepare(const char* installDir) override {
        if (copy_.prepare(installDir, "")) return true;
        copy_.tellFailure(engine_);
        return false;
    }
    void letGo() override { copy_.letGo(); }

private:
    SetupEngine& engine_;
    CleanupCopy copy_;
};

}  // namespace

std::unique_ptr<SelfRemoval> makeCleanupCopy(SetupEngine& engine) {
    return std::make_unique<DialogCleanupCopy>(engine);
}
