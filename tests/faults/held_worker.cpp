#include "faults/held_worker.h"

#include <winternl.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace faults {

namespace {

std::wstring wide(const std::string& text) {
    int length = MultiByteToWideChar(932, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(932, 0, text.c_str(), -1, &out[0], length);
    out.resize(out.size() - 1);
    return out;
}

// The extent of the program's own image, from its PE header in the debuggee.
uintptr_t imageEnd(HANDLE process, uintptr_t base) {
    IMAGE_DOS_HEADER dos = {};
    IMAGE_NT_HEADERS32 nt = {};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(base), &dos, sizeof dos, &read) ||
        !ReadProcessMemory(process, reinterpret_cast<void*>(base + dos.e_lfanew), &nt, sizeof nt, &read)) {
        // An empty range makes holdAtStart take no thread for the worker.
        return base;
    }
    return base + nt.OptionalHeader.SizeOfImage;
}

// A wide string in the debuggee, up to its end or 4096 characters.
std::wstring remoteText(HANDLE process, uintptr_t at) {
    std::wstring text;
    wchar_t part[64];
    SIZE_T done = 0;
    while (text.size() < 4096) {
        // A read that crosses into an unmapped page fails whole: the rest one character at a time.
        if (!ReadProcessMemory(process, reinterpret_cast<void*>(at), part, sizeof part, &done)) {
            wchar_t one = 0;
            while (ReadProcessMemory(process, reinterpret_cast<void*>(at), &one, sizeof one, &done) && one) {
                text += one;
                at += sizeof one;
            }
            break;
        }
        size_t length = 0;
        while (length < 64 && part[length]) ++length;
        text.append(part, length);
        if (length < 64) break;
        at += sizeof part;
    }
    return text;
}

}  // namespace

HeldWorkerRun::Watch HeldWorkerRun::watchOf(const HoldAt& at) {
    Watch watch;
    watch.function = at.function ? at.function : "";
    watch.ending = at.ending ? at.ending : L"";
    watch.argument = at.argument;
    watch.numberArgument = at.numberArgument;
    watch.number = at.number;
    watch.count = at.count;
    watch.anyThread = at.anyThread;
    watch.mainThread = at.mainThread;
    return watch;
}

HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function)
    : HeldWorkerRun(exe, arguments, HoldAt{function, 0, nullptr}) {}

HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const HoldAt& at,
                             const HoldAt* releasedBy)
    : hold_(watchOf(at)),
      byName_(hold_.everyThread()),
      releasedBy_(releasedBy ? watchOf(*releasedBy) : Watch{}),
      releasedByCall_(releasedBy != nullptr),
      held_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      ended_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    std::wstring line = L"\"" + wide(exe) + L"\" " + wide(arguments);
    std::wstring folder = wide(exe.substr(0, exe.rfind('\\')));
    // Debug events go to the thread that started the program.
    debugger_ = std::thread([this, line, folder] { debug(line, folder); });
}

HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const RefuseAt& refusal)
    : hold_(watchOf(refusal.at)),
      byName_(hold_.everyThread()),
      refusing_(true),
      refusal_(refusal),
      held_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      ended_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    std::wstring line = L"\"" + wide(exe) + L"\" " + wide(arguments);
    std::wstring folder = wide(exe.substr(0, exe.rfind('\\')));
    debugger_ = std::thread([this, line, folder] { debug(line, folder); });
}

HeldWorkerRun::~HeldWorkerRun() {
    if (WaitForSingleObject(ended_, 0) != WAIT_OBJECT_0) {
        release();
        if (process_) TerminateProcess(process_, 1);
    }
    debugger_.join();
    if (ownsHeldThread_) CloseHandle(heldThread_);
    CloseHandle(held_);
    CloseHandle(ended_);
}

