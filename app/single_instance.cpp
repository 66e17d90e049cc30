#include "app/single_instance.h"

#include <utility>

#include "app/product_profile.h"
#include "engine/code_page.h"
#include "engine/protected_files.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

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

}  // namespace

HANDLE singleInstanceHandle() { return singleInstanceMutex.get(); }

bool anotherCopyRuns(const wchar_t* className, const wchar_t* title) {
    // A copy this mutex proves running or not running makes any window beside it a
    // look-alike.
    const Claim claim = claimSingleInstance();
    if (claim == Claim::AnotherCopy) return true;
    return claim == Claim::Unusable && elevatedWindowRuns(className, title);
}
