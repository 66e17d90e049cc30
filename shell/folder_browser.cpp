#include "shell/folder_browser.h"

#include <shlobj.h>

#include <cstring>

#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

namespace {

int CALLBACK browseCallback(HWND window, UINT notification, LPARAM, LPARAM data) {
    switch (notification) {
        case BFFM_INITIALIZED:
            SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
            return 0;
        case BFFM_VALIDATEFAILEDW:
            messageBox(window, "不正なフォルダです", "Error", MB_OK);
            return 1;  // keep the picker open
        default:
            return 0;
    }
}

}  // namespace

UINT browseFlagsForMode(int mode) {
    switch (mode) {
        case 0: return BIF_VALIDATE;
        case 1: return BIF_VALIDATE | BIF_EDITBOX;
        case 2: return BIF_VALIDATE | BIF_EDITBOX | BIF_STATUSTEXT;
        default: return 0;
    }
}

void FolderBrowser::init(HINSTANCE moduleInstance, HWND ownerWindow) {
    instance = moduleInstance;
    owner = ownerWindow;
}

int FolderBrowser::browse(char* buffer, size_t length, int mode, int trailingSlash) {
    // The picker writes the chosen item's display name (up to MAX_PATH) here; the
    // caller's buffer keeps its text until a whole path is ready for it.
    // The start folder goes to the picker's callback in its wide form.
    WidePath start(buffer);
    wchar_t displayName[MAX_PATH];
    std::memset(displayName, 0, sizeof displayName);
    WideText<64> title("フォルダを選択してください");

    BROWSEINFOW info;
    std::memset(&info, 0, sizeof info);
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.text;
    info.ulFlags = browseFlagsForMode(mode);
    info.lpfn = browseCallback;
    info.lParam = reinterpret_cast<LPARAM>(start.text);

    // The picker and its shell folders are apartment-threaded COM objects: the apartment
    // lasts until the item has been read and freed.
    ComScope com;
    LPITEMIDLIST item = late::SHBrowseForFolderW(&info);
    if (!item) return 0;

    ComPtr<IMalloc> allocator;
    if (FAILED(late::SHGetMalloc(allocator.put())) || !allocator) {
        messageBox(owner, "SHGetMalloc Error", "Error", MB_OK);
        return 0;
    }

    wchar_t widePath[MAX_PATH] = {};
    bool isFolder = late::SHGetPathFromIDListW(item, widePath) && widePath[0];
    allocator->Free(item);
    // An item that is no folder on a disk (the computer itself, the network) has no
    // path: the caller keeps the folder it had. Nor has a folder that Shift-JIS cannot
    // name (nor its short form).
    char path[1024] = {};
    if (!isFolder || !fromSystemPath(path, sizeof path - 1, widePath)) return 0;

    if (trailingSlash && !endsWithBackslash(path)) {
        size_t used = std::strlen(path);
        if (used + 1 < sizeof path) {
            path[used] = '\\';
            path[used + 1] = '\0';
        }
    }
    // A path that does not fit the caller's buffer is not taken: a cut path would
    // name another folder.
    if (std::strlen(path) + 1 > length) return 0;
    copyText(buffer, length, path);
    return 1;
}
