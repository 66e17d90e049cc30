#pragma once
// The exit codes a deployment tool acts on, as Windows Installer names them.
#include <windows.h>

constexpr int kExitDone = 0;
constexpr int kExitHeldFile = ERROR_SHARING_VIOLATION;       // 32
constexpr int kExitBadCommandLine = ERROR_INVALID_PARAMETER; // 87
constexpr int kExitDiskFull = ERROR_DISK_FULL;               // 112
constexpr int kExitCancelled = ERROR_INSTALL_USEREXIT;       // 1602
constexpr int kExitFailed = ERROR_INSTALL_FAILURE;           // 1603
constexpr int kExitNotInstalled = ERROR_UNKNOWN_PRODUCT;     // 1605
constexpr int kExitAnotherCopy = ERROR_INSTALL_ALREADY_RUNNING;  // 1618
constexpr int kExitNewerInstalled = ERROR_PRODUCT_VERSION;       // 1638: the update would be a downgrade