void HeldWorkerRun::debug(std::wstring line, std::wstring folder) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, folder.c_str(),
                        &startup, &info)) {
        SetEvent(ended_);
        return;
    }
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    CloseHandle(info.hThread);
    for (;;) {
        DEBUG_EVENT event = {};
        // A new hold is armed here, on the thread that handles the traps.
        if (!WaitForDebugEvent(&event, 20)) {
            if (GetLastError() != ERROR_SEM_TIMEOUT) break;
            holdAnew();
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                imageBase_ = reinterpret_cast<uintptr_t>(event.u.CreateProcessInfo.lpBaseOfImage);
                imageEnd_ = imageEnd(process_, imageBase_);
                mainThreadId_ = event.dwThreadId;
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                // The main thread runs from the start: its hold is armed once its library is there.
                if (hold_.mainThread && !holdTrap_.address) arm(hold_, holdTrap_);
                break;
            case CREATE_THREAD_DEBUG_EVENT:
                holdAtStart(event.u.CreateThread, event.dwThreadId);
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    atTrap(reinterpret_cast<uintptr_t>(event.u.Exception.ExceptionRecord.ExceptionAddress),
                           event.dwThreadId);
                } else {
                    note("exception %08lX at %p in thread %lu (%s chance)",
                         event.u.Exception.ExceptionRecord.ExceptionCode,
                         event.u.Exception.ExceptionRecord.ExceptionAddress, event.dwThreadId,
                         event.u.Exception.dwFirstChance ? "first" : "second");
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            default:
                break;
        }
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            exitCode_ = event.u.ExitProcess.dwExitCode;
            note("ended with exit code %08lX", event.u.ExitProcess.dwExitCode);
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    SetEvent(ended_);
}

bool HeldWorkerRun::arm(const Watch& watch, Trap& trap) {
    // The system libraries lie at the same addresses in every process of the prefix.
    uintptr_t address = reinterpret_cast<uintptr_t>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), watch.function.c_str())));
    if (!address && watch.mainThread) {
        address = reinterpret_cast<uintptr_t>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), watch.function.c_str())));
    }
    const unsigned char* code = reinterpret_cast<unsigned char*>(address);
    unsigned char saved = 0;
    unsigned char trapByte = 0xCC;
    SIZE_T done = 0;
    if (!address || !ReadProcessMemory(process_, reinterpret_cast<void*>(address), &saved, 1, &done) ||
        saved != code[0]) {
        return false;
    }
    // Wine opens its exported functions with "mov edi, edi", which the trap replaces: a
    // call that is not the one waited for goes on past those two bytes, the trap kept.
    const bool passable = saved == 0x8B && code[1] == 0xFF;
    // Without that, a watch for one call among others could only stop at the wrong one.
    if (!watch.any() && !passable) return false;
    if (!WriteProcessMemory(process_, reinterpret_cast<void*>(address), &trapByte, 1, &done)) return false;
    FlushInstructionCache(process_, reinterpret_cast<void*>(address), 1);
    trap.address = address;
    trap.saved = saved;
    trap.passable = passable;
    return true;
}

void HeldWorkerRun::disarm(Trap& trap) {
    SIZE_T done = 0;
    WriteProcessMemory(process_, reinterpret_cast<void*>(trap.address), &trap.saved, 1, &done);
    FlushInstructionCache(process_, reinterpret_cast<void*>(trap.address), 1);
    trapsTaken_.insert(trap.address);
    trap.address = 0;
}

void HeldWorkerRun::holdAtStart(const CREATE_THREAD_DEBUG_INFO& created, DWORD threadId) {
    // Only a thread the program itself makes starts in its own image; Wine's helpers do not.
    uintptr_t start = reinterpret_cast<uintptr_t>(created.lpStartAddress);
    if (start < imageBase_ || start >= imageEnd_) return;
    ownThreads_.insert(threadId);
    if (worker_) return;
    worker_ = created.hThread;
    workerId_ = threadId;
    if (hold_.mainThread) return;
    if (hold_.function.empty()) {
        SuspendThread(worker_);
        heldThread_ = worker_;
        if (releasedByCall_ && !arm(releasedBy_, releaseTrap_)) releaseTrap_.address = 0;
        SetEvent(held_);
        return;
    }
    arm(hold_, holdTrap_);
}

bool HeldWorkerRun::passes(const Trap& trap, HANDLE thread, CONTEXT& context, bool match) {
    if (!trap.passable || match) return false;
    context.Eip = trap.address + 2;
    SetThreadContext(thread, &context);
    return true;
}

