#pragma once
// A hidden window with the install's displays of the setup dialog: the progress bar
// (1005) and the two status lines (1019, 1021). While it lives the program's presenter
// shows in it, so the engine's progress and status calls reach real controls.
#include <windows.h>

#include <string>

namespace testing_support {

class StandInDialog {
public:
    StandInDialog();
    ~StandInDialog();
    StandInDialog(const StandInDialog&) = delete;
    StandInDialog& operator=(const StandInDialog&) = delete;

    HWND window() const { return window_; }
    int barPosition() const;
    int barMaximum() const;
    // The status line's text as the program's bytes (Shift-JIS).
    std::string statusBytes(int line) const;
    void setStatus(int line, const char* text);

private:
    HWND window_ = nullptr;
};

}  // namespace testing_support
