#pragma once
// What the dialogs work on, handed to the main dialog as its creation parameter
// (DialogBoxParam's or CreateDialogParam's lParam) and from it to the item selection and
// the install runner. The start-up owns every part and keeps it for as long as the dialog
// lives; nothing in ui/ reaches the program's objects any other way.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "engine/setup_engine.h"
#include "shell/folder_browser.h"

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

struct DialogContext {
    HINSTANCE instance = nullptr;  // the templates' module
    SetupEngine* engine = nullptr;
    FolderBrowser* folderBrowser = nullptr;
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
};

// The context a dialog was created with; null before WM_INITDIALOG has stored it.
DialogContext* dialogContextOf(HWND dialog);
void keepDialogContext(HWND dialog, LPARAM creationParameter);
