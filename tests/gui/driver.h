#pragma once
// Drives the real VelmoraUpdate.exe and VelmoraSetup.exe from outside, as a user would:
// starts them, finds their windows, reads texts and control states back, presses
// buttons and keys, answers boxes and the folder picker.
#include <windows.h>

#include <functional>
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
    // Starts the exe at this path; false when it cannot be started. A suspended start
    // runs nothing until resume(), so that two programs can be let go at one moment.
    bool start(const std::string& exePath, bool suspended = false);
    // The same for a path that code page 932 cannot hold (a Western player's own folder).
    bool start(const std::wstring& exePath, bool suspended = false);
    // Started with arguments after its quoted path, as a shell or a deployment tool starts it.
    bool startWith(const std::string& exePath, const std::wstring& arguments);
    // With arguments and a current folder, as the shell starts a link's target.
    bool start(const std::wstring& exePath, const std::wstring& arguments, const std::wstring& folder);
    void resume();
    // Drives a process that another started (a debugger that holds its work).
    bool attach(DWORD processId);
    bool ended() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }
    // The dialog with this caption owned by the process, waited for up to timeoutMs.
    HWND waitForDialog(const wchar_t* caption, int timeoutMs = 20000);
    // A visible dialog of the process with one of these captions, looked for once.
    HWND findBox(const std::vector<std::wstring>& captions) const;
    // The first visible message box of the process with one of these captions.
    HWND waitForBox(const std::vector<std::wstring>& captions, int timeoutMs = 20000);
    // Reads a box's caption and text, presses the button (IDOK, IDYES or IDNO), and
    // waits for it to close.
    bool answerBox(HWND box, Box& seen, int button = IDOK);
    // Posts a click: for a button whose command may open a modal window.
    bool press(HWND dialog, int controlId);
    // Clicks and waits until the program has handled the command: for check boxes and
    // buttons whose command returns at once.
    bool click(HWND dialog, int controlId);
    // A key as the focused control of the dialog's thread gets it.
    bool pressKey(HWND dialog, WORD virtualKey);
    // Exit code, or -1 when the process did not end in time (it is then killed).
    int waitForExit(int timeoutMs = 20000);
    // Ends the process at once, as the task manager or a crash would; true once it is gone.
    bool kill();
    DWORD id() const { return info_.dwProcessId; }

    // The shell's folder picker opened by the program.
    HWND waitForPicker(int timeoutMs = 20000);
    // Selects the folder in the picker, waits until its tree shows an item whose text
    // contains shownLabel, and presses OK. False (the picker cancelled) otherwise.
    bool chooseFolder(HWND picker, const std::string& folder, const std::wstring& shownLabel);

private:
    PROCESS_INFORMATION info_ = {};
};

std::wstring controlText(HWND dialog, int controlId);
bool isEnabled(HWND dialog, int controlId);
bool isChecked(HWND dialog, int controlId);
int progressPosition(HWND dialog, int controlId);
// Polls the condition every 25 ms; true as soon as it holds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
// Saves what the screen shows of the window as a 24-bit BMP file.
bool screenshot(HWND window, const std::string& bmpPath);

// What the screen shows of a window's client area, row by row from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> colours;
    COLORREF at(int x, int y) const { return colours[static_cast<size_t>(y) * width + x]; }
};
bool clientPixels(HWND window, Pixels& pixels);

}  // namespace driver
