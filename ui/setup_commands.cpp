#include "shell/launch.h"
#include "ui/setup_commands.h"

#include <cstring>

#include "engine/code_page.h"
#include "engine/file_predicates.h"
#include "engine/text_format.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_presenter.h"
#include "ui/dialog_controls.h"
#include "ui/install_runner.h"
#include "ui/selection_dialog.h"

namespace {

INT_PTR installOrAbort(HWND dialog, DialogContext& context) {
    SetupEngine& engine = *context.engine;
    // An abort is honoured only while the worker copies: the copy side alone sees it.
    if (engine.worker.isBusy()) {
        engine.worker.cancel.request();
        enableControl(dialog, IDC_INSTALL, false);
        return TRUE;
    }
    // A runner before or after its copy (or showing a message): never a second one.
    if (!context.installRunner->done()) return TRUE;

    ItemSelection selection;
    selection.context = &context;
    DialogBoxParamW(context.instance, MAKEINTRESOURCEW(IDD_SELECTION), dialog, selectionDialogProc,
                    reinterpret_cast<LPARAM>(&selection));
    // A close that came while the selection was up starts nothing.
    if (selection.result == kSelectionCancelled || context.closeRequest->requested()) return TRUE;

    keepKeysOffInstallButton(dialog);
    if (!context.installRunner->start(dialog, engine, *context.closeRequest)) {
        giveKeysBackToInstallButton(dialog);
        return FALSE;
    }
    setDialogItemText(dialog, IDC_INSTALL, "中断");
    context.closeRequest->blockSessionEnd(context.title, "インストール");
    return TRUE;
}

void launch(HWND dialog, SetupEngine& engine) {
    if (!launchProduct(engine)) return;
    EndDialog(dialog, IDCANCEL);
    PostQuitMessage(0);
}

void chooseInstallBase(HWND dialog, DialogContext& context) {
    SetupEngine& engine = *context.engine;
    FolderBrowser& folderBrowser = *context.folderBrowser;
    // Owned by the dialog, which stays disabled while the picker is up.
    folderBrowser.init(context.instance, dialog);
    // A cancelled picker, or one that chose no folder, leaves the base as it was.
    if (!folderBrowser.browse(engine.installation.installBase, sizeof engine.installation.installBase, 0, 0)) return;
    // A drive root such as "D:\" becomes "D:"; the path display adds the backslash.
    if (std::strlen(engine.installation.installBase) == 3) engine.installation.installBase[2] = '\0';
    refreshInstallPath(dialog, engine.installation, context.makerName, context.productFolder);
}

void uninstall(HWND dialog, DialogContext& context) {
    SetupEngine& engine = *context.engine;
    // Started as the installed setup, the program cannot remove its own file: its clean-up
    // copy is made before anything changes, and the program ends once the uninstall stands.
    char runningIn[1024];
    const bool asInstalledSetup = engine.installation.runsAsInstalledSetup(runningIn, sizeof runningIn);
    std::unique_ptr<SelfRemoval> cleanup;
    if (asInstalledSetup) {
        if (context.makeSelfRemoval) cleanup = context.makeSelfRemoval(engine);
        if (!cleanup || !cleanup->prepare(runningIn)) return;
    }
    if (!engine.uninstall.run()) return;
    if (asInstalledSetup) {
        cleanup->letGo();
        EndDialog(dialog, IDCANCEL);
        PostQuitMessage(0);
        return;
    }
    engine.setInstallRange(0, 0, 9999);
    enableControl(dialog, IDC_INSTALL, true);
    enableControl(dialog, IDC_UNINSTALL, false);
    enableControl(dialog, IDC_LAUNCH, false);
    enableControl(dialog, IDC_BROWSE, true);
}

void openManual(SetupEngine& engine) {
    char source[1024];
    char path[1024];
    if (!engine.installation.copySourceDir(source, sizeof source)) return;
    if (!manualPath(source, path, sizeof path)) return;
    runProgram(engine, path, "");
}

}  // namespace

bool manualPath(const char* sourceDir, char* out, size_t capacity) {
    char folder[1024];
    if (!copyText(folder, sizeof folder, sourceDir)) return false;
    if (char* cut = lastBackslash(folder)) *cut = '\0';
    return formatText(out, capacity, "%s\\manual\\manual.html", folder);
}

bool isSetupCommand(int id) {
    switch (id) {
        case IDC_INSTALL:
        case IDC_LAUNCH:
        case IDC_BROWSE:
        case IDC_README:
        case IDC_UNINSTALL:
        case IDC_MANUAL:
            return true;
        default:
            return false;
    }
}

INT_PTR setupCommand(HWND dialog, DialogContext& context, int id) {
    switch (id) {
        case IDC_INSTALL:
            return installOrAbort(dialog, context);
        case IDC_LAUNCH:
            launch(dialog, *context.engine);
            break;
        case IDC_BROWSE:
            chooseInstallBase(dialog, context);
            break;
        case IDC_README:
            openReadme(*context.engine);
            break;
        case IDC_UNINSTALL:
            uninstall(dialog, context);
            break;
        case IDC_MANUAL:
            openManual(*context.engine);
            break;
        default:
            break;
    }
    return TRUE;
}
