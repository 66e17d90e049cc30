#pragma once
// A real program started under the test as its debugger, so that its work can be held
// at a known point while its main thread goes on: at the start of the first thread the
// program makes (its worker), or at the worker's first call of a system function. Held
// there, the program's window can be sent a close request that is sure to come before
// (or after) that point, whatever the machine's speed.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace faults {

class HeldWorkerRun {
public:
    // Where the worker is held: as it starts, or when it first calls the function
    // (kernelbase's, by name) after it has started.
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function = nullptr);
    ~HeldWorkerRun();
    HeldWorkerRun(const HeldWorkerRun&) = delete;
    HeldWorkerRun& operator=(const HeldWorkerRun&) = delete;

    // True once the worker stands held; false when the bound passed or the program ended first.
    bool waitUntilHeld(int boundMs);
    // Lets the worker go on.
    void release();
    // The exit code, or -1 when the program did not end within the bound (it is killed).
    int waitForExit(int boundMs);
    DWORD processId() const { return processId_.load(); }

private:
    void debug(std::wstring commandLine, std::wstring folder);
    void holdAtStart(const CREATE_THREAD_DEBUG_INFO& created, DWORD threadId);
    bool holdAtBreakpoint(DWORD threadId);

    const char* function_;
    uintptr_t imageBase_ = 0;
    uintptr_t imageEnd_ = 0;
    uintptr_t breakpoint_ = 0;
    unsigned char savedByte_ = 0;
    HANDLE process_ = nullptr;
    HANDLE worker_ = nullptr;
    DWORD workerId_ = 0;
    HANDLE held_ = nullptr;   // set when the worker stands held
    HANDLE ended_ = nullptr;  // set when the program has ended
    std::atomic<DWORD> processId_{0};
    std::atomic<DWORD> exitCode_{0};
    std::atomic<bool> releasedOnce_{false};
    std::thread debugger_;
};

}  // namespace faults
