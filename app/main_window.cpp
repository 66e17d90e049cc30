#include "app/main_window.h"

#include "app/program_objects.h"
#include "app/product_profile.h"
#include "app/silent_run.h"
#include "app/single_instance.h"
#include "engine/code_page.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_presenter.h"

namespace {

// A run with a window: the dialog decides about a close or the session's end while it is
// up. Once it has ended, only the update's worker may still be removing the old files.
// A close is never left to the default handling while the dialog is up: destroying this
// window would take the dialog down with it, and the program would end with its work
// cut off.
bool interactiveRunTakesMessage(ProgramObjects& objects, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT& answer) {
    if (message != WM_CLOSE && message != WM_QUERYENDSESSION && message != WM_ENDSESSION) return false;
    SetupEngine& setupEngine = objects.engine;
    HWND dialog = objects.presenter.dialog();
    if (dialog && IsWindow(dialog)) {
        answer = SendMessageW(dialog, message, wParam, lParam);
        return true;
    }
    if (message == WM_CLOSE) return false;
    if (message == WM_QUERYENDSESSION) {
        answer = setupEngine.worker.isBusy() ? FALSE : TRUE;
        return true;
    }
    if (wParam) setupEngine.worker.joinWorker(kSessionEndWaitMs);
    answer = 0;
    return true;
}

}  // namespace

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The objects come with the window's creation; the messages before it are the system's own.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* objects = reinterpret_cast<ProgramObjects*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!objects) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT answer = 0;
    if (silentRunTakesMessage(objects->engine, message, answer, wParam, lParam)) return answer;
    if (!silentRunRequested() && interactiveRunTakesMessage(*objects, message, wParam, lParam, answer)) return answer;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool createMainWindow(HINSTANCE instance, HINSTANCE previousInstance, int showCommand,
                      bool checkSingleInstance, ProgramObjects& objects) {
    // Both keys must match: a window of the class with another name is someone else's.
    WideText<256> className(productProfile.windowClassName);
    WideText<256> title(productProfile.title);
    if (!className || !title) return false;
    if (checkSingleInstance) {
        if (anotherCopyRuns(className.text, title.text)) return false;
    }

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
                                  nullptr, nullptr, instance, &objects);
    if (!window) return false;
    ShowWindow(window, showCommand);

    objects.mainWindow = window;
    objects.instance = instance;
    return true;
}
