#pragma once
// The install's status display: status line 0 (the file being copied with a spinner,
// and the install's step messages) and status line 1 (the elapsed time), reported to the
// front end, which draws them, and the process-wide state behind them.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr size_t kStatusTextCapacity = 1024;
constexpr uint32_t kSpinnerStepMilliseconds = 250;  // the spinner turns once per this time

// The name that the copy worker is copying, handed between the worker and the pump
// whole: a reader never sees a name half rewritten.
class CurrentFile {
public:
    void set(const char* name);
    // Copies the name into out; false when no name has been set yet (or it does not fit).
    bool read(char* out, size_t capacity) const;

private:
    mutable std::mutex lock_;
    char name_[kStatusTextCapacity] = {};
};
extern CurrentFile currentFile;

// The spinner starts again from its first turn, shown at the next tick.
void resetSpinner();

// Milliseconds, timeGetTime by default. Tests put a clock of their own here.
using MillisecondClock = DWORD(WINAPI*)();
void setMillisecondClock(MillisecondClock clock);

// The elapsed clock starts again from zero. The worker resets it when it starts while
// the pump reads it, so the clock's fields share one lock.
void resetElapsedClock();

// One wake of the pump: turns the spinner on line 0 once per kSpinnerStepMilliseconds
// and counts the elapsed seconds on line 1.
void statusTick();
