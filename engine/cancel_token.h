#pragma once
// A request to stop the running work, and who took it. Any thread may ask (the dialog's
// cancel, a close, the session's end); the work takes the request only at a point where
// everything it did can still be taken back, so a request that comes too late stays
// Requested and the work ends as it would have.
#include <atomic>
#include <cstdint>

enum class CancelState : int32_t {
    None,           // nothing asked since the work began
    Requested,      // asked, not yet taken
    Taken,          // the copier stopped its copy there, or the update or uninstall stopped before its point of no return
    WorkerStopped,  // the install's copy worker saw the copier's Taken and ran no further
};

class CancelToken {
public:
    // A new run: a request of the last one must not stop it. Cleared before the work
    // counts as busy, so a request made the moment it is must not be wiped out.
    void clear() { state_ = CancelState::None; }
    // Asks for a stop; a request already made or taken stays as it is.
    bool request() { return move(CancelState::None, CancelState::Requested); }
    // The work takes a pending request where it can still stop.
    bool take() { return move(CancelState::Requested, CancelState::Taken); }
    // The install's worker, after the copier has taken the request, stops going on.
    bool stopWorker() { return move(CancelState::Taken, CancelState::WorkerStopped); }
    // Asked, whether or not the work has taken it.
    bool asked() const { return state_.load() != CancelState::None; }
    CancelState state() const { return state_.load(); }

private:
    bool move(CancelState from, CancelState to) { return state_.compare_exchange_strong(from, to); }
    std::atomic<CancelState> state_{CancelState::None};
};
