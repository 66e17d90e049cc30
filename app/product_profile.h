#pragma once
// Everything that makes this program the updater of Velmora by Zarvik.
// Constant for the run, except position 0 of mainFileList (written once by the entry
// before the engine copies the list) and installMegabytes (written by item selection).
#include <cstdint>

struct ProductProfile {
    const char* windowClassName;
    const char* title;
    const char* makerName;
    const char* productFolder;
    const char* executableName;
    const char* registryKeyPath;
    uint32_t installMegabytes;
    uint32_t fullInstallMegabytes;
    uint32_t partialInstallMegabytes;
    const char** mainFileList;     // null-terminated
    const char** updateFileList;   // null-terminated
    const char** volumeLabelList;  // null-terminated
    // The updater takes only an update that carries the maker's signed manifest: a folder
    // without one is refused. Off, an update folder without a manifest updates as it always has.
    bool signedUpdateRequired;
};

extern ProductProfile productProfile;
