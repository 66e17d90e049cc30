#pragma once
// A real program started under the test as its debugger, so that its work can be held
// at a known point while its main thread goes on: at the start of the first thread the
// program makes (its worker), at the worker's first call of a system function, or at its
// first call of one on a path (or key) that ends with a given name. Held there, the
// program's window can be sent a close request that is sure to come before (or after)
// that point, whatever the machine's speed.
#include <windows.h>

#include <atomic>
#include <set>
#include <cstdint>
#include <string>
#include <thread>

namespace faults {

// A call of a system function (kernelbase's, by name) on a path or key whose wide-string
// argument (counted from 0) ends with the given name, case aside; with numberArgument,
// only one whose argument there is that number too (a create disposition, a flag).
struct HoldAt {
    const char* function;
    int argument;
    const wchar_t* ending;
    int numberArgument = -1;
    uint32_t number = 0;
};

// The copier making its new file beside a listed name (L"\\se.pac.~new"): every file
// before it is in its place, and nothing of it or of the files after it is there yet.
inline HoldAt copyBegins(const wchar_t* staged) { return HoldAt{"CreateFileW", 0, staged, 4, CREATE_NEW}; }

class HeldWorkerRun {
public:
    // Where the worker is held: as it starts, or when it first calls the function
    // (kernelbase's, by name) after it has started.
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function = nullptr);
    // At the worker's first call that matches. Only a function that opens with Wine's
    // two-byte no-op can be watched past calls that do not match or that come from
    // another thread; with any other the worker is never held.
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const HoldAt& at);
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
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function,
                  const std::wstring& ending, int argument, int numberArgument, uint32_t number);
    void debug(std::wstring commandLine, std::wstring folder);
    void holdAtStart(const CREATE_THREAD_DEBUG_INFO& created, DWORD threadId);
    bool holdAtBreakpoint(DWORD threadId);
    bool argumentMatches(const CONTEXT& context) const;

    const char* function_;
    std::wstring ending_;
    int argument_ = 0;
    int numberArgument_ = -1;
    uint32_t number_ = 0;
    bool passable_ = false;  // the trap stands on a two-byte no-op that a passing call can skip
    uintptr_t imageBase_ = 0;
    uintptr_t imageEnd_ = 0;
    uintptr_t breakpoint_ = 0;
    unsigned char savedByte_ = 0;
    HANDLE process_ = nullptr;
    HANDLE worker_ = nullptr;
    DWORD workerId_ = 0;
    std::set<DWORD> ownThreads_;  // every thread started in the program's own image
    HANDLE heldThread_ = nullptr;
    bool ownsHeldThread_ = false;
    HANDLE held_ = nullptr;   // set when the worker stands held
    HANDLE ended_ = nullptr;  // set when the program has ended
    std::atomic<DWORD> processId_{0};
    std::atomic<DWORD> exitCode_{0};
    std::atomic<bool> releasedOnce_{false};
    std::thread debugger_;
};

}  // namespace faults
