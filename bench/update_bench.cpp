// The Windows side of bench/run-update-bench. Each command prints one line
// "key=value ..." for the script.
//   drive-update <VelmoraUpdate.exe> [probe]
//                                      the real updater, driven as a player does: its
//                                      dialog is up, Update is pressed; timed until the
//                                      completion box is visible and, with the box
//                                      answered at once, until the process has ended (the
//                                      old files are removed meanwhile), with the updater's
//                                      CPU time from the click and its peak working set;
//                                      with "probe", a thread sends WM_NULL to the dialog
//                                      back to back from the click until the box and
//                                      reports the longest wait for an answer
//   copyloop <install folder>          the loop a user would write by hand: CopyFileA and
//                                      SetFileTime for every listed name, with its CPU time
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

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/product_profile.h"
#include "engine/setup_engine.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"
#include "ui/dialog_presenter.h"

namespace {

// The dialog's side of what the engine reports, as the setup's start-up owns it.
DialogPresenter dialogPresenter;

double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// User and system time of every thread of the process, 0 when it cannot be read.
double processCpuSeconds(HANDLE process = GetCurrentProcess()) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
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
    double cpuBefore = processCpuSeconds();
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
    std::printf("%s_ms=%.1f cpu_s=%.3f copied=%d\n", beside ? "beside" : "copyloop", elapsed,
                processCpuSeconds() - cpuBefore, copied);
    return 0;
}

