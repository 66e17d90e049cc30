#include "gui/driver.h"

#include <cstdio>

#include "support/test_support.h"

namespace driver {

namespace {

struct Search {
    DWORD processId;
    const std::vector<std::wstring>* captions;
    HWND found;
};

BOOL CALLBACK findOwnedDialog(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (std::wstring(className) != L"#32770") return TRUE;
    std::wstring caption = testing_support::windowText(window);
    for (const std::wstring& wanted : *search->captions) {
        if (caption == wanted) {
            search->found = window;
            return FALSE;
        }
    }
    return TRUE;
}

HWND findWindowOf(DWORD processId, const std::vector<std::wstring>& captions) {
    Search search = {processId, &captions, nullptr};
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

UpdaterProcess::~UpdaterProcess() {
    if (info_.hProcess) {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
}

bool UpdaterProcess::start(const std::string& exePath) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + exePath + "\"";
    std::string folder = exePath.substr(0, exePath.rfind('\\'));
    return CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &info_) != 0;
}

HWND UpdaterProcess::waitForDialog(const wchar_t* caption, int timeoutMs) {
    return waitForBox({caption}, timeoutMs);
}

HWND UpdaterProcess::findBox(const std::vector<std::wstring>& captions) const {
    return findWindowOf(info_.dwProcessId, captions);
}

HWND UpdaterProcess::waitForBox(const std::vector<std::wstring>& captions, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 25) {
        if (HWND window = findWindowOf(info_.dwProcessId, captions)) return window;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
        Sleep(25);
    }
    return nullptr;
}

bool UpdaterProcess::answerBox(HWND box, Box& seen) {
    seen.caption = testing_support::windowText(box);
    seen.text = controlText(box, 0xFFFF);
    HWND ok = GetDlgItem(box, IDOK);
    if (!ok) return false;
    PostMessageW(ok, BM_CLICK, 0, 0);
    for (int waited = 0; waited < 10000 && IsWindow(box); waited += 25) Sleep(25);
    return !IsWindow(box);
}

bool UpdaterProcess::press(HWND dialog, int controlId) {
    HWND button = GetDlgItem(dialog, controlId);
    return button && PostMessageW(button, BM_CLICK, 0, 0);
}

bool UpdaterProcess::pressKey(HWND dialog, WORD virtualKey) {
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    HWND target = dialog;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) && thread.hwndFocus) {
        target = thread.hwndFocus;
    }
    UINT scan = MapVirtualKeyW(virtualKey, 0);
    return PostMessageW(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16)) &&
           PostMessageW(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

int UpdaterProcess::waitForExit(int timeoutMs) {
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 99);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
}

bool UpdaterProcess::kill() {
    TerminateProcess(info_.hProcess, 99);
    return WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0;
}

std::wstring controlText(HWND dialog, int controlId) {
    wchar_t text[2048] = {};
    GetDlgItemTextW(dialog, controlId, text, 2048);
    return text;
}

bool screenshot(HWND window, const std::string& bmpPath) {
    RECT frame;
    if (!GetWindowRect(window, &frame)) return false;
    // A margin around the window shows its frame and shadow whole.
    const int margin = 12;
    int x = frame.left - margin, y = frame.top - margin;
    int width = frame.right - frame.left + 2 * margin;
    int height = frame.bottom - frame.top + 2 * margin;
    if (x < 0) x = 0;
    if (y < 0) y = 0;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY | CAPTUREBLT) != 0;
        SelectObject(memory, previous);
        GdiFlush();
        DWORD rowBytes = ((width * 3 + 3) / 4) * 4;
        DWORD imageBytes = rowBytes * height;
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + imageBytes;
        info.bmiHeader.biSizeImage = imageBytes;
        FILE* out = std::fopen(bmpPath.c_str(), "wb");
        if (out && ok) {
            std::fwrite(&file, sizeof file, 1, out);
            std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
            std::fwrite(bits, 1, imageBytes, out);
        }
        if (out) ok = std::fclose(out) == 0 && ok;
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace driver
