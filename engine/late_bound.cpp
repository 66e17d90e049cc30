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

// The library's own code for "no such library".
constexpr NTSTATUS kNoLibrary = static_cast<NTSTATUS>(0xC0000135L);

#define BCRYPT_CALL(name, ...)              \
    LATE_BOUND("bcrypt.dll", name);         \
    return function ? function(__VA_ARGS__) : kNoLibrary

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR implementation,
                                            ULONG flags) {
    BCRYPT_CALL(BCryptOpenAlgorithmProvider, algorithm, id, implementation, flags);
}
NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
    BCRYPT_CALL(BCryptCloseAlgorithmProvider, algorithm, flags);
}
NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR object,
                                 ULONG objectSize, PUCHAR secret, ULONG secretSize, ULONG flags) {
    BCRYPT_CALL(BCryptCreateHash, algorithm, hash, object, objectSize, secret, secretSize, flags);
}
NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags) {
    BCRYPT_CALL(BCryptHashData, hash, input, size, flags);
}
NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags) {
    BCRYPT_CALL(BCryptFinishHash, hash, output, size, flags);
}
NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) { BCRYPT_CALL(BCryptDestroyHash, hash); }
NTSTATUS WINAPI BCryptGenerateKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key, ULONG length,
                                      ULONG flags) {
    BCRYPT_CALL(BCryptGenerateKeyPair, algorithm, key, length, flags);
}
NTSTATUS WINAPI BCryptFinalizeKeyPair(BCRYPT_KEY_HANDLE key, ULONG flags) {
    BCRYPT_CALL(BCryptFinalizeKeyPair, key, flags);
}
NTSTATUS WINAPI BCryptExportKey(BCRYPT_KEY_HANDLE key, BCRYPT_KEY_HANDLE exportKey, LPCWSTR type, PUCHAR output,
                                ULONG size, ULONG* written, ULONG flags) {
    BCRYPT_CALL(BCryptExportKey, key, exportKey, type, output, size, written, flags);
}
NTSTATUS WINAPI BCryptImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey, LPCWSTR type,
                                    BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG size, ULONG flags) {
    BCRYPT_CALL(BCryptImportKeyPair, algorithm, importKey, type, key, input, size, flags);
}
NTSTATUS WINAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE key) { BCRYPT_CALL(BCryptDestroyKey, key); }
NTSTATUS WINAPI BCryptSignHash(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashSize, PUCHAR signature,
                               ULONG signatureSize, ULONG* written, ULONG flags) {
    BCRYPT_CALL(BCryptSignHash, key, padding, hash, hashSize, signature, signatureSize, written, flags);
}
NTSTATUS WINAPI BCryptVerifySignature(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashSize,
                                      PUCHAR signature, ULONG signatureSize, ULONG flags) {
    BCRYPT_CALL(BCryptVerifySignature, key, padding, hash, hashSize, signature, signatureSize, flags);
}

DWORD WINAPI RmStartSession(DWORD* session, DWORD flags, WCHAR key[]) {
    LATE_BOUND("rstrtmgr.dll", RmStartSession);
    return function ? function(session, flags, key) : ERROR_MOD_NOT_FOUND;
}

DWORD WINAPI RmRegisterResources(DWORD session, UINT fileCount, LPCWSTR files[], UINT applicationCount,
                                 RM_UNIQUE_PROCESS applications[], UINT serviceCount, LPCWSTR services[]) {
    LATE_BOUND("rstrtmgr.dll", RmRegisterResources);
    return function ? function(session, fileCount, files, applicationCount, applications, serviceCount, services)
                    : ERROR_MOD_NOT_FOUND;
}

DWORD WINAPI RmGetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO programs[], LPDWORD reasons) {
    LATE_BOUND("rstrtmgr.dll", RmGetList);
    return function ? function(session, needed, count, programs, reasons) : ERROR_MOD_NOT_FOUND;
}

DWORD WINAPI RmEndSession(DWORD session) {
    LATE_BOUND("rstrtmgr.dll", RmEndSession);
    return function ? function(session) : ERROR_MOD_NOT_FOUND;
}

}  // namespace late
