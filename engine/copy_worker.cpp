// The install's copy phase: its copy runs on the engine's worker (worker.cpp) while the
// caller's thread pumps messages and keeps the progress bar and the status lines fresh.
#include "engine/install.h"

#include "engine/file_copier.h"
#include "engine/folders.h"
#include "engine/install_journal.h"
#include "engine/installation.h"
#include "engine/operation_observer.h"
#include "engine/run_log.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "engine/worker.h"

namespace {

constexpr uint32_t kProgressRange = 1000;

// Copies one selected entry. False when its source is there but the file could not be
// put in place: the install must not go on without it.
bool copyEntry(const Installation& installation, FileCopier& copier, InstallJournal& journal, const char* name) {
    char destination[kTextCapacity];
    char source[kTextCapacity];
    if (!formatText(destination, sizeof destination, "%s\\%s", installation.installDir, name) ||
        !formatText(source, sizeof source, "%s\\%s", installation.sourceDir, name)) {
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
    if (hasSubfolder(name)) createSubfolders(installation.installDir, name);
    // The old file stays aside until the install ends, so that a failed run can put it back.
    if (!journal.keepAside(destination)) return false;
    CopyResult result = copier.copyFile(destination, source);
    journal.finishCopy(result == CopyResult::Copied);
    logCopyResult(destination, result);
    if (result == CopyResult::Failed && copier.lastCopyError == ERROR_FILE_TOO_LARGE) {
        char what[kTextCapacity + 96];
        if (formatText(what, sizeof what, "%s is larger than the copier takes (at most %llu bytes)", source,
                       static_cast<unsigned long long>(kLargestCopiedFile))) {
            logFailure(what, ERROR_FILE_TOO_LARGE);
        }
    }
    // A source that went unreadable is passed over too; a cancelled copy is the cancel's business.
    return result != CopyResult::Failed;
}

}  // namespace

DWORD WINAPI Installer::onWorker(void* parameter) {
    Installer& install = *static_cast<Installer*>(parameter);
    InstallState& state = install.state;
    const NameList mainFiles = install.installation_.mainFiles;
    const int32_t end = state.endIndex;
    int32_t position = state.firstIndex;
    install.worker_.busy = 1;
    resetElapsedClock();

    for (; mainFiles && mainFiles[position][0]; ++position) {
        if (position == end) break;
        // Tested at every position, selected or not: the copier has stopped a copy.
        if (install.worker_.cancel.stopWorker()) break;
        if (!state.isSelected(position)) continue;
        if (!copyEntry(install.installation_, install.copier_, *state.installJournal, mainFiles[position])) {
            state.copyFailed = 1;
            break;
        }
    }
    install.worker_.busy = 0;
    return 0;
}

bool Installer::copySelectedFiles() {
    const uint64_t total = selectedBytes();
    initProgress(kProgressRange);

    // The old request goes before busy tells the dialog that an abort is possible: a
    // request made the moment busy is 1 must not be wiped out.
    worker_.cancel.clear();
    state.copyFailed = 0;
    copier_.bytesCopied = 0;
    state.bytesPerUnit = total / kProgressRange;
    state.progressReached = 0;
    state.progressShown = 0;

    // The worker starts the clock again when it runs; until then the pump must not go on
    // counting from the last run's start.
    resetElapsedClock();
    if (!worker_.startWorker(onWorker, this)) return false;
    worker_.pumpUntilWorkerEnds(
        [](void* install) {
            statusTick();
            static_cast<Installer*>(install)->updateProgress();
        },
        this);
    return !worker_.cancel.asked() && state.copyFailed.load() == 0;
}

// The bar moves only when the unit changes, and never past its range: at the end of a
// good run it shows full. A total below one byte per unit leaves it empty. It moves in
// one report however far it goes: the dialog's bar lives on the dialog's thread, and a
// message for each unit passed would hold the pump, its spinner and its clock for seconds.
void Installer::updateProgress() {
    if (state.bytesPerUnit == 0) return;
    uint64_t reached = copier_.bytesCopied.load() / state.bytesPerUnit;
    if (reached > kProgressRange) reached = kProgressRange;
    state.progressReached = static_cast<int32_t>(reached);
    if (state.progressReached == state.progressShown) return;
    frontEnd().progressAt(state.progressReached);
    state.progressShown = state.progressReached;
}

void Installer::initProgress(uint16_t range) { frontEnd().progressRange(range); }

void Installer::showStatus(const char* text) { frontEnd().statusLine(0, text); }

void Installer::showStatus(Message id) {
    char text[kStatusTextCapacity];
    if (frontEnd().word(PlayerMessage(id, {}), text, sizeof text)) showStatus(text);
}
uint64_t Installer::selectedBytes() {
    uint64_t total = 0;
    const NameList mainFiles = installation_.mainFiles;
    if (!mainFiles) return 0;
    for (int32_t position = state.firstIndex; mainFiles[position][0] && position != state.endIndex; ++position) {
        if (!state.isSelected(position)) continue;
        char path[kTextCapacity];
        if (!formatText(path, sizeof path, "%s\\%s", installation_.sourceDir, mainFiles[position])) continue;
        total += FileCopier::fileSize(path);
    }
    return total;
}
