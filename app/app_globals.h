#pragma once
// The process-wide objects of the updater.
#include <windows.h>

#include "engine/setup_engine.h"
#include "shell/folder_browser.h"

// Constructed before WinMain runs; its destructor runs at process exit.
extern SetupEngine setupEngine;
extern FolderBrowser folderBrowser;
extern HWND mainWindow;
extern HINSTANCE appInstance;
