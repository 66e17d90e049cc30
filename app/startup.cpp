#include "app/startup.h"

#include <cstring>
#include <cwchar>

#include "app/program_objects.h"
#include "app/cleanup_copy.h"
#include "app/library_search.h"
#include "app/main_window.h"
#include "app/product_profile.h"
#include "app/silent_run.h"
#include "app/update_key.h"
#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/start_menu_group.h"
#include "shell/shortcuts.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/install_runner.h"
#include "ui/main_dialog.h"

namespace {

// The engine reads the update's files from the program's folder in Shift-JIS. A folder
// that code page cannot name even by its short form (a volume that keeps no 8.3 names)
// is said at once, by the name the system gives it, with what to do.
bool programFolderNameable(HWND mainWindow) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return true;
    if (wchar_t* separator = std::wcsrchr(path, L'\\')) *separator = L'\0';
    char folder[MAX_PATH];
    if (fromSystemPath(folder, sizeof folder, path)) return true;
    messageBoxNaming(mainWindow, "このプログラムのあるフォルダの名前には、使えない文字が含まれています。\n", path,
                     "\nこのプログラムのフォルダを、英数字だけの名前のフォルダ（例: C:\\Velmora）に移してから、"
                     "もう一度起動してください。",
                     "確認", MB_OK | MB_ICONWARNING);
    return false;
}

void initialiseEngine(SetupEngine& setupEngine) {
    // The group the install makes and the uninstall removes is the shell's.
    startMenuGroup.make = createShortcuts;
    startMenuGroup.remove = removeShortcuts;
    const ProductProfile& profile = productProfile;
    profile.mainFileList[0] = profile.executableName;
    setupEngine.initialise(profile.mainFileList, profile.updateFileList, profile.volumeLabelList,
                           profile.makerName, profile.title, profile.productFolder,
                           profile.installMegabytes, profile.registryKeyPath);
    setupEngine.update.state.signedUpdateRequired = profile.signedUpdateRequired;
    // A resource of another size is no key: no manifest verifies, and a signed update is refused.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_UPDATE_KEY), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* key = loaded ? LockResource(loaded) : nullptr;
    if (key && SizeofResource(nullptr, found) == sizeof setupEngine.update.state.updateKey) {
        std::memcpy(setupEngine.update.state.updateKey, key, sizeof setupEngine.update.state.updateKey);
        setupEngine.update.state.updateKeySize = sizeof setupEngine.update.state.updateKey;
    }
}

}  // namespace

int runStartUp(ProgramKind program, HINSTANCE instance, HINSTANCE previousInstance, int showCommand, int dialogId,
               bool withCommonControls) {
    // Never destroyed: a worker that the session's end did not wait for may still use
    // them as the process ends.
    ProgramObjects& objects = *new ProgramObjects;
    SetupEngine& setupEngine = objects.engine;
    int refused = 0;
    if (!acceptCommandLine(program, objects.presenter, refused)) return refused;
    if (silentRunRequested()) showCommand = SW_HIDE;
    // Before the first window: making it has the system load libraries for the program.
    restrictLibrarySearch();
    if (cleanupCopyRequested()) {
        initialiseEngine(setupEngine);
        return runCleanupCopy(setupEngine);
    }
    if (!createMainWindow(instance, previousInstance, showCommand, true, objects)) return exitCodeForAnotherCopy();

    initialiseEngine(setupEngine);
    // Before anything else touches the game: an update that was cut off is finished or
    // undone, so that no file stays missing or mixed.
    setupEngine.update.recoverInterrupted(true);
    settleLeftCleanupFolders();
    objects.presenter.setProgressControl(IDC_PROGRESS);
    objects.folderBrowser.init(objects.instance, objects.mainWindow);
    if (silentRunRequested()) return runSilentOperation(setupEngine);
    if (!programFolderNameable(objects.mainWindow)) return ERROR_INSTALL_FAILURE;
    // A template's common control (the setup's progress bar) needs its class registered
    // before the dialog is made, or the dialog cannot be made at all.
    if (withCommonControls) {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
        late::InitCommonControlsEx(&controls);
    }

    // Kept until the function returns: the dialog, and a runner it started, use it.
    DialogContext context = programDialogContext(objects);
    INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(dialogId), objects.mainWindow,
                                     mainDialogProc, reinterpret_cast<LPARAM>(&context));
    // Without the dialog nothing would ever post WM_QUIT: end here instead of polling.
    if (result == -1 || result == 0) {
        context.installRunner->join(false);
        setupEngine.worker.joinWorker();
        return 0;
    }

    MSG message;
    int code = 0;
    for (;;) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            if (got == 0) code = static_cast<int>(message.wParam);
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The update's worker may still be removing the old files, and an install runner that
    // was asked to close may still be taking its copy back: the process ends after both.
    context.installRunner->join(false);
    setupEngine.worker.joinWorker();
    context.closeRequest->allowSessionEnd();
    return code;
}