// The install's copy phase as the setup dialog runs it: a progress bar and status lines
// to drive, the worker copying the whole main list from the medium's folder.
int runInstallCopy(const char* installDir) {
    ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    SetupEngine engine;
    engine.installation.mainFiles = Installation::copyList(nullptr, profile.mainFileList);
    char folder[MAX_PATH];
    moduleFolder(folder, sizeof folder);
    formatText(engine.installation.sourceDir, sizeof engine.installation.sourceDir, "%s\\%s", folder, profile.productFolder);
    copyText(engine.installation.installDir, sizeof engine.installation.installDir, installDir);
    // The dialog's bar and status lines, as the setup shows them.
    setFrontEnd(&dialogPresenter);
    dialogPresenter.setProgressControl(1005);

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    HWND window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 0, 300, 16, window, reinterpret_cast<HMENU>(1005), nullptr,
                    nullptr);
    CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 30, 300, 16, window, reinterpret_cast<HMENU>(1019), nullptr, nullptr);
    CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 60, 300, 16, window, reinterpret_cast<HMENU>(1021), nullptr, nullptr);
    dialogPresenter.showIn(window);

    const uint64_t total = engine.install.selectedBytes();
    double cpuBefore = processCpuSeconds();
    double start = nowMs();
    bool ok = engine.install.copySelectedFiles();
    double elapsed = nowMs() - start;
    double cpu = processCpuSeconds() - cpuBefore;
    std::printf("install_ms=%.1f cpu_s=%.3f bytes=%llu bar=%d ok=%d\n", elapsed, cpu,
                static_cast<unsigned long long>(total),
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

// Sends WM_NULL to the dialog back to back until told to stop, and keeps the longest time
// the dialog took to answer one, when it was sent (from the click) and what the dialog's
// question said right after it: the step the stall belongs to.
struct NullProbe {
    HWND dialog;
    double clickMs;
    std::atomic<bool> stop{false};
    double longestMs = 0;
    double longestAtMs = 0;
    wchar_t stepAfterLongest[128] = L"";
    unsigned answers = 0;
    unsigned timeouts = 0;
};

DWORD WINAPI probeDialog(void* parameter) {
    NullProbe& probe = *static_cast<NullProbe*>(parameter);
    while (!probe.stop.load()) {
        DWORD_PTR result = 0;
        double sent = nowMs();
        LRESULT answered = SendMessageTimeoutW(probe.dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
        double waited = nowMs() - sent;
        if (waited > probe.longestMs) {
            probe.longestMs = waited;
            probe.longestAtMs = sent - probe.clickMs;
            GetDlgItemTextW(probe.dialog, IDC_QUESTION, probe.stepAfterLongest, 128);
        }
        if (answered) ++probe.answers;
        else ++probe.timeouts;
        // A dialog that is gone answers at once with a failure: nothing more to learn.
        if (!answered && !IsWindow(probe.dialog)) break;
    }
    return 0;
}

// A window of this program, on a thread that does nothing but answer: while the updater
// removes its old files after the box, its own dialog is gone, and what another
// program's window waits for then is the Wine server that every program of the prefix
// shares.
struct Bystander {
    HANDLE ready = nullptr;
    HWND window = nullptr;
    DWORD threadId = 0;
};

DWORD WINAPI runBystander(void* parameter) {
    Bystander& bystander = *static_cast<Bystander*>(parameter);
    bystander.window = CreateWindowExW(0, L"STATIC", L"bystander", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                       nullptr);
    SetEvent(bystander.ready);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (bystander.window) DestroyWindow(bystander.window);
    return 0;
}

struct ProcessEnd {
    bool ended;
    double atMs;        // on the nowMs clock
    double cpuSeconds;  // the highest reading, alive or just ended
};

// Waits for the process to end, reading its CPU time every few milliseconds as well as
// after the end: Wine takes the time from the Linux process, which need not be there to
// read once the process has ended; the last reading while it lived misses at most a slice.
ProcessEnd waitForEnd(HANDLE process, int timeoutMs) {
    ProcessEnd end = {false, 0, processCpuSeconds(process)};
    for (double start = nowMs(); nowMs() - start < timeoutMs;) {
        if (WaitForSingleObject(process, 2) == WAIT_OBJECT_0) {
            end.ended = true;
            end.atMs = nowMs();
            if (double cpu = processCpuSeconds(process); cpu > end.cpuSeconds) end.cpuSeconds = cpu;
            return end;
        }
        if (double cpu = processCpuSeconds(process); cpu > end.cpuSeconds) end.cpuSeconds = cpu;
    }
    return end;
}

// The real updater as a player uses it: its dialog is up, Update is pressed, and the
// player's wait is over when the completion box is visible. The box is answered at once;
// the process then ends once the old files are removed.
int driveUpdate(const char* exe, bool probing) {
    PROCESS_INFORMATION process = {};
    if (!startProgram(exe, process)) return 1;
    HWND dialog = waitForDialog(process, L"Velmora Updata", 5);
    if (!dialog) return exitOf(process), 1;
    NullProbe probe;
    probe.dialog = dialog;
    double cpuAtClick = processCpuSeconds(process.hProcess);
    double start = nowMs();
    probe.clickMs = start;
    HANDLE prober = probing ? CreateThread(nullptr, 0, probeDialog, &probe, 0, nullptr) : nullptr;
    if (probing && !prober) return exitOf(process), 1;
    Bystander bystander;
    HANDLE bystanderThread = nullptr;
    if (probing) {
        bystander.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bystanderThread = CreateThread(nullptr, 0, runBystander, &bystander, 0, &bystander.threadId);
        if (!bystanderThread) return exitOf(process), 1;
        WaitForSingleObject(bystander.ready, INFINITE);
        if (!bystander.window) return exitOf(process), 1;
    }
    PostMessageW(GetDlgItem(dialog, IDC_UPDATE), BM_CLICK, 0, 0);
    HWND box = waitForDialog(process, L"終了", 1, 120000);
    double elapsed = nowMs() - start;
    double cpuAtBox = processCpuSeconds(process.hProcess);
    if (prober) {
        probe.stop = true;
        WaitForSingleObject(prober, INFINITE);
        CloseHandle(prober);
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters);
    // With the probe, the bystander's window is asked from the box's answer until the
    // updater has ended: the removal of the old files.
    NullProbe removal;
    removal.dialog = bystander.window;
    HANDLE removalProber = nullptr;
    if (box) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    removal.clickMs = nowMs();
    if (probing) removalProber = CreateThread(nullptr, 0, probeDialog, &removal, 0, nullptr);
    ProcessEnd end = waitForEnd(process.hProcess, 120000);
    if (removalProber) {
        removal.stop = true;
        WaitForSingleObject(removalProber, INFINITE);
        CloseHandle(removalProber);
    }
    if (bystanderThread) {
        PostThreadMessageW(bystander.threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(bystanderThread, INFINITE);
        CloseHandle(bystanderThread);
        CloseHandle(bystander.ready);
    }
    int code = exitOf(process);
    std::printf("update_ms=%.1f exit_ms=%.1f cpu_s=%.3f box_cpu_s=%.3f peak_ws=%u completed=%d ended=%d exit=%d", elapsed,
                end.ended ? end.atMs - start : 0.0, end.cpuSeconds - cpuAtClick, cpuAtBox - cpuAtClick,
                static_cast<unsigned>(counters.PeakWorkingSetSize), box ? 1 : 0, end.ended ? 1 : 0, code);
    if (probing) {
        // UTF-8, last on the line: the text has spaces in it.
        char step[512] = "";
        WideCharToMultiByte(CP_UTF8, 0, probe.stepAfterLongest, -1, step, sizeof step, nullptr, nullptr);
        std::printf(" removal_null_max_ms=%.2f removal_null_answers=%u removal_null_timeouts=%u", removal.longestMs,
                    removal.answers, removal.timeouts);
        std::printf(" null_max_ms=%.2f null_max_at_ms=%.0f null_answers=%u null_timeouts=%u null_max_step=%s",
                    probe.longestMs, probe.longestAtMs, probe.answers, probe.timeouts, step);
    }
    std::printf("\n");
    return box && end.ended && code == 0 ? 0 : 1;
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
    if (argc == 3 && !std::strcmp(argv[1], "drive-update")) return driveUpdate(argv[2], false);
    if (argc == 4 && !std::strcmp(argv[1], "drive-update") && !std::strcmp(argv[3], "probe")) return driveUpdate(argv[2], true);
    if (argc == 4 && !std::strcmp(argv[1], "drive-start")) return driveStart(argv[2], argv[3]);
    std::fprintf(stderr, "usage: velmora_update_bench.exe drive-update <exe> [probe] | copyloop|beside|install|copymain <folder> | drive-start <exe> <caption>\n");
    return 2;
}
