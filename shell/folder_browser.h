#pragma once
// The shell's classic folder picker, for choosing the install base folder.
#include <windows.h>

class FolderBrowser {
public:
    void init(HINSTANCE instance, HWND owner);
    // Shows the picker with the folder named by buffer selected. Returns 1 when a folder
    // was chosen and copied into buffer, 0 when the user cancelled, chose an item that is
    // no file-system folder, the shell allocator failed, or the chosen path does not fit
    // buffer (which then keeps its text in every such case).
    int browse(char* buffer, size_t length, int mode, int trailingSlash);

    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
};

// BIF_ flags for each picker mode; any other mode gives none.
UINT browseFlagsForMode(int mode);
