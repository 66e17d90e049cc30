// Times the real update over a data set laid out beside this program (its folder holds
// "Velmora" with the new files), or the plain loop a user would write by hand:
// CopyFileA and SetFileTime for the same listed names.
//   velmora_update_bench.exe update   <install folder>
//   velmora_update_bench.exe copyloop <install folder>
// and the install's copy phase (worker and pump) against a CopyFileA loop over the same
// main-list files into an empty folder:
//   velmora_update_bench.exe install  <empty folder>
//   velmora_update_bench.exe copymain <empty folder>
// Prints one line "key=value ..." for bench/run-update-bench.
#include <windows.h>
#include <psapi.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "app/product_profile.h"
#include "engine/setup_engine.h"
#include "engine/status_line.h"
#include "engine/text_format.h"

namespace {

double nowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Answers the updater's closing box as soon as it is activated, from a hook on this
// thread: a polling helper thread would compete with the copy for the Wine server.
class CloseBoxAnswerer {
public:
    CloseBoxAnswerer() {
        caption_[0] = L'\0';
        hook_ = SetWindowsHookExW(WH_CBT, onCbt, nullptr, GetCurrentThreadId());
    }
    ~CloseBoxAnswerer() { UnhookWindowsHookEx(hook_); }
    std::wstring caption() const { return caption_; }
    // When the box came up: the update's work is over by then.
    double shownAt() const { return shownAt_; }

private:
    static LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_ACTIVATE) {
            HWND box = reinterpret_cast<HWND>(wParam);
            wchar_t className[16] = {};
            GetClassNameW(box, className, 16);
            if (!wcscmp(className, L"#32770") && GetWindowTextW(box, caption_, 64) > 0) {
                shownAt_ = nowMs();
                PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static wchar_t caption_[64];
    static double shownAt_;
    HHOOK hook_;
};
wchar_t CloseBoxAnswerer::caption_[64];
double CloseBoxAnswerer::shownAt_;

size_t peakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

int runUpdate(const char* installDir) {
    ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    SetupEngine engine;
    engine.mainFiles = SetupEngine::copyList(nullptr, profile.mainFileList);
    engine.updateFiles = SetupEngine::copyList(nullptr, profile.updateFileList);
    copyText(engine.sourceSubdir, sizeof engine.sourceSubdir, profile.productFolder);
    copyText(engine.installDir, sizeof engine.installDir, installDir);

    // In the updater the dialog is already up when the update starts: warm the window
    // system the same way, so that its first-window cost is not counted as copying.
    {
        CloseBoxAnswerer answerer;
        MessageBoxA(nullptr, "warm-up", "確認", MB_OK);
    }
    size_t before = peakWorkingSet();
    double start = nowMs();
    std::wstring caption;
    double boxShown = 0;
    {
        CloseBoxAnswerer answerer;
        engine.update();
        caption = answerer.caption();
        boxShown = answerer.shownAt();
    }
    double elapsed = nowMs() - start;
    std::printf("update_ms=%.1f with_box_ms=%.1f peak_ws_before=%u peak_ws=%u completed=%d\n",
                boxShown - start, elapsed,
                static_cast<unsigned>(before), static_cast<unsigned>(peakWorkingSet()),
                caption == L"終了" ? 1 : 0);
    return caption == L"終了" ? 0 : 1;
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

int runCopyLoop(const char* installDir) {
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
            formatText(destination, sizeof destination, "%s\\%s", installDir, list[i]);
            if (CopyFileA(source, destination, FALSE) && copyStamps(destination, source)) ++copied;
        }
    }
    double elapsed = nowMs() - start;
    std::printf("copyloop_ms=%.1f copied=%d\n", elapsed, copied);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "update")) return runUpdate(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "copyloop")) return runCopyLoop(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "install")) return runInstallCopy(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "copymain")) return runMainCopyLoop(argv[2]);
    std::fprintf(stderr, "usage: velmora_update_bench.exe update|copyloop|install|copymain <folder>\n");
    return 2;
}
