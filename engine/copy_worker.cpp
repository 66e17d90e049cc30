// The install's copy phase: its copy runs on the engine's worker (worker.cpp) while the
// caller's thread pumps messages and keeps the progress bar and the status lines fresh.
#include "engine/setup_engine.h"

#include "engine/folders.h"
#include "engine/install_journal.h"
#include "engine/operation_observer.h"
#include "engine/run_log.h"
#include "engine/status_line.h"
#include "engine/text_format.h"

namespace {

constexpr uint32_t kProgressRange = 1000;

// Copies one selected entry. False when its source is there but the file could not be
// put in place: the install must not go on without it.
bool copyEntry(SetupEngine& engine, const char* name) {
    char destination[kTextCapacity];
    char source[kTextCapacity];
    if (!formatText(destination, sizeof destination, "%s\\%s", engine.installDir, name) ||
        !formatText(source, sizeof source, "%s\\%s", engine.sourceDir, name)) {
        // A path that does not fit would name some other file: this one cannot be placed.
        return false;
    }
    currentFile.set(name);
    // A medium need not carry every listed name: a file it lacks stays as it is, and the
    // log names it, so that a copy from a source holding part of the game shows.
    if (!isFile(source)) {
        logCopyResult(destination, CopyResult::NoSource);
        return true;
    }
    if (hasSubfolder(name)) createSubfolders(engine.installDir, name);
    // The old file stays aside until the install ends, so that a failed run can put it back.
    if (!engine.installJournal->keepAside(destination)) return false;
    CopyResult result = engine.copyFile(destination, source);
    engine.installJournal->finishCopy(result == CopyResult::Copied);
    logCopyResult(destination, result);
    // A source that went unreadable is passed over too; a cancelled copy is the cancel's business.
    return result != CopyResult::Failed;
}

}  // namespace

DWORD WINAPI copyWorker(void* parameter) {
    SetupEngine& engine = *static_cast<SetupEngine*>(parameter);
    const int32_t end = engine.endIndex;
    int32_t position = engine.firstIndex;
    engine.busy = 1;
    resetElapsedClock();

    for (; engine.mainFiles && engine.mainFiles[position][0]; ++position) {
        if (position == end) break;
        // Tested at every position, selected or not: the copier has stopped a copy.
        if (engine.cancel.stopWorker()) break;
        if (!engine.isSelected(position)) continue;
        if (!copyEntry(engine, engine.mainFiles[position])) {
            engine.copyFailed = 1;
            break;
        }
    }
    engine.busy = 0;
    return 0;
}

bool SetupEngine::copySelectedFiles() {
    uint32_t total = selectedBytes();
    initProgress(kProgressRange);

    // The old request goes before busy tells the dialog that an abort is possible: a
    // request made the moment busy is 1 must not be wiped out.
    cancel.clear();
    copyFailed = 0;
    bytesCopied = 0;
    bytesPerUnit = total / kProgressRange;
    progressReached = 0;
    progressShown = 0;

    // The worker starts the clock again when it runs; until then the pump must not go on
    // counting from the last run's start.
    resetElapsedClock();
    if (!startWorker(copyWorker, this)) return false;
    pumpUntilWorkerEnds(
        [](void* engine) {
            statusTick();
            static_cast<SetupEngine*>(engine)->updateProgress();
        },
        this);
    return !cancel.asked() && copyFailed.load() == 0;
}

// The bar moves only when the unit changes, and never past its range: at the end of a
// good run it shows full. A total below one byte per unit leaves it empty. It moves in
// one report however far it goes: the dialog's bar lives on the dialog's thread, and a
// message for each unit passed would hold the pump, its spinner and its clock for seconds.
void SetupEngine::updateProgress() {
    if (bytesPerUnit == 0) return;
    uint32_t reached = bytesCopied.load() / bytesPerUnit;
    if (reached > kProgressRange) reached = kProgressRange;
    progressReached = static_cast<int32_t>(reached);
    if (progressReached == progressShown) return;
    frontEnd().progressAt(progressReached);
    progressShown = progressReached;
}

void SetupEngine::initProgress(uint16_t range) { frontEnd().progressRange(range); }

void SetupEngine::showStatus(const char* text) { frontEnd().statusLine(0, text); }

void SetupEngine::showStatus(Message id) {
    char text[kStatusTextCapacity];
    if (frontEnd().word(PlayerMessage(id, {}), text, sizeof text)) showStatus(text);
}
uint32_t SetupEngine::selectedBytes() {
    uint32_t total = 0;
    if (!mainFiles) return 0;
    for (int32_t position = firstIndex; mainFiles[position][0] && position != endIndex; ++position) {
        if (!isSelected(position)) continue;
        char path[kTextCapacity];
        if (!formatText(path, sizeof path, "%s\\%s", sourceDir, mainFiles[position])) continue;
        total += fileSize(path);
    }
    return total;
}

