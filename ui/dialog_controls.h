#pragma once
// What the dialog procedure, the setup commands, the install runner and the update's
// progress share: control states, the install path shown and the update dialog's texts.
#include <windows.h>

#include <cstddef>

class Installation;

// Enables or disables a control of the dialog; a template without it changes nothing.
void enableControl(HWND dialog, int id, bool enabled);

// Shows the installation's installBase\makerName\productFolder as the install path (static 1004).
void refreshInstallPath(HWND dialog, const Installation& installation, const char* makerName, const char* productFolder);

// The update dialog's texts for a product title; false when one does not fit.
bool formatUpdateQuestion(char* out, size_t capacity, const char* title);
bool formatUpdateCaption(char* out, size_t capacity, const char* title);
