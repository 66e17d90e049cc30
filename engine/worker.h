#pragma once
// The engine's one worker thread, its cancel token and the pump beside it: the install's
// copy, the update and the silent uninstall run on it while the caller's thread keeps its
// messages flowing (worker.cpp).
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "engine/cancel_token.h"
#include "engine/unique_handle.h"

class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool isBusy() const { return busy.load() == 1; }
    // Starts work on the worker thread (after the last one has ended), handing it
    // parameter; busy is 1 from before the thread exists until the work ends.
    bool startWorker(LPTHREAD_START_ROUTINE work, void* parameter);
    // Dispatches the calling thread's messages until the worker ends, calling tick (when
    // given) with context at every wake and at least every 50 ms; a WM_QUIT met on the way
    // is posted again after.
    void pumpUntilWorkerEnds(void (*tick)(void* context) = nullptr, void* context = nullptr);
    // Waits for the worker thread to end; at once when there is none. False when it still
    // runs once boundMs have passed: it is waited for again at the next join. A worker
    // waiting at its gate is let on first: no window will open it any more.
    bool joinWorker(DWORD boundMs = INFINITE);

    // A point the work may wait at until the front end lets it on (the update holds its
    // old files there until its end has been shown). Armed or not before the work starts.
    void armGate(bool armed);
    void waitAtGate();
    void openGate();

    std::atomic<int32_t> busy{0};
    uint32_t workerThreadId = 0;
    UniqueHandle workerThread;
    CancelToken cancel;

private:
    UniqueHandle gate_;
};
