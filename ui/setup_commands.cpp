#include "ui/setup_commands.h"

#include <cstring>

#include "app/app_globals.h"
#include "app/cleanup_copy.h"
#include "engine/code_page.h"
#include "engine/text_format.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_presenter.h"
#include "ui/dialog_controls.h"
#include "ui/install_runner.h"
#include "ui/selection_dialog.h"

namespace {

INT_PTR installOrAbort(HWND dialog) {
    // An abort is honoured only while the worker copies: the copy side alone sees it.
    if (setupEngine.isBusy()) {
        setupEngine.cancel.request();
        enableControl(dialog, IDC_INSTALL, false);
        return TRUE;
    }
    // A runner before or after its copy (or showing a message): never a second one.
    if (!installRunnerDone()) return TRUE;

    DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_SELECTION), mainDialog, selectionDialogProc, 0);
    // A close that came while the selection was up starts nothing.
    if (selectionResult == kSelectionCancelled || closeRequested()) return TRUE;

    keepKeysOffInstallButton(dialog);
    if (!startInstallRunner()) {
        giveKeysBackToInstallButton(dialog);
        return FALSE;
    }
    setDialogItemText(dialog, IDC_INSTALL, "中断");
    blockSessionEnd("インストール");
    return TRUE;
}

void launch(HWND dialog) {
    if (!setupEngine.launchProduct()) return;
    EndDialog(dialog, IDCANCEL);
    PostQuitMessage(0);
}

void chooseInstallBase(HWND dialog) {
    // Owned by the dialog, which stays disabled while the picker is up.
    folderBrowser.init(appInstance, dialog);
    // A cancelled picker, or one that chose no folder, leaves the base as it was.
    if (!folderBrowser.browse(setupEngine.installBase, sizeof setupEngine.installBase, 0, 0)) return;
    // A drive root such as "D:\" becomes "D:"; the path display adds the backslash.
    if (std::strlen(setupEngine.installBase) == 3) setupEngine.installBase[2] = '\0';
    refreshInstallPath(dialog);
}

void uninstall(HWND dialog) {
    // Started as the installed setup, the program cannot remove its own file: its clean-up
    // copy is made before anything changes, and the program ends once the uninstall stands.
    char runningIn[1024];
    const bool asInstalledSetup = setupEngine.runsAsInstalledSetup(runningIn, sizeof runningIn);
    CleanupCopy cleanup;
    if (asInstalledSetup && !cleanup.prepare(runningIn, "")) {
        cleanup.tellFailure(setupEngine);
        return;
    }
    if (!setupEngine.uninstall()) return;
    if (asInstalledSetup) {
        cleanup.letGo();
        EndDialog(dialog, IDCANCEL);
        PostQuitMessage(0);
        return;
    }
    setupEngine.setInstallRange(0, 0, 9999);
    enableControl(dialog, IDC_INSTALL, true);
    enableControl(dialog, IDC_UNINSTALL, false);
    enableControl(dialog, IDC_LAUNCH, false);
    enableControl(dialog, IDC_BROWSE, true);
}

void openManual() {
    char source[1024];
    char path[1024];
    if (!setupEngine.copySourceDir(source, sizeof source)) return;
    if (!manualPath(source, path, sizeof path)) return;
    setupEngine.runProgram(path, "");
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

INT_PTR setupCommand(HWND dialog, int id) {
    switch (id) {
        case IDC_INSTALL:
            return installOrAbort(dialog);
        case IDC_LAUNCH:
            launch(dialog);
            break;
        case IDC_BROWSE:
            chooseInstallBase(dialog);
            break;
        case IDC_README:
            setupEngine.openReadme();
            break;
        case IDC_UNINSTALL:
            uninstall(dialog);
            break;
        case IDC_MANUAL:
            openManual();
            break;
        default:
            break;
    }
    return TRUE;
}
