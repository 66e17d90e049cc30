#pragma once
// The program's objects, made once by the start-up and kept for the whole run. Nothing
// reaches them by name: the start-up hands them to what works on them (the hidden owner
// window, the run without a window, and the main dialog as its creation parameter).
#include <windows.h>

#include "engine/setup_engine.h"
#include "shell/folder_browser.h"
#include "ui/dialog_context.h"
#include "ui/dialog_presenter.h"

struct ProgramObjects {
    SetupEngine engine;
    FolderBrowser folderBrowser;
    // The dialog's side of what the engine reports, shown in the main dialog while it is up.
    DialogPresenter presenter;
    // The hidden owner window and the program's module, once the window is made.
    HWND mainWindow = nullptr;
    HINSTANCE instance = nullptr;
};

// The main dialog's creation parameter: these objects, the product profile and the
// clean-up copy.
DialogContext programDialogContext(ProgramObjects& objects);
