#pragma once
// The in-process tests hold the program's objects themselves, as the start-up does for a
// run, under the names the tests use for them.
#include <windows.h>

#include "app/program_objects.h"

extern ProgramObjects testProgram;
extern SetupEngine& setupEngine;
extern FolderBrowser& folderBrowser;
extern DialogPresenter& dialogPresenter;
extern HWND& mainWindow;
extern HINSTANCE& appInstance;

// The main dialog's creation parameter, made from the tests' objects.
inline DialogContext programDialogContext() { return programDialogContext(testProgram); }
