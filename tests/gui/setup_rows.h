#pragma once
// The setup dialog's control states as rows: which of its commands are enabled, and
// what the install button reads, in each situation of an install's life.
#include <windows.h>

#include <string>

namespace driver {

// 1 enabled, 0 disabled, -1 not looked at.
struct Row {
    const char* name;
    int install, launch, browse, readme, uninstall, manual, cancel;
    const wchar_t* installText;  // null: not looked at
};
extern const Row kOpenedNotInstalled;
extern const Row kOpenedInstalled;
extern const Row kRunning;
extern const Row kAbortRequested;
extern const Row kSucceeded;
extern const Row kFailed;
extern const Row kUninstalled;

// What differs from the row ("" when the dialog is in it).
std::string rowMismatch(HWND dialog, const Row& row);
// The runner sets the controls from its own thread: waits up to timeoutMs for its
// window calls to land, and gives what still differs.
std::string waitForRow(HWND dialog, const Row& row, int timeoutMs = 5000);

}  // namespace driver
