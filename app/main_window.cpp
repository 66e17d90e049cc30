#include "app/main_window.h"

#include <utility>

#include "app/app_globals.h"
#include "app/product_profile.h"
#include "app/silent_run.h"
#include "engine/code_page.h"
#include "engine/protected_files.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"
#include "ui/control_ids.h"
#include "ui/dialog_presenter.h"

namespace {

// Owned until the process ends: while it is open, no other copy may start.
UniqueHandle singleInstanceMutex;

// The window alone cannot tell two copies started at one moment apart: each looks
// before either has made its window, and both would then work on the same files. The
// first to make this mutex runs. It lives in the global namespace, since a copy of
// another user on the same machine (fast user switching) works on the same
// installation. Every copy makes it owned by the Administrators group and open to
// administrators and the system alone; any user may make an object of this name first
// (with a security that denies everyone, to stop every copy for good), and one that no
// administrator owns counts as nothing.
enum class Claim { Ours, AnotherCopy, Unusable };

Claim claimSingleInstance() {
    char name[MAX_PATH];
    if (!formatText(name, sizeof name, "Global\\%s", productProfile.windowClassName)) return Claim::Unusable;
    WideText<MAX_PATH> wideName(name);
    AdminOnlySecurity security(AdminOnly::NamedObject);
    if (!wideName || !security) return Claim::Unusable;
    UniqueHandle mutex(CreateMutexW(security.attributes(), FALSE, wideName.text));
    DWORD error = GetLastError();
    // A token that may not name the group the owner leaves it to its default owner, which
    // for an elevated administrator is that group and for the system the system.
    AdminOnlySecurity defaultOwner(AdminOnly::NamedObjectOfDefaultOwner);
    if (!mutex && error == ERROR_INVALID_OWNER && defaultOwner) {
        mutex.reset(CreateMutexW(defaultOwner.attributes(), FALSE, wideName.text));
        error = GetLastError();
    }
    // A copy's mutex is open to every administrator: a refusal is someone else's object.
    if (!mutex) return Claim::Unusable;
    if (error == ERROR_ALREADY_EXISTS) return ownedByAdministrators(mutex.get()) ? Claim::AnotherCopy : Claim::Unusable;
    singleInstanceMutex = std::move(mutex);
    return Claim::Ours;
}

// Where the mutex cannot be had, a window of the class and title counts only when its
// program runs elevated, as every copy does: any program of this desktop can make such a
// window, and another user's run on it (runas) too.
bool elevatedWindowRuns(const wchar_t* className, const wchar_t* title) {
    for (HWND window = FindWindowExW(nullptr, nullptr, className, title); window;
         window = FindWindowExW(nullptr, window, className, title)) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
        HANDLE rawToken = nullptr;
        if (!process || !OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) continue;
        UniqueHandle token(rawToken);
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
            elevation.TokenIsElevated) {
            return true;
        }
    }
    return false;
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
    if (checkSingleInstance) {
        // A copy this mutex proves running or not running makes any window beside it a
        // look-alike.
        const Claim claim = claimSingleInstance();
        if (claim == Claim::AnotherCopy) return false;
        if (claim == Claim::Unusable && elevatedWindowRuns(className.text, title.text)) return false;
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
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return false;
    ShowWindow(window, showCommand);

    mainWindow = window;
    appInstance = instance;
    return true;
}
