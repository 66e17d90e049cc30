#include "engine/file_predicates.h"
#include "engine/running_programs.h"

#include <tlhelp32.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/operation_observer.h"
#include "engine/run_log.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

namespace {

constexpr size_t kFolderFormCapacity = 1100;

// The folder as the system may spell it in a process's image or module path: its long
// form and its short 8.3 form (a library loaded by a short path keeps that path). Empty
// forms are left out.
struct FolderForms {
    wchar_t full[kFolderFormCapacity] = {};
    wchar_t longForm[kFolderFormCapacity] = {};
    wchar_t shortForm[kFolderFormCapacity] = {};
};

bool folderForms(const char* folder, FolderForms& forms) {
    WidePath wide(folder);
    if (!wide) return false;
    DWORD length = GetFullPathNameW(wide.text, kFolderFormCapacity, forms.full, nullptr);
    if (length == 0 || length >= kFolderFormCapacity) return false;
    while (length > 3 && forms.full[length - 1] == L'\\') forms.full[--length] = L'\0';
    length = GetLongPathNameW(forms.full, forms.longForm, kFolderFormCapacity);
    if (length == 0 || length >= kFolderFormCapacity) forms.longForm[0] = L'\0';
    length = GetShortPathNameW(forms.full, forms.shortForm, kFolderFormCapacity);
    if (length == 0 || length >= kFolderFormCapacity) forms.shortForm[0] = L'\0';
    return true;
}

// The part of path below folder ("movie\movie01.mpg"), or null when path does not lie
// in it. Names compare as the file system compares them, case folded.
const wchar_t* belowFolder(const wchar_t* path, const wchar_t* folder) {
    const size_t length = std::wcslen(folder);
    if (length == 0 || std::wcslen(path) <= length + 1 || path[length] != L'\\') return nullptr;
    if (CompareStringOrdinal(path, static_cast<int>(length), folder, static_cast<int>(length), TRUE) != CSTR_EQUAL) {
        return nullptr;
    }
    return path + length + 1;
}

const wchar_t* belowAnyForm(const wchar_t* path, const FolderForms& forms) {
    // A path the loader keeps as "\\?\C:\…" is the same file.
    if (std::wcsncmp(path, L"\\\\?\\", 4) == 0 && path[4] && path[5] == L':') path += 4;
    for (const wchar_t* form : {forms.full, forms.longForm, forms.shortForm}) {
        if (const wchar_t* below = belowFolder(path, form)) return below;
    }
    return nullptr;
}

// Fills found when path (the program's image or a library it loaded) lies in the folder.
bool takeIfInFolder(const wchar_t* path, const FolderForms& forms, DWORD processId, const wchar_t* image,
                    RunningProgram& found) {
    const wchar_t* below = belowAnyForm(path, forms);
    if (!below) return false;
    found.processId = processId;
    // A name Shift-JIS cannot hold even in its short form is still a program that runs
    // there: it is named by what can be said of it.
    if (!fromSystemPath(found.file, sizeof found.file, below)) copyText(found.file, sizeof found.file, "?");
    if (!fromSystemPath(found.image, sizeof found.image, image)) copyText(found.image, sizeof found.image, "?");
    return true;
}

// The process's image path, through its handle; false when the process cannot be opened
// for that (a protected one, or one that has ended since the snapshot).
bool imagePathOf(DWORD processId, wchar_t* out, DWORD capacity) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return false;
    DWORD length = capacity;
    return QueryFullProcessImageNameW(process.get(), 0, out, &length) != 0;
}

// Every library the process has loaded, its image among them. A process this one may not
// read (another user's, a 64-bit one seen from a 32-bit program) gives none: its image
// was looked at already.
bool moduleInFolder(DWORD processId, const FolderForms& forms, const wchar_t* image, RunningProgram& found) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    if (!snapshot) return false;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot.get(), &module); more; more = Module32NextW(snapshot.get(), &module)) {
        module.szExePath[MAX_PATH - 1] = L'\0';
        if (takeIfInFolder(module.szExePath, forms, processId, image[0] ? image : module.szExePath, found)) {
            return true;
        }
    }
    return false;
}

