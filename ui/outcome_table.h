#pragma once
// What each outcome of an install, update or uninstall says, in one place: the caption of
// the box the player reads at the end, the words a run without a window logs, and the exit
// code it ends with.
#include <windows.h>

#include "engine/operation_result.h"

// As Windows Installer names them, for a deployment tool to act on.
constexpr int kExitDone = 0;
constexpr int kExitHeldFile = ERROR_SHARING_VIOLATION;     // 32
constexpr int kExitDiskFull = ERROR_DISK_FULL;             // 112
constexpr int kExitCancelled = ERROR_INSTALL_USEREXIT;     // 1602
constexpr int kExitFailed = ERROR_INSTALL_FAILURE;         // 1603
constexpr int kExitNotInstalled = ERROR_UNKNOWN_PRODUCT;   // 1605
constexpr int kExitNewerInstalled = ERROR_PRODUCT_VERSION;  // 1638: the update would be a downgrade

struct OutcomeTexts {
    Outcome outcome;
    const char* caption;  // of the box that tells the end
    const char* logText;  // "ended: <logText>: <subject>"
    int exitCode;
};

const OutcomeTexts& outcomeTexts(Outcome outcome);
