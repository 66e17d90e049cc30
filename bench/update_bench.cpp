// The Windows side of bench/run-update-bench. Each command prints one line
// "key=value ..." for the script.
//   drive-update <VelmoraUpdate.exe>   the real updater, driven as a player does: its
//                                      dialog is up, Update is pressed; timed until the
//                                      completion box is visible, with its peak working set
//   copyloop <install folder>          the loop a user would write by hand: CopyFileA and
//                                      SetFileTime for every listed name
//   beside <install folder>            the same loop, each copy beside the old file
//                                      ("<name>.~new"), the old files kept
//   install <empty folder>             the install's copy phase (worker and pump, with a
//                                      real progress bar and status lines)
//   copymain <empty folder>            a CopyFileA loop over the same main-list files
//   drive-start <exe> <caption>        from process start until its dialog is visible
// The data set lies beside this program: its folder holds "Velmora" with the new files.
#include <windows.h>
#include <psapi.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/product_profile.h"
#include "engine/setup_engine.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"

namespace {

double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool copyStamps(const char* destination, const char* source) {
    HANDLE from = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (from == INVALID_HANDLE_VALUE) return false;
    HANDLE to = CreateFileA(destination, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    FILETIME created, accessed, written;
    bool ok = to != INVALID_HANDLE_VALUE && GetFileTime(from, &created, &accessed, &written) &&
              SetFileTime(to, &created, &accessed, &written);
    if (to != INVALID_HANDLE_VALUE) CloseHandle(to);
    CloseHandle(from);
    return ok;
}

// beside: each new file goes next to the old one (as a staged update must keep the old
// files until every new one is complete), the old files stay.
int runCopyLoop(const char* installDir, bool beside) {
    ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    char folder[MAX_PATH];
    moduleFolder(folder, sizeof folder);
    int copied = 0;
    double start = nowMs();
    for (const char** list : {profile.mainFileList, profile.updateFileList}) {
        for (size_t i = 0; list[i]; ++i) {
            char source[1024], destination[1024];
            formatText(source, sizeof source, "%s\\%s\\%s", folder, profile.productFolder, list[i]);
            formatText(destination, sizeof destination, beside ? "%s\\%s.~new" : "%s\\%s", installDir, list[i]);
            if (CopyFileA(source, destination, FALSE) && copyStamps(destination, source)) ++copied;
        }
    }
    double elapsed = nowMs() - start;
    std::printf("%s_ms=%.1f copied=%d\n", beside ? "beside" : "copyloop", elapsed, copied);
    return 0;
}

double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// The install's copy phase as the setup dialog runs it: a progress bar and status lines
// to drive, the worker copying the whole main list from the medium's folder.
int runInstallCopy(const char* installDir) {
    ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    SetupEngine engine;
    engine.mainFiles = SetupEngine::copyList(nullptr, profile.mainFileList);
    char folder[MAX_PATH];
    moduleFolder(folder, sizeof folder);
    formatText(engine.sourceDir, sizeof engine.sourceDir, "%s\\%s", folder, profile.productFolder);
    copyText(engine.installDir, sizeof engine.installDir, installDir);
    engine.setProgressControl(1005);

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 0, 300, 16, window, reinterpret_cast<HMENU>(1005), nullptr,
                    nullptr);
    CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 30, 300, 16, window, reinterpret_cast<HMENU>(1019), nullptr, nullptr);
    CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 60, 300, 16, window, reinterpret_cast<HMENU>(1021), nullptr, nullptr);
    mainDialog = window;

    uint32_t total = engine.selectedBytes();
    double cpuBefore = processCpuSeconds();
    double start = nowMs();
    bool ok = engine.copySelectedFiles();
    double elapsed = nowMs() - start;
    double cpu = processCpuSeconds() - cpuBefore;
    std::printf("install_ms=%.1f cpu_s=%.3f bytes=%u bar=%d ok=%d\n", elapsed, cpu, static_cast<unsigned>(total),
                static_cast<int>(SendMessageA(GetDlgItem(window, 1005), PBM_GETPOS, 0, 0)), ok ? 1 : 0);
    return ok ? 0 : 1;
}

