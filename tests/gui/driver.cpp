/*
 * Drives a program's dialogs from another process, as a user at the screen would. Starting or
 * attaching fills info_, and the later searches, waits and the final clean-up all work on that
 * process id and handle, so one of the two must come first. Windows are found by polling the
 * desktop's top-level windows for visible ones of that process. Controls are then worked by posted
 * or sent messages, and pointers that a control must follow are first placed in its own process
 * through RemoteMemory. The free functions read back text, control states and the pixels the
 * screen shows.
 */
#include "gui/driver.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>

#include "support/test_support.h"

namespace driver {

namespace {

// Carries the query into the EnumWindows callback and the result out. The caption list is only
// borrowed, and found stays null when nothing matches.
struct Search {
    DWORD processId;
    const std::vector<std::wstring>* captions;
    HWND found;
};

// Returning TRUE moves on to the next window, FALSE ends the enumeration. The class #32770 is
// shared by dialogs and message boxes, so both can match; the caption must be equal in full.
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
    // EnumWindows also returns FALSE when the callback stops it on a match, so the answer is taken
    // from found and not from its return value.
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct PickerSearch {
    DWORD processId;
    HWND found;
};

// Knows the folder picker by the tree view directly inside it, so no caption is needed.
BOOL CALLBACK findPicker(HWND window, LPARAM data) {
    PickerSearch* search = reinterpret_cast<PickerSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    if (!FindWindowExW(window, nullptr, L"SysTreeView32", nullptr)) return TRUE;
    search->found = window;
    return FALSE;
}

// Memory in the driven process: a control there reads pointers in its own address space.
class RemoteMemory {
public:
    // If the allocation fails, at_ is null and write and read report false. The process handle is
    // borrowed and must outlive this object.
    RemoteMemory(HANDLE process, SIZE_T size)
        : process_(process), at_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~RemoteMemory() {
        // MEM_RELEASE requires a size of 0 and frees the whole block.
        if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    }
    // A copy would free the same block twice.
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    char* at() const { return static_cast<char*>(at_); }
    bool write(SIZE_T offset, const void* data, SIZE_T size) {
        return at_ && WriteProcessMemory(process_, at() + offset, data, size, nullptr);
    }
    bool read(SIZE_T offset, void* data, SIZE_T size) {
        return at_ && ReadProcessMemory(process_, at() + offset, data, size, nullptr);
    }

private:
    HANDLE process_;
    void* at_;
};

// The text of the tree item that the picker shows selected.
std::wstring selectedPickerItem(HANDLE process, HWND picker) {
    HWND tree = FindWindowExW(picker, nullptr, L"SysTreeView32", nullptr);
    DWORD_PTR item = 0;
    // The item handle is only a value to pass back to the tree, so it needs no remote memory. Zero
    // means nothing is selected.
    if (!tree || !SendMessageTimeoutW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 5000, &item) || !item) {
        return L"";
    }
    // One block serves both: the TVITEMW at offset 0, its text from byte 256. With MAX_PATH at 260
    // that is 256 + 520 = 776 bytes.
    const SIZE_T textOffset = 256, textChars = MAX_PATH;
    RemoteMemory remote(process, textOffset + textChars * sizeof(wchar_t));
    TVITEMW query = {};
    query.mask = TVIF_TEXT;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    // An address in the other process: the tree writes through it, and it must not be dereferenced
    // here.
    query.pszText = reinterpret_cast<wchar_t*>(remote.at() + textOffset);
    query.cchTextMax = textChars;
    wchar_t empty = 0;
    // The empty string goes in first, so a query the tree leaves unanswered reads back as no text.
    if (!remote.write(0, &query, sizeof query) || !remote.write(textOffset, &empty, sizeof empty)) return L"";
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.at()), SMTO_ABORTIFHUNG, 5000, &ignored);
    // One character longer than what is read, and zeroed, so the text is terminated even if the
    // tree fills all 260.
    wchar_t text[MAX_PATH + 1] = {};
    if (!remote.read(textOffset, text, textChars * sizeof(wchar_t))) return L"";
    return text;
}

}  // namespace

// A process still running is ended here with code 99, so it does not outlive the object. After
// attach there is no thread handle to close.
UpdaterProcess::~UpdaterProcess() {
    if (info_.hProcess) {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        if (info_.hThread) CloseHandle(info_.hThread);
    }
}

bool UpdaterProcess::start(const std::string& exePath, bool suspended) {
    return start(testing_support::fromShiftJis(exePath), suspended);
}

