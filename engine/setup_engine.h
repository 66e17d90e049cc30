#pragma once
// The setup engine the front ends drive: its parts, each owned by the file named after it,
// held side by side. The installation's facts and record (installation.h), the worker
// thread with its cancel token (worker.h), how the last operation ended
// (operation_result.h), the copier (file_copier.h) and the Start-menu group the shell made
// (start_menu_group.h) are shared; the install (install.h), the update (update.h) and the
// uninstall (uninstall.h) each own their state and work on the shared parts they are
// handed. The road of an update is initialise -> readRecord -> update.run -> copyFile,
// each in its own file of this folder.
#include <windows.h>

#include <cstdint>

#include "engine/file_copier.h"
#include "engine/install.h"
#include "engine/installation.h"
#include "engine/operation_result.h"
#include "engine/start_menu_group.h"
#include "engine/uninstall.h"
#include "engine/update.h"
#include "engine/worker.h"

class SetupEngine {
public:
    SetupEngine();
    ~SetupEngine();
    SetupEngine(const SetupEngine&) = delete;
    SetupEngine& operator=(const SetupEngine&) = delete;

    // Fills the installation's facts from the product profile (setup_engine.cpp).
    void initialise(const char* const* mainList, const char* const* updateList,
                    const char* const* labelList, const char* maker,
                    const char* title, const char* subdir, uint32_t megabytes,
                    const char* recordKey);
    void setInstallRange(int32_t type, int32_t first, int32_t end);
    // Every question and notice of the operations goes to the front end here
    // (operation_observer.h); gives the button that answered it.
    int tell(const char* text, const char* caption, UINT style);

    // Declared in the order they are made: the copier works in the installation's folder
    // with the worker's cancel token, and the operations on all of them.
    Installation installation;
    Worker worker;
    OperationReport report;
    FileCopier copier;
    StartMenuGroupState group;
    Installer install;
    Updater update;
    Uninstaller uninstall;
};
