#include "app/main_window.h"

#include "app/app_globals.h"
#include "app/product_profile.h"
#include "app/silent_run.h"
#include "ui/control_ids.h"

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (silentRunTakesMessage(message, answer)) return answer;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool createMainWindow(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                      bool checkSingleInstance) {
    // Both keys must match: a window of the class with another name is someone else's.
    if (checkSingleInstance && FindWindowA(productProfile.windowClassName, productProfile.title)) {
        return false;
    }
    // The window alone cannot tell two copies started at one moment apart: each looks
    // before either has made its window, and both would then work on the same files.
    // The first to make this mutex runs; it lives as long as the process.
    if (checkSingleInstance) {
        CreateMutexA(nullptr, FALSE, productProfile.windowClassName);
        if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
    }

    if (!previousInstance) {
        WNDCLASSA windowClass = {};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = mainWindowProc;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PRODUCT));
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = productProfile.windowClassName;
        if (!RegisterClassA(&windowClass)) return false;
    }

    HWND window = CreateWindowExA(0, productProfile.windowClassName, productProfile.title, WS_POPUP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance,
                                  nullptr);
    if (!window) return false;
    ShowWindow(window, showCommand);

    mainWindow = window;
    appInstance = instance;
    return true;
}