// What a hand-written install would do: CopyFileA for every main-list name.
int runMainCopyLoop(const char* installDir) {
    ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    char folder[MAX_PATH];
    moduleFolder(folder, sizeof folder);
    char movies[1024];
    formatText(movies, sizeof movies, "%s\\movie", installDir);
    int copied = 0;
    double cpuBefore = processCpuSeconds();
    double start = nowMs();
    CreateDirectoryA(movies, nullptr);
    for (size_t i = 0; profile.mainFileList[i]; ++i) {
        char source[1024], destination[1024];
        formatText(source, sizeof source, "%s\\%s\\%s", folder, profile.productFolder, profile.mainFileList[i]);
        formatText(destination, sizeof destination, "%s\\%s", installDir, profile.mainFileList[i]);
        if (CopyFileA(source, destination, FALSE)) ++copied;
    }
    double elapsed = nowMs() - start;
    std::printf("copymain_ms=%.1f cpu_s=%.3f copied=%d\n", elapsed, processCpuSeconds() - cpuBefore, copied);
    return 0;
}


struct ProcessSearch {
    DWORD processId;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK findVisibleDialog(HWND window, LPARAM data) {
    ProcessSearch* search = reinterpret_cast<ProcessSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[16] = {};
    wchar_t caption[64] = {};
    GetClassNameW(window, className, 16);
    GetWindowTextW(window, caption, 64);
    if (wcscmp(className, L"#32770") || wcscmp(caption, search->caption)) return TRUE;
    search->found = window;
    return FALSE;
}

// A visible dialog of the process with this caption, looked for every pollMs.
HWND waitForDialog(const PROCESS_INFORMATION& process, const wchar_t* caption, DWORD pollMs, int timeoutMs = 120000) {
    for (double start = nowMs(); nowMs() - start < timeoutMs;) {
        ProcessSearch search = {process.dwProcessId, caption, nullptr};
        EnumWindows(findVisibleDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (WaitForSingleObject(process.hProcess, pollMs) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

bool startProgram(const char* exe, PROCESS_INFORMATION& process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    char commandLine[1024];
    formatText(commandLine, sizeof commandLine, "\"%s\"", exe);
    return CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
}

int exitOf(PROCESS_INFORMATION& process) {
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// The real updater as a player uses it: its dialog is up, Update is pressed, and the
// update is over when the completion box is visible.
int driveUpdate(const char* exe) {
    PROCESS_INFORMATION process = {};
    if (!startProgram(exe, process)) return 1;
    HWND dialog = waitForDialog(process, L"Velmora Updata", 5);
    if (!dialog) return exitOf(process), 1;
    double start = nowMs();
    PostMessageW(GetDlgItem(dialog, IDC_UPDATE), BM_CLICK, 0, 0);
    HWND box = waitForDialog(process, L"終了", 1, 30000);
    double elapsed = nowMs() - start;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters);
    if (box) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    int code = exitOf(process);
    std::printf("update_ms=%.1f peak_ws=%u completed=%d exit=%d\n", elapsed,
                static_cast<unsigned>(counters.PeakWorkingSetSize), box ? 1 : 0, code);
    return box && code == 0 ? 0 : 1;
}

// From process start until the program's dialog is visible; then Cancel ends it.
int driveStart(const char* exe, const char* caption) {
    wchar_t wideCaption[64];
    if (!MultiByteToWideChar(CP_ACP, 0, caption, -1, wideCaption, 64)) return 2;
    PROCESS_INFORMATION process = {};
    double start = nowMs();
    if (!startProgram(exe, process)) return 1;
    HWND dialog = waitForDialog(process, wideCaption, 1, 30000);
    double elapsed = nowMs() - start;
    if (dialog) PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    int code = exitOf(process);
    std::printf("start_ms=%.1f shown=%d exit=%d\n", elapsed, dialog ? 1 : 0, code);
    return dialog && code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "copyloop")) return runCopyLoop(argv[2], false);
    if (argc == 3 && !std::strcmp(argv[1], "beside")) return runCopyLoop(argv[2], true);
    if (argc == 3 && !std::strcmp(argv[1], "install")) return runInstallCopy(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "copymain")) return runMainCopyLoop(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "drive-update")) return driveUpdate(argv[2]);
    if (argc == 4 && !std::strcmp(argv[1], "drive-start")) return driveStart(argv[2], argv[3]);
    std::fprintf(stderr, "usage: velmora_update_bench.exe drive-update <exe> | copyloop|beside|install|copymain <folder> | drive-start <exe> <caption>\n");
    return 2;
}
