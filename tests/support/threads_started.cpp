// googletest gives each thread that first touches its per-thread state (a SCOPED_TRACE, a
// failed check) a watcher thread, which it starts and does not wait for. A test that ends
// within milliseconds of that can end the process while the watcher is still in its
// start, and Wine, stopping such a thread, dies in its own signal handler: the run ends
// with a segmentation fault after every test has passed. So the run does not end until
// every thread of the process has begun (the loader has called it with
// DLL_THREAD_ATTACH), or has ended.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>

#include "engine/unique_handle.h"

namespace {

constexpr int kKept = 1024;
std::atomic<DWORD> startedThreads[kKept];
std::atomic<int> startedCount{0};

void NTAPI noteThread(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    const int slot = startedCount.fetch_add(1);
    if (slot < kKept) startedThreads[slot] = GetCurrentThreadId();
}

bool started(DWORD threadId) {
    const int count = startedCount.load();
    if (count > kKept) return true;  // more than can be kept: no longer told apart
    for (int i = 0; i < count; ++i) {
        if (startedThreads[i].load() == threadId) return true;
    }
    return false;
}

// A thread of this process that exists but has not begun.
bool someThreadNotBegun() {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    const DWORD main = GetCurrentThreadId();
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != self || entry.th32ThreadID == main || started(entry.th32ThreadID)) continue;
        UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID));
        if (thread && WaitForSingleObject(thread.get(), 0) == WAIT_TIMEOUT) return true;
    }
    return false;
}

class EveryThreadBegun : public ::testing::Environment {
public:
    void TearDown() override {
        const DWORD bound = 60000;
        const DWORD start = GetTickCount();
        while (someThreadNotBegun()) {
            if (GetTickCount() - start > bound) {
                ADD_FAILURE() << "a thread of the test program did not begin within " << bound << " ms";
                return;
            }
            // Gives the thread that is starting the processor.
            SwitchToThread();
        }
    }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new EveryThreadBegun);

}  // namespace

// The loader calls these for each thread of the program as it begins.
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK velmoraNoteThread = noteThread;
