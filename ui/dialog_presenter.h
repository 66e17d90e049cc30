#pragma once
// The dialog's side of what the engine reports: boxes owned by the running main dialog,
// its progress bar and its two status lines.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "engine/operation_observer.h"

// The running main dialog; the status lines, the progress bar and the install runner
// find their controls in it.
extern HWND mainDialog;

class DialogPresenter : public OperationObserver {
public:
    int ask(const char* text, const char* caption, UINT style) override;
    int say(const PlayerMessage& message) override;
    bool word(const PlayerMessage& message, char* out, size_t capacity) override;
    void progressRange(uint16_t range) override;
    void progressAt(int32_t position) override;
    void statusLine(int line, const char* text) override;

    void setProgressControl(int32_t id) { progressControlId_ = id; }
    // Once the program is asked to end it ends without showing another box: a question
    // then gets no, a notice OK.
    void withholdBoxes() { boxesWithheld_ = true; }

private:
    HWND progressBar() const;
    int32_t progressControlId_ = 0;
    std::atomic<bool> boxesWithheld_{false};
};

DialogPresenter& dialogPresenter();