bool HeldWorkerRun::refuses(HANDLE thread, CONTEXT& context) {
    // Only a trap kept in place refuses every call of its time, not only the first.
    if (!holdTrap_.passable) return false;
    uint32_t returnAddress = 0;
    SIZE_T done = 0;
    if (!ReadProcessMemory(process_, reinterpret_cast<void*>(context.Esp), &returnAddress, sizeof returnAddress,
                           &done)) {
        return false;
    }
    // The thread's last error lives in its thread block, which the system names for a handle.
    struct BasicInformation {
        LONG exitStatus;
        void* threadBlock;
        void* clientId[2];
        ULONG_PTR affinity;
        LONG priority;
        LONG basePriority;
    } basic = {};
    ULONG length = 0;
    using QueryCall = LONG(NTAPI*)(HANDLE, THREADINFOCLASS, void*, ULONG, ULONG*);
    static const QueryCall query = reinterpret_cast<QueryCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    if (!query || query(thread, static_cast<THREADINFOCLASS>(0), &basic, sizeof basic, &length) != 0 ||
        !basic.threadBlock) {
        return false;
    }
    constexpr uintptr_t kLastErrorOffset = 0x34;
    const DWORD error = refusal_.error;
    if (!WriteProcessMemory(process_, static_cast<char*>(basic.threadBlock) + kLastErrorOffset, &error, sizeof error,
                            &done)) {
        return false;
    }
    context.Eax = refusal_.result;
    context.Esp += 4 + refusal_.argumentBytes;
    context.Eip = returnAddress;
    if (!SetThreadContext(thread, &context)) return false;
    ++refused_;
    return true;
}

void HeldWorkerRun::atTrap(uintptr_t address, DWORD threadId) {
    Trap* trap = address && address == holdTrap_.address      ? &holdTrap_
                 : address && address == releaseTrap_.address ? &releaseTrap_
                                                              : nullptr;
    if (!trap && !trapsTaken_.count(address)) return;  // the program's own breakpoint: it goes on past it
    HANDLE thread = OpenThread(
        THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (!thread) return;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!trap) {
        // Its stop was reported behind the one that took the trap away: the thread stands
        // one byte into the function's first instruction, and goes on from that
        // instruction, now whole again.
        if (GetThreadContext(thread, &context) && context.Eip == address + 1) {
            context.Eip = address;
            SetThreadContext(thread, &context);
            note("thread %lu stopped at a trap already taken away at %p", threadId, reinterpret_cast<void*>(address));
        }
        CloseHandle(thread);
        return;
    }
    // The trap has run: the thread stands at it or just past it.
    if (!GetThreadContext(thread, &context) || (context.Eip != address && context.Eip != address + 1)) {
        CloseHandle(thread);
        return;
    }
    const bool holding = trap == &holdTrap_;
    // Without a name the worker is watched; with one, every thread the program made (a
    // worker may hand the copy to a thread of its own); the release, the main thread.
    const bool watched = holding ? (hold_.mainThread ? threadId == mainThreadId_
                                    : byName_        ? ownThreads_.count(threadId) > 0
                                                     : threadId == workerId_)
                                 : threadId == mainThreadId_;
    bool match = watched && matches(holding ? hold_ : releasedBy_, context);
    if (match && holding && ++seen_ < hold_.count) match = false;
    if (match && holding && refusing_) {
        if (!refusalBegun_) {
            refusalBegun_ = true;
            refusedSince_ = GetTickCount();
        }
        // Past its time the refusal is over: this call and every later one run.
        if (refusal_.forMs >= 0 && GetTickCount() - refusedSince_ >= static_cast<DWORD>(refusal_.forMs)) match = false;
    }
    if (match && holding && refusing_ && refuses(thread, context)) {
        CloseHandle(thread);
        return;
    }
    if (passes(*trap, thread, context, match)) {
        CloseHandle(thread);
        return;
    }
    // The function runs as it would have once the thread goes on.
    disarm(*trap);
    context.Eip = address;
    SetThreadContext(thread, &context);
    if (match && holding) {
        SuspendThread(thread);
        heldThread_ = thread;
        ownsHeldThread_ = true;
        if (releasedByCall_ && !arm(releasedBy_, releaseTrap_)) releaseTrap_.address = 0;
        SetEvent(held_);
        return;
    }
    if (match) release();
    CloseHandle(thread);
}

