#include "engine/late_bound.h"

#include <strsafe.h>

namespace {

// The library from the system folder only: by its bare name it would be searched for in
// the program's folder and the current folder too, where anyone could have put one.
HMODULE loadSystemLibrary(const char* library) {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    // The libraries' names are ASCII: each byte is its own character.
    wchar_t path[MAX_PATH];
    size_t at = length;
    if (FAILED(StringCchCopyW(path, MAX_PATH, folder)) || at + 1 >= MAX_PATH) return nullptr;
    path[at++] = L'\\';
    for (const char* c = library; *c; ++c) {
        if (at + 1 >= MAX_PATH) return nullptr;
        path[at++] = static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    path[at] = L'\0';
    return LoadLibraryW(path);
}

// The function from the library, loading the library on the first look; null when
// either cannot be had.
template <typename Function>
Function lookUp(const char* library, const char* name) {
    HMODULE module = loadSystemLibrary(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

// Each function is looked up once; a static local is initialised once even when two
// threads make the first call together.
#define LATE_BOUND(library, name) \
    static const auto function = lookUp<decltype(&::name)>(library, #name)

namespace late {

BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags) {
    LATE_BOUND("kernel32.dll", SetDefaultDllDirectories);
    return function ? function(directoryFlags) : FALSE;
}

BOOL WINAPI ShutdownBlockReasonCreate(HWND window, LPCWSTR reason) {
    LATE_BOUND("user32.dll", ShutdownBlockReasonCreate);
    return function ? function(window, reason) : FALSE;
}

BOOL WINAPI ShutdownBlockReasonDestroy(HWND window) {
    LATE_BOUND("user32.dll", ShutdownBlockReasonDestroy);
    return function ? function(window) : FALSE;
}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
    LATE_BOUND("comctl32.dll", InitCommonControlsEx);
    return function ? function(controls) : FALSE;
}

LPITEMIDLIST WINAPI SHBrowseForFolderW(LPBROWSEINFOW info) {
    LATE_BOUND("shell32.dll", SHBrowseForFolderW);
    return function ? function(info) : nullptr;
}

HRESULT WINAPI SHGetMalloc(IMalloc** allocator) {
    LATE_BOUND("shell32.dll", SHGetMalloc);
    return function ? function(allocator) : E_FAIL;
}

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path) {
    LATE_BOUND("shell32.dll", SHGetPathFromIDListW);
    return function ? function(item, path) : FALSE;
}

HRESULT WINAPI SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
    LATE_BOUND("shell32.dll", SHGetFolderPathW);
    return function ? function(owner, csidl, token, flags, path) : E_FAIL;
}

HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId,
                                LPVOID* object) {
    LATE_BOUND("ole32.dll", CoCreateInstance);
    if (!function) {
        if (object) *object = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    return function(classId, outer, context, interfaceId, object);
}

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD apartment) {
    LATE_BOUND("ole32.dll", CoInitializeEx);
    // One of the results that ComScope takes as "COM could not be set up".
    return function ? function(reserved, apartment) : E_UNEXPECTED;
}

void WINAPI CoUninitialize() {
    LATE_BOUND("ole32.dll", CoUninitialize);
    if (function) function();
}

BSTR WINAPI SysAllocString(const OLECHAR* text) {
    LATE_BOUND("oleaut32.dll", SysAllocString);
    return function ? function(text) : nullptr;
}

void WINAPI SysFreeString(BSTR text) {
    LATE_BOUND("oleaut32.dll", SysFreeString);
    if (function) function(text);
}

DWORD WINAPI timeGetTime() {
    LATE_BOUND("winmm.dll", timeGetTime);
    return function ? function() : GetTickCount();
}

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
    LATE_BOUND("version.dll", GetFileVersionInfoSizeW);
    if (function) return function(file, handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data) {
    LATE_BOUND("version.dll", GetFileVersionInfoW);
    return function ? function(file, handle, size, data) : FALSE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    LATE_BOUND("version.dll", VerQueryValueW);
    return function ? function(block, subBlock, buffer, length) : FALSE;
}

}  // namespace late
