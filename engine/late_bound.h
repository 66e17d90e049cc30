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
#include <commctrl.h>
#include <mmsystem.h>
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

}  // namespace late
