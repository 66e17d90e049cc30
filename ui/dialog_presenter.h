#pragma once
// The dialog's side of what the engine reports: boxes owned by the running main dialog,
// its progress bar and its two status lines. The start-up owns the one its dialog shows.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "engine/operation_observer.h"

class DialogPresenter : public OperationObserver {
public:
    int ask(const char* text, const char* caption, UINT style) override;
    int say(const PlayerMessage& message) override;
    bool word(const PlayerMessage& message, char* out, size_t capacity) override;
    void progressRange(uint16_t range) override;
    void progressAt(int32_t position) override;
    void statusLine(int line, const char* text) override;
    void copying(const char* name, uint32_t spinnerTurn) override;

    // The running main dialog, which owns the boxes and holds the bar and the status lines;
    // none: the boxes are unowned, and there is no bar or line to set.
    void showIn(HWND dialog) { dialog_ = dialog; }
    HWND dialog() const { return dialog_.load(); }
    void setProgressControl(int32_t id) { progressControlId_ = id; }
    // Once the program is asked to end it ends without showing another box: a question
    // then gets no, a notice OK.
    void withholdBoxes() { boxesWithheld_ = true; }

private:
    HWND progressBar() const;
    // Set on the dialog's thread, read by the worker's as it reports.
    std::atomic<HWND> dialog_{nullptr};
    int32_t progressControlId_ = 0;
    std::atomic<bool> boxesWithheld_{false};
};