bool UpdaterProcess::start(const std::wstring& exePath, bool suspended) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
    // into the command line, hence a modifiable string.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    // The program starts in its own folder: c:\game\a.exe runs in c:\game. The path must therefore
    // contain a backslash.
    std::wstring folder = exePath.substr(0, exePath.rfind(L'\\'));
    return CreateProcessW(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                          suspended ? CREATE_SUSPENDED : 0, nullptr, folder.c_str(), &startup, &info_) != 0;
}

bool UpdaterProcess::startWith(const std::string& exePath, const std::wstring& arguments) {
    const std::wstring path = testing_support::fromShiftJis(exePath);
    return start(path, arguments, path.substr(0, path.rfind(L'\\')));
}

bool UpdaterProcess::start(const std::wstring& exePath, const std::wstring& arguments, const std::wstring& folder) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + exePath + L"\" " + arguments;
    return CreateProcessW(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &info_) != 0;
}

// For a process started suspended; attach supplies no thread handle to resume.
void UpdaterProcess::resume() { ResumeThread(info_.hThread); }

bool UpdaterProcess::attach(DWORD processId) {
    // Enough rights to wait, read the exit code and terminate, but none to the process's memory,
    // which chooseFolder needs.
    info_.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId);
    info_.dwProcessId = info_.hProcess ? processId : 0;
    return info_.hProcess != nullptr;
}

HWND UpdaterProcess::waitForDialog(const wchar_t* caption, int timeoutMs) {
    return waitForBox({caption}, timeoutMs);
}

HWND UpdaterProcess::findBox(const std::vector<std::wstring>& captions) const {
    return findWindowOf(info_.dwProcessId, captions);
}

// Looks every 25 ms and gives up early once the process has exited. The limit counts the sleeps
// alone: 1000 ms means 40 looks, and 0 means none.
HWND UpdaterProcess::waitForBox(const std::vector<std::wstring>& captions, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 25) {
        if (HWND window = findWindowOf(info_.dwProcessId, captions)) return window;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
        Sleep(25);
    }
    return nullptr;
}

bool UpdaterProcess::answerBox(HWND box, Box& seen, int button) {
    // Caption and text are read before the click, since the box is gone afterwards. They are
    // filled in even when the button is missing and the result is false.
    seen.caption = testing_support::windowText(box);
    seen.text = controlText(box, 0xFFFF);
    HWND pressed = GetDlgItem(box, button);
    if (!pressed) return false;
    PostMessageW(pressed, BM_CLICK, 0, 0);
    for (int waited = 0; waited < 10000 && IsWindow(box); waited += 25) Sleep(25);
    return !IsWindow(box);
}

// Posts the click and returns at once, because the button's handler may open a modal box and a
// sent message would wait for it. True means only that the click was queued.
bool UpdaterProcess::press(HWND dialog, int controlId) {
    HWND button = GetDlgItem(dialog, controlId);
    return button && PostMessageW(button, BM_CLICK, 0, 0);
}

// Sends the click, so its handler has finished when this returns true. A handler that opens a
// modal box would hold it until the 5 s timeout; use press for those.
bool UpdaterProcess::click(HWND dialog, int controlId) {
    HWND button = GetDlgItem(dialog, controlId);
    DWORD_PTR ignored = 0;
    return button && SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

HWND UpdaterProcess::waitForPicker(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 25) {
        PickerSearch search = {info_.dwProcessId, nullptr};
        EnumWindows(findPicker, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
        Sleep(25);
    }
    return nullptr;
}

// Presses OK only once the selected item's text contains shownLabel, otherwise Cancel, and returns
// which it was. An empty label matches at once, whatever is selected. Needs a process begun with
// start, whose handle gives access to its memory.
bool UpdaterProcess::chooseFolder(HWND picker, const std::string& folder, const std::wstring& shownLabel) {
    bool shown = false;
    {
        // The wide form: the picker reads an ANSI path in the program's own code page.
        const std::wstring wideFolder = testing_support::fromShiftJis(folder);
        const size_t bytes = (wideFolder.size() + 1) * sizeof(wchar_t);
        // Lives until the wait below is over, and is freed before the click that closes the
        // picker.
        RemoteMemory remote(info_.hProcess, bytes);
        DWORD_PTR ignored = 0;
        if (remote.write(0, wideFolder.c_str(), bytes)) {
            // TRUE says that the last parameter is a path string and not an item list.
            SendMessageTimeoutW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote.at()),
                                SMTO_ABORTIFHUNG, 5000, &ignored);
            shown = waitUntil([&] {
                return selectedPickerItem(info_.hProcess, picker).find(shownLabel) != std::wstring::npos;
            }, 5000);
        }
    }
    PostMessageW(GetDlgItem(picker, shown ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
    waitUntil([&] { return !IsWindow(picker); }, 10000);
    return shown;
}

bool UpdaterProcess::pressKey(HWND dialog, WORD virtualKey) {
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    HWND target = dialog;
    // Keys go to the control with the focus, as real typing would, or to the dialog itself when
    // none has it.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) && thread.hwndFocus) {
        target = thread.hwndFocus;
    }
    UINT scan = MapVirtualKeyW(virtualKey, 0);
    // The low word is the repeat count and the scan code starts at bit 16; key-up also sets the
    // two top bits. Scan code 0x1C gives 0x001C0001 down and 0xC01C0001 up.
    return PostMessageW(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16)) &&
           PostMessageW(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | 0xC0000000u);
}

