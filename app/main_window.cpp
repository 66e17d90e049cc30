#include "app/main_window.h"

#include <utility>

#include "app/app_globals.h"
#include "app/product_profile.h"
#include "app/silent_run.h"
#include "engine/code_page.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"
#include "ui/control_ids.h"

namespace {

// Owned until the process ends: while it is open, no other copy may start.
UniqueHandle singleInstanceMutex;

// The window alone cannot tell two copies started at one moment apart: each looks
// before either has made its window, and both would then work on the same files. The
// first to make this mutex runs. It lives in the global namespace, since a copy of
// another user on the same machine (fast user switching) works on the same
// installation; such a copy, or one of the system account, may have made it with a
// security that denies this user, and that answer means another copy runs as well.
// On any other failure the window probe is the only guard.
bool claimSingleInstance() {
    char name[MAX_PATH];
    if (!formatText(name, sizeof name, "Global\\%s", productProfile.windowClassName)) return false;
    WideText<MAX_PATH> wideName(name);
    if (!wideName) return false;
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, wideName.text));
    const DWORD error = GetLastError();
    if (!mutex) return error != ERROR_ACCESS_DENIED;
    if (error == ERROR_ALREADY_EXISTS) return false;
    singleInstanceMutex = std::move(mutex);
    return true;
}

// A run with a window: the dialog decides about a close or the session's end while it is
// up. Once it has ended, only the update's worker may still be removing the old files.
// A close is never left to the default handling while the dialog is up: destroying this
// window would take the dialog down with it, and the program would end with its work
// cut off.
bool interactiveRunTakesMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer) {
    if (message != WM_CLOSE && message != WM_QUERYENDSESSION && message != WM_ENDSESSION) return false;
    if (mainDialog && IsWindow(mainDialog)) {
        answer = SendMessageW(mainDialog, message, wParam, lParam);
        return true;
    }
    if (message == WM_CLOSE) return false;
    if (message == WM_QUERYENDSESSION) {
        answer = setupEngine.isBusy() ? FALSE : TRUE;
        return true;
    }
    if (wParam) setupEngine.joinWorker();
    answer = 0;
    return true;
}

}  // namespace

HANDLE singleInstanceHandle() { return singleInstanceMutex.get(); }

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (silentRunTakesMessage(message, answer, wParam, lParam)) return answer;
    if (!silentRunRequested() && interactiveRunTakesMessage(message, wParam, lParam, answer)) return answer;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool createMainWindow(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                      bool checkSingleInstance) {
    // Both keys must match: a window of the class with another name is someone else's.
    WideText<256> className(productProfile.windowClassName);
    WideText<256> title(productProfile.title);
    if (!className || !title) return false;
    if (checkSingleInstance && FindWindowW(className.text, title.text)) return false;
    if (checkSingleInstance && !claimSingleInstance()) return false;

    if (!previousInstance) {
        WNDCLASSW windowClass = {};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = mainWindowProc;
        windowClass.cbClsExtra = 0;
        windowClass.cbWndExtra = 0;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_PRODUCT));
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = className.text;
        if (!RegisterClassW(&windowClass)) return false;
    }

    HWND window = CreateWindowExW(0, className.text, title.text, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return false;
    ShowWindow(window, showCommand);

    mainWindow = window;
    appInstance = instance;
    return true;
}
