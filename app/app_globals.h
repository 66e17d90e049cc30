#pragma once
// The process-wide objects of both programs, owned by the start-up. The dialogs never
// reach them by name: they get them through their creation parameter.
#include <windows.h>

#include "engine/setup_engine.h"
#include "shell/folder_browser.h"
#include "ui/dialog_context.h"
#include "ui/dialog_presenter.h"

// Constructed before WinMain runs; its destructor runs at process exit.
extern SetupEngine setupEngine;
extern FolderBrowser folderBrowser;
// The dialog's side of what the engine reports, shown in the main dialog while it is up.
extern DialogPresenter dialogPresenter;
extern HWND mainWindow;
extern HINSTANCE appInstance;

// The main dialog's creation parameter: these objects, the product profile and the
// clean-up copy, with appInstance as it stands now.
DialogContext programDialogContext();
