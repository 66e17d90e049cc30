#pragma once
// The setup dialog's own commands: install (abort while a copy runs), start the game,
// choose the install base folder, readme, uninstall and manual. The update dialog has
// none of their controls.
#include <windows.h>

#include "ui/dialog_context.h"

bool isSetupCommand(int id);
// The dialog procedure's result for the command.
INT_PTR setupCommand(HWND dialog, DialogContext& context, int id);
// The manual's path beside the source subfolder: "D:\Velmora" gives
// "D:\manual\manual.html". False when it does not fit.
bool manualPath(const char* sourceDir, char* out, size_t capacity);
