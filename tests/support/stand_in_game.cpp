// A stand-in for the running game: a visible window that stays until it is closed. Given
// a library's path on its command line it loads that library first, as a game loads its
// codecs, so that a folder's file can be in use as a loaded library only.
#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR arguments, int) {
    // The path comes in quotes, as a path with spaces must.
    if (arguments && arguments[0] == L'"') {
        ++arguments;
        if (wchar_t* end = wcschr(arguments, L'"')) *end = L'\0';
    }
    if (arguments && arguments[0] && !LoadLibraryW(arguments)) return 2;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"VelmoraStandInGame";
    if (!RegisterClassW(&windowClass)) return 3;
    // The window comes last: once it stands, the program runs with its libraries loaded.
    HWND window = CreateWindowW(L"VelmoraStandInGame", L"Velmora", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, instance, nullptr);
    if (!window) return 4;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
