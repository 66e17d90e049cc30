// The pump sleeps until a message, the worker's end or the next tick: nothing spins. A
// request to stop the work goes to the engine's CancelToken (cancel_token.h).
#include "engine/worker.h"

namespace {

constexpr DWORD kPumpTickMilliseconds = 50;

}  // namespace

bool Worker::startWorker(LPTHREAD_START_ROUTINE work, void* parameter) {
    joinWorker();
    busy = 1;  // before the thread exists: the first look at it may come before it runs
    DWORD threadId = 0;
    workerThread.reset(CreateThread(nullptr, 0, work, parameter, 0, &threadId));
    if (!workerThread) {
        workerThreadId = 0;
        busy = 0;
        return false;
    }
    workerThreadId = threadId;
    return true;
}

void Worker::pumpUntilWorkerEnds(void (*tick)(void* context), void* context) {
    HANDLE worker = workerThread.get();
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        if (tick) tick(context);
        // Asleep until a message comes, the worker ends, or the next tick is due.
        DWORD woke = MsgWaitForMultipleObjects(1, &worker, FALSE, kPumpTickMilliseconds, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (tick) tick(context);
    joinWorker();
    // A quit that came while the worker ran is for the loop that follows.
    if (quit) PostQuitMessage(quitCode);
}

bool Worker::joinWorker(DWORD boundMs) {
    if (!workerThread) return true;
    // A worker holding the old files back for a window that will never say so goes on.
    openGate();
    if (WaitForSingleObject(workerThread.get(), boundMs) == WAIT_TIMEOUT) return false;
    workerThread.reset();
    return true;
}

void Worker::armGate(bool armed) { gate_.reset(armed ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr); }

void Worker::waitAtGate() {
    if (gate_) WaitForSingleObject(gate_.get(), INFINITE);
}

void Worker::openGate() {
    if (gate_) SetEvent(gate_.get());
}
