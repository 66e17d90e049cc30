// A look-alike of a system library, built under the name of each library the programs
// load, for planting beside them. Once loaded it leaves a mark beside itself,
// "<its file name>.loaded", the way planted code would do whatever it liked with the
// program's rights. Only kernel32 is used: DllMain runs under the loader's lock.
#include <windows.h>

#include <cstring>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char mark[MAX_PATH + 8];
    DWORD length = GetModuleFileNameA(self, mark, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    std::memcpy(mark + length, ".loaded", sizeof ".loaded");
    HANDLE file = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}

// What a program takes from comctl32 by name: with it, a copy planted in comctl32's place
// satisfies an import of the real one, and the program starts on it.
extern "C" __declspec(dllexport) BOOL WINAPI InitCommonControlsEx(const void*) { return TRUE; }
