#pragma once
// The install of the game (install.cpp: the space check, the folder, the record, the entry
// and the group, as a transaction that takes itself back unless committed), with its copy
// and progress (copy_worker.cpp). It owns its own state (install_state.h: what the player
// chose and how far the copy has come) and works on the parts of the engine it is handed,
// the installation's facts and record, the worker, the copier, the report of how it ended
// and the Start-menu group it makes.
#include <windows.h>

#include <cstdint>

#include "engine/install_state.h"
#include "engine/player_message.h"

class FileCopier;
class Installation;
class OperationReport;
class StartMenuGroupState;
class Worker;

class Installer {
public:
    Installer(Installation& installation, Worker& worker, FileCopier& copier, OperationReport& report,
            StartMenuGroupState& group)
        : installation_(installation), worker_(worker), copier_(copier), report_(report), group_(group) {}
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    bool run();
    // Puts the running program into an installation that lacks its installed setup (one
    // made before the install kept it); true when the installed setup stands.
    bool addInstalledSetup();
    // questionClosed: the folder question was ended by a close, answering neither yes nor no.
    bool makeDirectoryPath(const char* path, bool& questionClosed);
    // The megabytes free to the caller on the folder's disk, or kFreeSpaceUnknown when no
    // folder on the path exists or the disk cannot be measured, which passes every space
    // check.
    static uint32_t freeMegabytes(const char* folder);
    static constexpr uint32_t kFreeSpaceUnknown = 0xFFFFFFFFu;

    // The copy, its progress and status line (copy_worker.cpp).
    uint64_t selectedBytes();
    bool copySelectedFiles();
    void updateProgress();
    void initProgress(uint16_t range);

    InstallState state;

private:
    // The copy's thread; its parameter is the install.
    static DWORD WINAPI onWorker(void* install);
    bool ensureDirectory(const char* path);
    void showStatus(const char* text);
    void showStatus(Message id);
    // The shell's group (start_menu_group.h); false when none is named.
    bool makeStartMenuGroup(int kind);

    Installation& installation_;
    Worker& worker_;
    FileCopier& copier_;
    OperationReport& report_;
    StartMenuGroupState& group_;
};
