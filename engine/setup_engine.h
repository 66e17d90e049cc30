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
#include "engine/install_state.h"
#include "engine/installation.h"
#include "engine/operation_result.h"
#include "engine/start_menu_group.h"
#include "engine/uninstall.h"
#include "engine/unique_handle.h"
#include "engine/update.h"
#include "engine/worker.h"

class InstallJournal;

// The install's copy thread; its parameter is the engine.
DWORD WINAPI copyWorker(void* engine);

class SetupEngine : public Installation, public Worker, public OperationReport, public InstallState, public FileCopier,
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

    // The install (install.cpp). freeMegabytes gives the megabytes free to the caller on
    // the folder's disk, or kFreeSpaceUnknown when no folder on the path exists or the disk
    // cannot be measured, which passes every space check.
    bool install();
    // Puts the running program into an installation that lacks its installed setup (one
    // made before the install kept it); true when the installed setup stands.
    bool addInstalledSetup();
    // questionClosed: the folder question was ended by a close, answering neither yes nor no.
    bool makeDirectoryPath(const char* path, bool& questionClosed);
    uint32_t freeMegabytes(const char* folder);
    static constexpr uint32_t kFreeSpaceUnknown = 0xFFFFFFFFu;

    // The install's copy, its progress and status line (copy_worker.cpp)
    uint32_t selectedBytes();
    bool copySelectedFiles();
    void updateProgress();
    void initProgress(uint16_t range);

    // The update (update.h) and the uninstall (uninstall.h), on the parts above.
    Update update;
    Uninstall uninstall;

private:
    // The install's (install.cpp, copy_worker.cpp).
    bool ensureDirectory(const char* path);
    void showStatus(const char* text);
    void showStatus(Message id);
    // The shell's group (start_menu_group.h); false when none is named.
    bool makeStartMenuGroup(int kind);
};