DWORD askRestartManager(const wchar_t* path, RM_PROCESS_INFO* programs, UINT capacity, UINT* count) {
    *count = 0;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    DWORD error = late::RmStartSession(&session, 0, key);
    if (error != ERROR_SUCCESS) return error;
    LPCWSTR files[] = {path};
    error = late::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr);
    if (error == ERROR_SUCCESS) {
        UINT needed = 0;
        UINT given = capacity;
        DWORD reasons = 0;
        error = late::RmGetList(session, &needed, &given, programs, &reasons);
        // More holders than fit leave the list unfilled (ERROR_MORE_DATA): none is named then.
        if (error == ERROR_SUCCESS) *count = given < capacity ? given : capacity;
    }
    late::RmEndSession(session);
    return error;
}

}  // namespace

HolderQuery queryHolders = askRestartManager;

bool findProgramRunningIn(const char* folder, RunningProgram& found) {
    FolderForms forms;
    if (!folderForms(folder, forms)) return false;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W process = {};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot.get(), &process); more;
         more = Process32NextW(snapshot.get(), &process)) {
        if (process.th32ProcessID == self || process.th32ProcessID == 0) continue;
        wchar_t image[kFolderFormCapacity] = {};
        if (imagePathOf(process.th32ProcessID, image, kFolderFormCapacity) &&
            takeIfInFolder(image, forms, process.th32ProcessID, image, found)) {
            return true;
        }
        if (moduleInFolder(process.th32ProcessID, forms, image, found)) return true;
    }
    return false;
}

RunningProgramLook::RunningProgramLook(const char* folder) : folder_(folder) {
    thread_.reset(CreateThread(nullptr, 0, look, this, 0, nullptr));
    if (!thread_) look(this);
}

RunningProgramLook::~RunningProgramLook() {
    RunningProgram unused;
    waitFor(unused);
}

DWORD WINAPI RunningProgramLook::look(void* self) {
    auto* look = static_cast<RunningProgramLook*>(self);
    look->runs_ = findProgramRunningIn(look->folder_.c_str(), look->found_);
    look->done_ = true;
    return 0;
}

bool RunningProgramLook::waitFor(RunningProgram& found) {
    if (thread_) {
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
    if (runs_) found = found_;
    return runs_;
}

std::vector<NamedProgram> holdersOfFile(const char* path) {
    std::vector<NamedProgram> holders;
    wchar_t full[kFolderFormCapacity];
    WidePath wide(path);
    if (!wide) return holders;
    DWORD length = GetFullPathNameW(wide.text, kFolderFormCapacity, full, nullptr);
    if (length == 0 || length >= kFolderFormCapacity) return holders;
    constexpr UINT kHolderCapacity = 8;
    std::vector<RM_PROCESS_INFO> programs(kHolderCapacity);
    UINT count = 0;
    if (queryHolders(full, programs.data(), kHolderCapacity, &count) != ERROR_SUCCESS) return holders;
    const DWORD self = GetCurrentProcessId();
    for (UINT i = 0; i < count; ++i) {
        if (programs[i].Process.dwProcessId == self) continue;
        programs[i].strAppName[CCH_RM_MAX_APP_NAME] = L'\0';
        char name[CCH_RM_MAX_APP_NAME * 2 + 2];
        if (!fromSystemPath(name, sizeof name, programs[i].strAppName)) copyText(name, sizeof name, "?");
        holders.push_back({name, static_cast<uint32_t>(programs[i].Process.dwProcessId)});
    }
    return holders;
}

NamedProgram namedProgram(const RunningProgram& program) {
    char image[kRunningNameCapacity];
    if (!copyText(image, sizeof image, program.image)) image[0] = '\0';
    const char* separator = lastBackslash(image);
    return {separator ? separator + 1 : image, static_cast<uint32_t>(program.processId)};
}

void logRunningProgram(const char* folder, const RunningProgram& program) {
    logStep("%s\\%s is in use: process %lu runs %s; nothing is changed", folder, program.file,
            static_cast<unsigned long>(program.processId), program.image);
}

std::vector<NamedProgram> holdersOf(const char* path) {
    std::vector<NamedProgram> holders = holdersOfFile(path);
    if (holders.empty()) return holders;
    PlayerMessage named(Message::ProgramsNamed, {});
    named.programs = holders;
    char words[kRunningNameCapacity];
    if (frontEnd().word(named, words, sizeof words) && words[0]) logStep("%s is held by %s", path, words);
    return holders;
}

bool refusedWhileRunning(const char* folder, RunningProgram& running) {
    if (!findProgramRunningIn(folder, running)) return false;
    logRunningProgram(folder, running);
    return true;
}
