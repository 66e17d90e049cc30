/*
 * Owns the tests' single ProgramObjects; the references below alias its members, holding no state.
 */
#include "support/program_objects.h"

ProgramObjects testProgram;
SetupEngine& setupEngine = testProgram.engine;
FolderBrowser& folderBrowser = testProgram.folderBrowser;
DialogPresenter& dialogPresenter = testProgram.presenter;
HWND& mainWindow = testProgram.mainWindow;
HINSTANCE& appInstance = testProgram.instance;
