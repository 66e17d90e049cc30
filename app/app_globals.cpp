/*
 * Constructs setupEngine before folderBrowser, destroys them in reverse; both handles start null.
 */
#include "app/app_globals.h"

SetupEngine setupEngine;
FolderBrowser folderBrowser;
HWND mainWindow = nullptr;
HINSTANCE appInstance = nullptr;