bool HeldWorkerRun::matches(const Watch& watch, const CONTEXT& context) const {
    // At the function's first byte: the return address on top of the stack, the
    // arguments above it.
    SIZE_T done = 0;
    if (watch.numberArgument >= 0) {
        uint32_t number = 0;
        if (!ReadProcessMemory(process_, reinterpret_cast<void*>(context.Esp + 4 + 4 * watch.numberArgument), &number,
                               sizeof number, &done) ||
            number != watch.number) {
            return false;
        }
    }
    if (watch.ending.empty()) return true;
    uint32_t pointer = 0;
    if (!ReadProcessMemory(process_, reinterpret_cast<void*>(context.Esp + 4 + 4 * watch.argument), &pointer,
                           sizeof pointer, &done) ||
        !pointer) {
        return false;
    }
    const std::wstring text = remoteText(process_, pointer);
    return text.size() >= watch.ending.size() &&
           _wcsicmp(text.c_str() + text.size() - watch.ending.size(), watch.ending.c_str()) == 0;
}

bool HeldWorkerRun::waitUntilHeld(int boundMs) {
    HANDLE either[] = {held_, ended_};
    // When both events are set the lower index wins, so a worker that was held gives true even if
    // the program has since ended.
    return WaitForMultipleObjects(2, either, FALSE, boundMs) == WAIT_OBJECT_0;
}

void HeldWorkerRun::release() {
    if (heldThread_ && WaitForSingleObject(held_, 0) == WAIT_OBJECT_0 && !releasedOnce_.exchange(true)) {
        ResumeThread(heldThread_);
    }
}

void HeldWorkerRun::release(const HoldAt& next) {
    if (!heldThread_ || WaitForSingleObject(held_, 0) != WAIT_OBJECT_0 || releasedOnce_.load()) return;
    std::lock_guard<std::mutex> lock(pendingLock_);
    // Not held from now until the new hold comes.
    ResetEvent(held_);
    next_ = watchOf(next);
    pending_ = true;
}

void HeldWorkerRun::holdAnew() {
    Watch next;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        if (!pending_) return;
        pending_ = false;
        next = next_;
    }
    HANDLE thread = heldThread_;
    hold_ = next;
    byName_ = hold_.everyThread();
    seen_ = 0;
    holdTrap_.address = 0;
    if (arm(hold_, holdTrap_)) {
        // The held thread stands at its call's first byte; if a new trap is there, it goes
        // on past the no-op the trap took, so that its own call is not counted again.
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(thread, &context) && context.Eip == holdTrap_.address) {
            context.Eip += 2;
            SetThreadContext(thread, &context);
        }
    }
    heldThread_ = nullptr;
    ResumeThread(thread);
    if (ownsHeldThread_) CloseHandle(thread);
    ownsHeldThread_ = false;
}

void HeldWorkerRun::note(const char* format, ...) {
    va_list list, again;
    va_start(list, format);
    va_copy(again, list);
    const int length = std::vsnprintf(nullptr, 0, format, list);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    va_end(list);
    std::lock_guard<std::mutex> lock(eventsLock_);
    // The first events tell what went wrong; a program that goes on raising them is cut off.
    if (events_.size() > 4096) return;
    events_ += line + "\n";
}

std::string HeldWorkerRun::events() {
    std::lock_guard<std::mutex> lock(eventsLock_);
    return events_;
}

bool HeldWorkerRun::stillHeld() const {
    return WaitForSingleObject(held_, 0) == WAIT_OBJECT_0 && !releasedOnce_.load();
}

// A held worker must be released first if the program waits for it before ending. exitCode_ is
// stored before ended_ is set, so it is final once the wait succeeds; 0xC0000005 comes back as
// -1073741819.
int HeldWorkerRun::waitForExit(int boundMs) {
    if (WaitForSingleObject(ended_, boundMs) != WAIT_OBJECT_0) {
        if (process_) TerminateProcess(process_, 1);
        return -1;
    }
    return static_cast<int>(exitCode_.load());
}

}  // namespace faults
