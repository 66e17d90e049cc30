#pragma once
// Drives the real VelmoraUpdate.exe from outside, as a user would: starts it, finds its
// windows, reads their texts back as Unicode, presses buttons and keys, answers boxes.
#include <windows.h>

#include <string>
#include <vector>

namespace driver {

struct Box {
    std::wstring caption;
    std::wstring text;
};

class UpdaterProcess {
public:
    ~UpdaterProcess();
    // Starts the exe at this path; false when it cannot be started.
    bool start(const std::string& exePath);
    // The dialog with this caption owned by the process, waited for up to timeoutMs.
    HWND waitForDialog(const wchar_t* caption, int timeoutMs = 20000);
    // A visible dialog of the process with one of these captions, looked for once.
    HWND findBox(const std::vector<std::wstring>& captions) const;
    // The first visible message box of the process with one of these captions.
    HWND waitForBox(const std::vector<std::wstring>& captions, int timeoutMs = 20000);
    // Reads a box's caption and text, presses its OK, and waits for it to close.
    bool answerBox(HWND box, Box& seen);
    bool press(HWND dialog, int controlId);
    // A key as the focused control of the dialog's thread gets it.
    bool pressKey(HWND dialog, WORD virtualKey);
    // Exit code, or -1 when the process did not end in time (it is then killed).
    int waitForExit(int timeoutMs = 20000);
    // Ends the process at once, as the task manager or a crash would; true once it is gone.
    bool kill();
    DWORD id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_ = {};
};

std::wstring controlText(HWND dialog, int controlId);
// Saves what the screen shows of the window as a 24-bit BMP file.
bool screenshot(HWND window, const std::string& bmpPath);

}  // namespace driver
