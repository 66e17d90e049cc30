#pragma once
// What the dialogs work on and keep, handed to the main dialog as its creation parameter
// (DialogBoxParam's or CreateDialogParam's lParam) and from it to the item selection and
// the install runner. The start-up owns it and keeps it for as long as the dialog and its
// runner live; nothing in ui/ reaches the program's objects, or keeps a state of its own,
// any other way. The runner and the close request are held by pointer so that they stay
// where the runner's thread finds them.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "shell/folder_browser.h"
#include "ui/close_request.h"
#include "ui/dialog_presenter.h"
#include "ui/install_runner.h"

// The installed setup cannot remove its own file: before its uninstall changes anything a
// clean-up copy is made, and it is let go once the uninstall stands. One that is never let
// go is ended unrun when it is destroyed.
class SelfRemoval {
public:
    virtual ~SelfRemoval() = default;
    // For the uninstall of installDir. False when it could not be made: nothing of it is
    // left, and the failure has been told.
    virtual bool prepare(const char* installDir) = 0;
    virtual void letGo() = 0;
};

// Where the dialog's update is: none yet, on the worker, or ended (its box up).
enum class DialogUpdate { Idle, Running, Ended };

// What the main dialog keeps of its own while it is up.
struct MainDialogState {
    // The bold face of statics 1017 and 1018 and the install path box's brush, made at the
    // first colour request and kept until the dialog ends: a control draws with them after
    // the handler returns, so they must outlive the request, and repaints must not make
    // new ones.
    UniqueFont boldFont;
    UniqueBrush installPathBrush;
    DialogUpdate update = DialogUpdate::Idle;
    // True while a command runs. The update and the warnings show message boxes, whose
    // modal loops go on dispatching the dialog's queue: a second click already queued (a
    // double click), or any other command, must not run inside the first one.
    bool commandRunning = false;
};

struct DialogContext {
    HINSTANCE instance = nullptr;  // the templates' module
    SetupEngine* engine = nullptr;
    FolderBrowser* folderBrowser = nullptr;
    // What the engine reports goes to the dialog through it; none: nothing is shown there.
    DialogPresenter* presenter = nullptr;
    // The product's names, as the install path and the dialogs' texts show them.
    const char* title = "";
    const char* makerName = "";
    const char* productFolder = "";
    // The space the install types need, and the figure the item selection keeps for the
    // start-up as the player changes the items.
    uint32_t fullInstallMegabytes = 0;
    uint32_t partialInstallMegabytes = 0;
    uint32_t* installMegabytes = nullptr;
    // Makes the clean-up copy for an uninstall by the installed setup.
    std::unique_ptr<SelfRemoval> (*makeSelfRemoval)(SetupEngine& engine) = nullptr;
    // The main dialog's own, reset as it opens.
    MainDialogState dialog;
    // The setup dialog's install runner; the start-up waits for its last thread after the
    // dialog has ended.
    std::unique_ptr<InstallRunner> installRunner = std::make_unique<InstallRunner>();
    // A close or the session's end asked of the dialog, and the reason it shows meanwhile.
    std::unique_ptr<CloseRequest> closeRequest = std::make_unique<CloseRequest>();
};

// The context a dialog was created with; null before WM_INITDIALOG has stored it.
DialogContext* dialogContextOf(HWND dialog);
void keepDialogContext(HWND dialog, LPARAM creationParameter);