// Returns -1 after ending a process that overran the limit, otherwise the program's own exit code.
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
    // TerminateProcess only begins the ending, so the wait confirms that the process is gone.
    return WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0;
}

// A missing control gives an empty string, and text beyond 2047 characters is cut off.
std::wstring controlText(HWND dialog, int controlId) {
    wchar_t text[2048] = {};
    GetDlgItemTextW(dialog, controlId, text, 2048);
    return text;
}

bool isEnabled(HWND dialog, int controlId) {
    HWND control = GetDlgItem(dialog, controlId);
    return control && IsWindowEnabled(control);
}

// False also stands for a missing box, one that does not answer in time, and the indeterminate
// state.
bool isChecked(HWND dialog, int controlId) {
    DWORD_PTR state = 0;
    HWND box = GetDlgItem(dialog, controlId);
    return box && SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state) &&
           state == BST_CHECKED;
}

// -1 marks a missing or unresponsive bar, which keeps it apart from a real position of 0.
int progressPosition(HWND dialog, int controlId) {
    DWORD_PTR position = 0;
    HWND bar = GetDlgItem(dialog, controlId);
    if (!bar || !SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position)) return -1;
    return static_cast<int>(position);
}

// Tests before it sleeps, so a timeout of 0 still tests once and 5000 tests up to 201 times. Time
// spent inside the condition is not counted.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 25) {
        if (condition()) return true;
        Sleep(25);
    }
    return false;
}

// Copies from the screen and not from the window, so whatever lies in front of it is in the
// picture too.
bool screenshot(HWND window, const std::string& bmpPath) {
    RECT frame;
    if (!GetWindowRect(window, &frame)) return false;
    // A margin around the window shows its frame and shadow whole; the desktop is the
    // whole screen.
    const int margin = window == GetDesktopWindow() ? 0 : 12;
    int x = frame.left - margin, y = frame.top - margin;
    int width = frame.right - frame.left + 2 * margin;
    int height = frame.bottom - frame.top + 2 * margin;
    // Only the corner moves; the size stays. A window at left 5 starts at -7, is moved to 0, and
    // so shows 19 pixels to its right instead of 12.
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
        // GDI may batch its drawing, so it is flushed before the bits are read directly.
        GdiFlush();
        // BMP rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, stored as 304.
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
        // fclose stands first so that the file is closed even after a failed copy; a failed final
        // flush makes the result false.
        if (out) ok = std::fclose(out) == 0 && ok;
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// Reads the client area as the screen shows it, anything covering it included. On false, pixels is
// left untouched.
bool clientPixels(HWND window, Pixels& pixels) {
    RECT client;
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return false;
    POINT origin = {0, 0};
    if (!ClientToScreen(window, &origin)) return false;
    const int width = client.right, height = client.bottom;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 4 bytes a pixel the rows need no padding, so the loop below can run through the image as
    // one flat array.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT) != 0;
        SelectObject(memory, previous);
        GdiFlush();
        if (ok) {
            pixels.width = width;
            pixels.height = height;
            pixels.colours.resize(static_cast<size_t>(width) * height);
            const DWORD* row = static_cast<const DWORD*>(bits);
            for (size_t i = 0; i < pixels.colours.size(); ++i) {
                // A DIB holds blue in the low byte, a COLORREF red.
                DWORD bgr = row[i];
                // For example 0x00ECE9D8 in the DIB becomes RGB(236, 233, 216), stored as
                // 0x00D8E9EC. The unused top byte is dropped, so colours compare equal to RGB()
                // values.
                pixels.colours[i] = RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
            }
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace driver
