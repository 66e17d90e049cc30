#pragma once
// The setup engine the front ends drive, composed of its parts, each owned by the file
// named after it: installation.h (the installation's facts and its record), worker.h (the
// worker thread and its cancel token), file_copier.h (the copier), install_state.h and
// update_state.h (the install's and the update's own state), operation_result.h (how the
// last operation ended) and start_menu_group.h (the group the shell made). Declared here
// are the operations that need more than one part: the install (install.cpp, its copy
// copy_worker.cpp), the update (update.cpp, signed_update.cpp) and the uninstall
// (uninstall.cpp). The road of an update is initialise -> readRecord -> update ->
// copyFile, each in its own file of this folder.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_copier.h"
#include "engine/install.h"
#include "engine/installation.h"
#include "engine/operation_result.h"
#include "engine/start_menu_group.h"
#include "engine/uninstall.h"
#include "engine/unique_handle.h"
#include "engine/update.h"
#include "engine/worker.h"

class InstallJournal;


class SetupEngine : public Installation, public Worker, public OperationReport, public FileCopier,
                    public StartMenuGroupState {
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

    // The install (install.h), the update (update.h) and the uninstall (uninstall.h), each
    // on the parts above.
    Installer install;
    Updater update;
    Uninstaller uninstall;

};
