#include "engine/status_line.h"

#include <mmsystem.h>

#include "engine/late_bound.h"
#include "engine/operation_observer.h"
#include "engine/text_format.h"

CurrentFile currentFile;

namespace {

struct StatusClock {
    uint32_t clockBase = 0;
    int32_t elapsedHours = 0;
    int32_t elapsedMinutes = 0;
    int32_t elapsedSeconds = 0;
};

std::mutex clockLock;
StatusClock clockState;
MillisecondClock millisecondClock = late::timeGetTime;

// How often the spinner has turned since its reset, and when it last did; the pump's
// thread alone.
uint32_t spinnerTurns = 0;
bool spinnerShown = false;
uint32_t spinnerTurnedAt = 0;

uint32_t now() {
    std::lock_guard<std::mutex> guard(clockLock);
    return millisecondClock();
}

// Counts the seconds that have passed on the clock. The base moves by exactly one
// second per count, never to "now", so the clock does not drift; a lagging clock
// catches up by one second per tick. False when no new second was counted.
bool countSecond(char* text, size_t capacity) {
    std::lock_guard<std::mutex> guard(clockLock);
    uint32_t now = millisecondClock();
    // Unsigned difference: correct across the counter's wrap after 49.7 days.
    if (now - clockState.clockBase <= 1000) return false;
    clockState.clockBase += 1000;
    if (++clockState.elapsedSeconds > 59) {
        clockState.elapsedSeconds = 0;
        if (++clockState.elapsedMinutes > 59) {
            clockState.elapsedMinutes = 0;
            ++clockState.elapsedHours;
        }
    }
    return formatText(text, capacity, "%d:%02d:%02d", clockState.elapsedHours,
                      clockState.elapsedMinutes, clockState.elapsedSeconds);
}

}  // namespace

void CurrentFile::set(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    copyText(name_, sizeof name_, name);
}

bool CurrentFile::read(char* out, size_t capacity) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!name_[0]) return false;
    return copyText(out, capacity, name_);
}

void setMillisecondClock(MillisecondClock clock) {
    std::lock_guard<std::mutex> guard(clockLock);
    millisecondClock = clock ? clock : late::timeGetTime;
}

void resetElapsedClock() {
    std::lock_guard<std::mutex> guard(clockLock);
    clockState.clockBase = millisecondClock();
    clockState.elapsedHours = clockState.elapsedMinutes = clockState.elapsedSeconds = 0;
}

void statusTick() {
    char name[kStatusTextCapacity];
    // Before the first copy of the process there is nothing to show, and nothing counts.
    if (!currentFile.read(name, sizeof name)) return;

    const uint32_t at = now();
    // Unsigned difference: correct across the counter's wrap.
    if (!spinnerShown || at - spinnerTurnedAt >= kSpinnerStepMilliseconds) {
        frontEnd().copying(name, spinnerTurns++);
        spinnerShown = true;
        spinnerTurnedAt = at;
    }

    char elapsed[kStatusTextCapacity];
    if (countSecond(elapsed, sizeof elapsed)) frontEnd().statusLine(1, elapsed);
}

void resetSpinner() {
    spinnerTurns = 0;
    spinnerShown = false;
}
