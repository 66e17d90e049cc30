#include "faults/held_worker.h"

#include <cstdint>
#include <cwchar>
#include <set>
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
        return base;
    }
    return base + nt.OptionalHeader.SizeOfImage;
}

}  // namespace

HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const HoldAt& at)
    : HeldWorkerRun(exe, arguments, at.function, at.ending ? at.ending : L"", at.argument, at.numberArgument,
                    at.number) {}

HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function)
    : HeldWorkerRun(exe, arguments, function, L"", 0, -1, 0) {}

HeldWorkerRun::HeldWorkerRun(const std::string& exe, const std::string& arguments, const char* function,
                             const std::wstring& ending, int argument, int numberArgument, uint32_t number)
    : function_(function),
      ending_(ending),
      argument_(argument),
      numberArgument_(numberArgument),
      number_(number),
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
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    SetEvent(ended_);
}

void HeldWorkerRun::holdAtStart(const CREATE_THREAD_DEBUG_INFO& created, DWORD threadId) {
    // Only a thread the program itself makes starts in its own image; Wine's helpers do not.
    uintptr_t start = reinterpret_cast<uintptr_t>(created.lpStartAddress);
    if (start < imageBase_ || start >= imageEnd_) return;
    ownThreads_.insert(threadId);
    if (worker_) return;
    worker_ = created.hThread;
    workerId_ = threadId;
    SuspendThread(worker_);
    if (!function_) {
        heldThread_ = worker_;
        SetEvent(held_);
        return;
    }
    // The system libraries lie at the same addresses in every process of the prefix.
    uintptr_t address = reinterpret_cast<uintptr_t>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), function_)));
    unsigned char trap = 0xCC;
    SIZE_T done = 0;
    if (!address ||
        !ReadProcessMemory(process_, reinterpret_cast<void*>(address), &savedByte_, 1, &done) ||
        savedByte_ != *reinterpret_cast<unsigned char*>(address) ||
        !WriteProcessMemory(process_, reinterpret_cast<void*>(address), &trap, 1, &done)) {
        ResumeThread(worker_);
        return;
    }
    FlushInstructionCache(process_, reinterpret_cast<void*>(address), 1);
    // Wine opens its exported functions with "mov edi, edi", which the trap replaces: a
    // call that is not the one waited for goes on past those two bytes, the trap kept.
    const unsigned char* code = reinterpret_cast<unsigned char*>(address);
    passable_ = savedByte_ == 0x8B && code[1] == 0xFF;
    if (!ending_.empty() && !passable_) {
        // No call could be let past: the hold could only come at the wrong call.
        WriteProcessMemory(process_, reinterpret_cast<void*>(address), &savedByte_, 1, &done);
        FlushInstructionCache(process_, reinterpret_cast<void*>(address), 1);
        ResumeThread(worker_);
        return;
    }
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
    // Without a name the program's first thread is watched; with one, every thread the
    // program made (a worker may hand the copy to a thread of its own).
    const bool watched = ending_.empty() ? threadId == workerId_ : ownThreads_.count(threadId) > 0;
    if (ours && passable_ && !(watched && argumentMatches(context))) {
        // Another thread's call, or a watched one's on another name: on past the no-op.
        context.Eip = breakpoint_ + 2;
        SetThreadContext(thread, &context);
    } else if (ours) {
        // The function runs as it would have once the worker goes on.
        SIZE_T done = 0;
        WriteProcessMemory(process_, reinterpret_cast<void*>(breakpoint_), &savedByte_, 1, &done);
        FlushInstructionCache(process_, reinterpret_cast<void*>(breakpoint_), 1);
        context.Eip = breakpoint_;
        SetThreadContext(thread, &context);
        breakpoint_ = 0;
        if (watched) {
            SuspendThread(thread);
            heldThread_ = thread;
            ownsHeldThread_ = true;
            SetEvent(held_);
            return true;
        }
    }
    CloseHandle(thread);
    return ours;
}

bool HeldWorkerRun::argumentMatches(const CONTEXT& context) const {
    if (ending_.empty()) return true;
    // At the function's first byte: the return address on top of the stack, the
    // arguments above it.
    uint32_t pointer = 0;
    SIZE_T done = 0;
    if (numberArgument_ >= 0) {
        uint32_t number = 0;
        if (!ReadProcessMemory(process_, reinterpret_cast<void*>(context.Esp + 4 + 4 * numberArgument_), &number,
                               sizeof number, &done) ||
            number != number_) {
            return false;
        }
    }
    if (!ReadProcessMemory(process_, reinterpret_cast<void*>(context.Esp + 4 + 4 * argument_), &pointer, sizeof pointer,
                           &done) ||
        !pointer) {
        return false;
    }
    std::wstring text;
    wchar_t part[64];
    for (uintptr_t at = pointer; text.size() < 4096; at += sizeof part) {
        // A read that crosses into an unmapped page fails whole: the rest one character at a time.
        if (!ReadProcessMemory(process_, reinterpret_cast<void*>(at), part, sizeof part, &done)) {
            wchar_t one = 0;
            while (ReadProcessMemory(process_, reinterpret_cast<void*>(at), &one, sizeof one, &done) && one) {
                text += one;
                at += sizeof one;
            }
            break;
        }
        size_t length = 0;
        while (length < 64 && part[length]) ++length;
        text.append(part, length);
        if (length < 64) break;
    }
    return text.size() >= ending_.size() &&
           _wcsicmp(text.c_str() + text.size() - ending_.size(), ending_.c_str()) == 0;
}

bool HeldWorkerRun::waitUntilHeld(int boundMs) {
    HANDLE either[] = {held_, ended_};
    return WaitForMultipleObjects(2, either, FALSE, boundMs) == WAIT_OBJECT_0;
}

void HeldWorkerRun::release() {
    if (heldThread_ && WaitForSingleObject(held_, 0) == WAIT_OBJECT_0 && !releasedOnce_.exchange(true)) {
        ResumeThread(heldThread_);
    }
}

int HeldWorkerRun::waitForExit(int boundMs) {
    if (WaitForSingleObject(ended_, boundMs) != WAIT_OBJECT_0) {
        if (process_) TerminateProcess(process_, 1);
        return -1;
    }
    return static_cast<int>(exitCode_.load());
}

}  // namespace faults
