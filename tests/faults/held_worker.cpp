/*
 * Runs a program under a debugger thread and freezes its worker, the first new thread that starts
 * inside the program's own image, at its start or at a named function. The loop in debug starts
 * the program and handles its events; holdAtStart picks the worker and suspends it or plants a
 * breakpoint, which holdAtBreakpoint takes out again when it is hit. The caller's thread learns of
 * this through the events held_ and ended_.
 */
#include "faults/held_worker.h"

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

}  // namespace

// The function name is kept as a pointer and read later on the debugger thread, so it must stay
// valid until then. Both events are manual-reset and stay set, so they can be tested repeatedly.
HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function)
    : function_(function),
      held_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      ended_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    std::wstring line = L"\"" + wide(exe) + L"\" " + wide(arguments);
    std::wstring folder = wide(exe.substr(0, exe.rfind('\\')));
    // Debug events go to the thread that started the program.
    debugger_ = std::thread([this, line, folder] { debug(line, folder); });
}

HeldWorkerRun::~HeldWorkerRun() {
    if (WaitForSingleObject(ended_, 0) != WAIT_OBJECT_0) {
        release();
        if (process_) TerminateProcess(process_, 1);
    }
    // A killed program still reports its exit to the loop in debug, which ends the thread. The
    // events are closed only after that, because the thread's last act is to set ended_.
    debugger_.join();
    CloseHandle(held_);
    CloseHandle(ended_);
}

void HeldWorkerRun::debug(std::wstring line, std::wstring folder) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, folder.c_str(),
                        &startup, &info)) {
        // A failed start counts as an end, so that waits return at once.
        SetEvent(ended_);
        return;
    }
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    CloseHandle(info.hThread);
    for (;;) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, INFINITE)) break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                imageBase_ = reinterpret_cast<uintptr_t>(event.u.CreateProcessInfo.lpBaseOfImage);
                imageEnd_ = imageEnd(process_, imageBase_);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case CREATE_THREAD_DEBUG_EVENT:
                holdAtStart(event.u.CreateThread, event.dwThreadId);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The system raises a breakpoint of its own while a debugged program loads, so
                // those at other addresses are simply continued. Other exceptions go back to the
                // program's own handlers.
                if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    if (reinterpret_cast<uintptr_t>(event.u.Exception.ExceptionRecord.ExceptionAddress) == breakpoint_) {
                        holdAtBreakpoint(event.dwThreadId);
                    }
                } else {
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            default:
                break;
        }
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            exitCode_ = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            break;
        }
        // The whole program stands still until this call, so the handlers above can patch code and
        // suspend threads before anything runs on.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    SetEvent(ended_);
}

void HeldWorkerRun::holdAtStart(const CREATE_THREAD_DEBUG_INFO& created, DWORD threadId) {
    // Only a thread the program itself makes starts in its own image; Wine's helpers do not.
    uintptr_t start = reinterpret_cast<uintptr_t>(created.lpStartAddress);
    if (worker_ || start < imageBase_ || start >= imageEnd_) return;
    worker_ = created.hThread;
    workerId_ = threadId;
    SuspendThread(worker_);
    if (!function_) {
        SetEvent(held_);
        return;
    }
    // The system libraries lie at the same addresses in every process of the prefix.
    uintptr_t address = reinterpret_cast<uintptr_t>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), function_)));
    unsigned char trap = 0xCC;
    SIZE_T done = 0;
    // The byte must equal this process's own copy, which checks the shared address. If any step
    // fails the worker runs on, held_ stays unset and waitUntilHeld gives false.
    if (!address ||
        !ReadProcessMemory(process_, reinterpret_cast<void*>(address), &savedByte_, 1, &done) ||
        savedByte_ != *reinterpret_cast<unsigned char*>(address) ||
        !WriteProcessMemory(process_, reinterpret_cast<void*>(address), &trap, 1, &done)) {
        ResumeThread(worker_);
        return;
    }
    FlushInstructionCache(process_, reinterpret_cast<void*>(address), 1);
    breakpoint_ = address;
    ResumeThread(worker_);
}

bool HeldWorkerRun::holdAtBreakpoint(DWORD threadId) {
    if (!breakpoint_) return false;
    HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_SUSPEND_RESUME, FALSE, threadId);
    if (!thread) return false;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    // The trap has run: the thread stands at it or just past it.
    bool ours = GetThreadContext(thread, &context) && (context.Eip == breakpoint_ || context.Eip == breakpoint_ + 1);
    if (ours) {
        // The function runs as it would have once the worker goes on.
        SIZE_T done = 0;
        WriteProcessMemory(process_, reinterpret_cast<void*>(breakpoint_), &savedByte_, 1, &done);
        FlushInstructionCache(process_, reinterpret_cast<void*>(breakpoint_), 1);
        // The one-byte trap can leave Eip just past the entry, 0x1001 for a function at 0x1000;
        // setting it back runs the restored instruction from its first byte.
        context.Eip = breakpoint_;
        SetThreadContext(thread, &context);
        breakpoint_ = 0;
        // The trap serves once, for whichever thread hits it first; held_ is set only when that is
        // the worker.
        if (threadId == workerId_) {
            SuspendThread(worker_);
            SetEvent(held_);
        }
    }
    CloseHandle(thread);
    return ours;
}

bool HeldWorkerRun::waitUntilHeld(int boundMs) {
    HANDLE either[] = {held_, ended_};
    // When both events are set the lower index wins, so a worker that was held gives true even if
    // the program has since ended.
    return WaitForMultipleObjects(2, either, FALSE, boundMs) == WAIT_OBJECT_0;
}

void HeldWorkerRun::release() {
    // Does nothing until the worker is held. The exchange lets only one call resume it, so the
    // destructor can call this again after a test has.
    if (worker_ && WaitForSingleObject(held_, 0) == WAIT_OBJECT_0 && !releasedOnce_.exchange(true)) {
        ResumeThread(worker_);
    }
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
