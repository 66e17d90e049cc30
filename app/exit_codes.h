#pragma once
// The exit codes a deployment tool acts on, as Windows Installer names them: those of an
// operation's outcome come with the outcome's other texts (ui/outcome_table.h), these two
// are the start-up's own.
#include <windows.h>

#include "ui/outcome_table.h"

constexpr int kExitBadCommandLine = ERROR_INVALID_PARAMETER;     // 87
constexpr int kExitAnotherCopy = ERROR_INSTALL_ALREADY_RUNNING;  // 1618
