#pragma once
// shell32, ole32, oleaut32 and winmm serve only the folder picker, the links, the
// launches and the install's clock, never the start-up or the update; version only the
// game's version once the files stand. Imported the usual way, the loader would map them all (and what they pull in) before the program's first line on every
// start. comctl32 serves only the setup's progress bar; imported, it would be searched
// for beside the program first, where a download folder may hold anyone's comctl32.dll,
// and run with the program's rights. Called through here, each library is loaded by its
// full path in the system folder at the first call of one of its functions and stays
// loaded. When a library or a function cannot be had, the call fails the way the
// function itself reports failure.
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <restartmanager.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winver.h>

namespace late {

// kernel32, where the system has it (Windows 8, or 7 with its loader update): false
// where it has not.
BOOL WINAPI SetDefaultDllDirectories(DWORD directoryFlags);
// user32, where the system has them (Vista on): false where it has not.
BOOL WINAPI ShutdownBlockReasonCreate(HWND window, LPCWSTR reason);
BOOL WINAPI ShutdownBlockReasonDestroy(HWND window);
// comctl32
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

// shell32
LPITEMIDLIST WINAPI SHBrowseForFolderW(LPBROWSEINFOW info);
HRESULT WINAPI SHGetMalloc(IMalloc** allocator);
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE item, LPWSTR path);
HRESULT WINAPI SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// ole32
HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId,
                                LPVOID* object);
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD apartment);
void WINAPI CoUninitialize();
// oleaut32
BSTR WINAPI SysAllocString(const OLECHAR* text);
void WINAPI SysFreeString(BSTR text);
// winmm; without it, the system's tick count
DWORD WINAPI timeGetTime();
// version: not one of the system's known libraries, so that by its bare name the loader
// would take a version.dll from beside the program
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
BOOL WINAPI GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD size, LPVOID data);
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
// bcrypt: the system's hashes and signatures, for the signed update and its maker's tool
// only; without the library each call fails with STATUS_DLL_NOT_FOUND
NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id, LPCWSTR implementation,
                                            ULONG flags);
NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR object,
                                 ULONG objectSize, PUCHAR secret, ULONG secretSize, ULONG flags);
NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags);
NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags);
NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);
NTSTATUS WINAPI BCryptGenerateKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key, ULONG length,
                                      ULONG flags);
NTSTATUS WINAPI BCryptFinalizeKeyPair(BCRYPT_KEY_HANDLE key, ULONG flags);
NTSTATUS WINAPI BCryptExportKey(BCRYPT_KEY_HANDLE key, BCRYPT_KEY_HANDLE exportKey, LPCWSTR type, PUCHAR output,
                                ULONG size, ULONG* written, ULONG flags);
NTSTATUS WINAPI BCryptImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey, LPCWSTR type,
                                    BCRYPT_KEY_HANDLE* key, PUCHAR input, ULONG size, ULONG flags);
NTSTATUS WINAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE key);
NTSTATUS WINAPI BCryptSignHash(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashSize, PUCHAR signature,
                               ULONG signatureSize, ULONG* written, ULONG flags);
NTSTATUS WINAPI BCryptVerifySignature(BCRYPT_KEY_HANDLE key, VOID* padding, PUCHAR hash, ULONG hashSize,
                                      PUCHAR signature, ULONG signatureSize, ULONG flags);
// rstrtmgr, which names the programs that hold a file, only once one is found held
DWORD WINAPI RmStartSession(DWORD* session, DWORD flags, WCHAR key[]);
DWORD WINAPI RmRegisterResources(DWORD session, UINT fileCount, LPCWSTR files[], UINT applicationCount,
                                 RM_UNIQUE_PROCESS applications[], UINT serviceCount, LPCWSTR services[]);
DWORD WINAPI RmGetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO programs[], LPDWORD reasons);
DWORD WINAPI RmEndSession(DWORD session);

}  // namespace late
