#pragma once
// A real program started under the test as its debugger, so that its work can be held
// at a known point while its main thread goes on: at the start of the first thread the
// program makes (its worker), at the worker's first call of a system function, or at the
// first call of one by any thread the program made on a given path, key or number. Held
// there, the program's window can be sent a close request that is sure to come before
// (or after) that point, whatever the machine's speed.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ui/close_request.h"

namespace faults {

// A call of a system function (kernelbase's, by name) whose wide-string argument
// (counted from 0) ends with the given name, case aside; with numberArgument, only one
// whose argument there is that number too (a create disposition, a timeout).
struct HoldAt {
    const char* function;
    int argument;
    const wchar_t* ending;  // null: any string
    int numberArgument = -1;
    uint32_t number = 0;
    int count = 1;  // held at the count-th such call
    // Any call at all is watched on the worker alone, unless this says every thread the
    // program made (a call of the write-through's threads, which take no path).
    bool anyThread = false;
    // The program's main thread alone (its dialog's, where the interactive uninstall
    // deletes); the function may be user32's too (a box about to be shown).
    bool mainThread = false;
};

// The copier beginning its new file beside a listed name (L"\\se.pac.~new"): the file is
// made relative to its checked folder's handle, so the hold is at the look for a leftover
// at that name that comes first; every file before it is in its place, and nothing of it
// or of the files after it is there yet. An install into a folder that stands first looks
// for a leftover beside every listed name once, before it copies: count 2 there.
inline HoldAt copyBegins(const wchar_t* staged, int count = 1) {
    return HoldAt{"CreateFileW", 0, staged, 4, OPEN_EXISTING, count};
}
// The update beginning to stage a listed name (L"\\vic.pac.~new"): its staged file is made
// relative to checked folder handles, so the hold is at the look for a leftover at that
// name that comes first; every file before it is staged, nothing of it is there yet.
inline HoldAt stagingBegins(const wchar_t* staged) { return HoldAt{"CreateFileW", 0, staged, 4, OPEN_EXISTING}; }
// The stream copy writing a whole chunk of a file (the count-th of the run from where it
// is armed): the file's new copy stands part-written.
inline HoldAt chunkWritten(int count) { return HoldAt{"WriteFile", 0, nullptr, 2, 65536, count}; }
// The main thread starting its wait for the worker at the session's end, once the worker
// has been told to stop: a wait of the time the system lets that answer take.
inline HoldAt sessionEndWait() { return HoldAt{"WaitForSingleObject", 0, nullptr, 1, kSessionEndWaitMs}; }

// Calls that fail rather than run, as the system fails them when it refuses: from the
// first matching call on, each one returns result with error as its thread's last error,
// for forMs (negative: for good), and runs as usual after that. argumentBytes is what the
// call takes off the stack on its return (a standard call).
struct RefuseAt {
    HoldAt at;
    DWORD error;
    int forMs;
    int argumentBytes;
    uint32_t result;
};
// A look at a listed file for whether it may go, as the update and the uninstall make it
// (for delete, no sharing), refused as a file with a delete pending, or another
// program's open that takes the right away, refuses it.
inline RefuseAt lookForDeleteDenied(const wchar_t* name, int forMs, int count = 1) {
    return RefuseAt{HoldAt{"CreateFileW", 0, name, 1, DELETE | SYNCHRONIZE, count}, ERROR_ACCESS_DENIED, forMs, 28,
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE))};
}

class HeldWorkerRun {
public:
    // Where the worker is held: as it starts, or when it first calls the function
    // (kernelbase's, by name) after it has started.
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function = nullptr);
    // At the first call that matches, made by any thread the program made. With
    // releasedBy, the held thread goes on by itself once the program's main thread makes
    // that call: a request whose answer waits for the work can then be sent while the work
    // is held, and the work goes on only once the request has come that far. Only a
    // function that opens with Wine's two-byte no-op can be watched past calls that do not
    // match; with any other the thread is never held (or never let go).
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const HoldAt& at,
                  const HoldAt* releasedBy = nullptr);
    // Nothing is held: every matching call is refused as refusal says.
    HeldWorkerRun(const std::string& exe, const std::string& arguments, const RefuseAt& refusal);
    ~HeldWorkerRun();
    HeldWorkerRun(const HeldWorkerRun&) = delete;
    HeldWorkerRun& operator=(const HeldWorkerRun&) = delete;

    // True once the worker stands held; false when the bound passed or the program ended first.
    bool waitUntilHeld(int boundMs);
    // Lets the worker go on.
    void release();
    // Lets it go on, to be held again at the next such call (counted from now).
    void release(const HoldAt& next);
    // True while the worker stands held and has not been let go.
    bool stillHeld() const;
    // The exit code, or -1 when the program did not end within the bound (it is killed).
    int waitForExit(int boundMs);
    DWORD processId() const { return processId_.load(); }
    // What the program met under the debugger besides the traps' own stops: exceptions,
    // a stop at a trap already taken away, its end with the exit code. For the message of
    // a test that found the program ended where it should not have.
    std::string events();
    // The calls refused so far.
    int refusedCalls() const { return refused_.load(); }

private:
    struct Watch {
        std::string function;
        std::wstring ending;
        int argument = 0;
        int numberArgument = -1;
        uint32_t number = 0;
        int count = 1;
        bool anyThread = false;
        bool mainThread = false;
        bool any() const { return ending.empty() && numberArgument < 0; }
        bool everyThread() const { return anyThread || !any(); }
    };
    struct Trap {
        uintptr_t address = 0;
        unsigned char saved = 0;
        bool passable = false;  // the trap stands on a two-byte no-op that a passing call can skip
    };
    static Watch watchOf(const HoldAt& at);
    void debug(std::wstring commandLine, std::wstring folder);
    void holdAtStart(const CREATE_THREAD_DEBUG_INFO& created, DWORD threadId);
    bool arm(const Watch& watch, Trap& trap);
    void disarm(Trap& trap);
    // At a trap: true when the thread stands at its call and is let go on past it.
    bool passes(const Trap& trap, HANDLE thread, CONTEXT& context, bool match);
    // True when the thread's call at the trap was made to return refused.
    bool refuses(HANDLE thread, CONTEXT& context);
    void atTrap(uintptr_t address, DWORD threadId);
    bool matches(const Watch& watch, const CONTEXT& context) const;

    void holdAnew();
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Watch hold_;
    int seen_ = 0;  // matching calls since the hold was armed
    std::mutex pendingLock_;
    bool pending_ = false;  // a new hold waits for the debugger's thread
    Watch next_;
    bool byName_ = false;
    Watch releasedBy_;
    bool releasedByCall_ = false;
    Trap holdTrap_;
    Trap releaseTrap_;
    // Every address a trap has stood at: a thread that ran into one at the same moment as
    // the thread whose stop took it away reports its stop only afterwards.
    std::set<uintptr_t> trapsTaken_;
    uintptr_t imageBase_ = 0;
    uintptr_t imageEnd_ = 0;
    HANDLE process_ = nullptr;
    DWORD mainThreadId_ = 0;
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
    bool refusing_ = false;
    RefuseAt refusal_{};
    DWORD refusedSince_ = 0;
    bool refusalBegun_ = false;
    std::atomic<int> refused_{0};
    std::mutex eventsLock_;
    std::string events_;
    std::thread debugger_;
};

}  // namespace faults
