// Hands programs and documents to the shell's "open" verb of the desktop's shell, so that
// what opens runs with the player's own rights and never with this program's
// administrators' ones: a program or an editor started from here would hand whoever sits
// at the keyboard those rights through its file dialog. Where no desktop shell answers,
// nothing is started.
#include "shell/launch.h"

#include "engine/setup_engine.h"

#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <strsafe.h>

#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/text_format.h"

namespace {

// A text for the shell's automation calls.
class AutomationText {
public:
    explicit AutomationText(const wchar_t* text) : text_(late::SysAllocString(text)) {}
    ~AutomationText() { late::SysFreeString(text_); }
    AutomationText(const AutomationText&) = delete;
    AutomationText& operator=(const AutomationText&) = delete;
    explicit operator bool() const { return text_ != nullptr; }
    VARIANT variant() const {
        VARIANT value = {};
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = text_;
        return value;
    }
    BSTR get() const { return text_; }

private:
    BSTR text_ = nullptr;
};

VARIANT integerVariant(LONG number) {
    VARIANT value = {};
    V_VT(&value) = VT_I4;
    V_I4(&value) = number;
    return value;
}

template <typename I>
bool queryInterface(IUnknown* from, ComPtr<I>& to) {
    return SUCCEEDED(from->QueryInterface(__uuidof(I), reinterpret_cast<void**>(to.put())));
}

// The automation object of the desktop's folder view, reached through the desktop's
// top-level browser: it belongs to the Explorer that draws the player's desktop, and
// what it starts gets that Explorer's rights. False where no desktop window answers (a
// session without Explorer, the system account's).
bool desktopShell(ComPtr<IShellDispatch2>& shell) {
    ComPtr<IShellWindows> windows;
    if (FAILED(late::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                      reinterpret_cast<void**>(windows.put())))) {
        return false;
    }
    VARIANT desktop = integerVariant(CSIDL_DESKTOP);
    VARIANT noRoot = {};
    long window = 0;
    ComPtr<IDispatch> browserObject;
    // S_FALSE, with no object, when there is no desktop window.
    if (windows->FindWindowSW(&desktop, &noRoot, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, browserObject.put()) != S_OK ||
        !browserObject) {
        return false;
    }
    ComPtr<IServiceProvider> services;
    if (!queryInterface(browserObject.get(), services)) return false;
    ComPtr<IShellBrowser> browser;
    if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                      reinterpret_cast<void**>(browser.put())))) {
        return false;
    }
    ComPtr<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.put())) || !view) return false;
    ComPtr<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.put())))) {
        return false;
    }
    ComPtr<IShellFolderViewDual> folderView;
    if (!queryInterface(background.get(), folderView)) return false;
    ComPtr<IDispatch> application;
    if (FAILED(folderView->get_Application(application.put())) || !application) return false;
    return queryInterface(application.get(), shell);
}

// True once a desktop shell has been handed the target, whatever became of it: what
// that shell could not start is never retried with this program's rights. False when
// there is none, and nothing was started.
bool openThroughTheDesktop(const wchar_t* target, const wchar_t* parameters, const wchar_t* folder) {
    // The texts first, so that oleaut32 comes from the system folder before COM's
    // marshalling needs it.
    AutomationText file(target), arguments(parameters), directory(folder), verb(L"open");
    if (!file || !arguments || !directory || !verb) return false;
    ComPtr<IShellDispatch2> shell;
    if (!desktopShell(shell)) return false;
    shell->ShellExecute(file.get(), arguments.variant(), directory.variant(), verb.variant(),
                        integerVariant(SW_SHOWNORMAL));
    return true;
}

// A path too long to compose names nothing to open; the result still tells, as for any
// launch, whether COM could be set up.
bool nothingToOpen() {
    ComScope com;
    return com.usable();
}

}  // namespace

DesktopShellOpen openThroughDesktopShell = openThroughTheDesktop;

bool runProgram(SetupEngine& engine, const char* path, const char* parameters, const char* startFolder) {
    ComScope com;
    if (!com.usable()) return false;

    WidePath widePath(path);
    WidePath wideParameters(parameters);
    WidePath wideStartFolder(startFolder ? startFolder : "");
    if (!widePath || !wideParameters || !wideStartFolder) return true;
    // A path whose long form cannot be had (missing file, invalid path) goes to the
    // shell as it was given; a long form that does not fit is never used cut.
    wchar_t longPath[kTextCapacity];
    DWORD length = GetLongPathNameW(widePath.text, longPath, kTextCapacity);
    const wchar_t* target = (length > 0 && length < kTextCapacity) ? longPath : widePath.text;

    // The desktop's shell starts in its own folder: it is given this process's current
    // folder, where the shell of this process would start what it opens. A target that is
    // not there starts nothing. A folder given is handed to the shell, never entered:
    // Windows enters no folder deeper than 258 characters, and the one entered would be
    // held by this process.
    wchar_t folder[kTextCapacity];
    DWORD folderLength = GetCurrentDirectoryW(kTextCapacity, folder);
    bool haveFolder = folderLength > 0 && folderLength < kTextCapacity;
    if (startFolder) haveFolder = SUCCEEDED(StringCchCopyW(folder, kTextCapacity, wideStartFolder.text));
    if (!haveFolder || GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES) return true;
    if (openThroughDesktopShell(target, wideParameters.text, folder)) return true;
    // An administrator's password typed at a standard user's desktop, a session whose
    // shell is not Explorer: the player starts it from their own shell.
    char game[kTextCapacity];
    const bool isGame = engine.installation.mainFiles && formatText(game, sizeof game, "%s\\%s", engine.installation.installDir, engine.installation.mainFiles[0]) &&
                        sameTextIgnoringCase(game, path);
    char text[kTextCapacity + 512];
    const bool told =
        isGame ? formatText(text, sizeof text,
                            "デスクトップのシェルが応答しないため、このセットアップからは起動できません。\n"
                            "スタートメニューの「%s」→「%s」から起動してください。",
                            engine.installation.makerFolder, engine.installation.productTitle)
             : formatText(text, sizeof text,
                          "デスクトップのシェルが応答しないため、このセットアップからは開けません。\n"
                          "エクスプローラーで次のファイルを開いてください。\n%s",
                          path);
    if (told) engine.tell(text, "確認", MB_OK | MB_ICONINFORMATION);
    return false;
}

bool launchProduct(SetupEngine& engine) {
    char path[kTextCapacity];
    if (!engine.installation.mainFiles || !formatText(path, sizeof path, "%s\\%s", engine.installation.installDir, engine.installation.mainFiles[0])) return nothingToOpen();
    return runProgram(engine, path, "", engine.installation.installDir);
}

bool openReadme(SetupEngine& engine) {
    char path[kTextCapacity];
    const char* folder = engine.installation.installed ? engine.installation.installDir : engine.installation.sourceDir;
    if (!formatText(path, sizeof path, "%s\\%s", folder, "readme.txt")) return nothingToOpen();
    return runProgram(engine, path, "");
}
