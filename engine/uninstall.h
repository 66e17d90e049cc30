#pragma once
// The uninstall of the game (uninstall.cpp), and the removal of the installed setup that
// stays behind it: it works on the parts of the engine it is handed, the installation's
// facts and record, the worker, the report of how it ended, the update (whose leftovers
// are settled first) and the Start-menu group the install made.
#include <windows.h>

#include <cstddef>

class Installation;
class OperationReport;
class StartMenuGroupState;
class Updater;
class Worker;

class Uninstaller {
public:
    Uninstaller(Installation& installation, Worker& worker, OperationReport& report, Updater& update,
              StartMenuGroupState& group)
        : installation_(installation), worker_(worker), report_(report), update_(update), group_(group) {}
    Uninstaller(const Uninstaller&) = delete;
    Uninstaller& operator=(const Uninstaller&) = delete;

    // Clears any cancel request, then removes the installation. A request taken before the
    // first delete ends it with Cancelled and nothing changed.
    bool run();
    // The uninstall without clearing the cancel request.
    bool removeInstallation();
    // Starts removeInstallation on the worker after clearing the cancel request, for a run
    // without a window.
    bool start();
    // After an uninstall that the installed setup of dir ran: that setup, and the folders
    // the uninstall emptied, go. Only in a folder of the setup's shape, never through a
    // link, never while a record names an installation, and only a file that is this
    // very program. One that another program holds is left for removal at the next
    // restart with those folders. False when the installed setup stays.
    bool removeSetupLeftBehind(const char* dir);
    // With no record: this program is the installed setup of dir that an uninstall left
    // behind when its clean-up copy was cut off (the game's executable is gone from a
    // folder of the setup's shape beside it).
    bool runsAsSetupLeftBehind(char* dir, size_t capacity) const;

private:
    // The uninstall's thread: removeInstallation; its parameter is the uninstall.
    static DWORD WINAPI onWorker(void* uninstall);
    bool deleteInstalledFiles(const char* dir);
    // The first listed file still under dir after the deletes, with the system's reason
    // it stays; null when every one is gone.
    const char* firstFileLeft(const char* dir, DWORD& reason) const;
    // The folders the install made under and above dir, each when it is empty.
    void removeEmptyFolders(const char* dir);
    // The first listed file under dir that another program holds open, or null.
    const char* firstHeldFile(const char* dir) const;

    Installation& installation_;
    Worker& worker_;
    OperationReport& report_;
    Updater& update_;
    StartMenuGroupState& group_;
};
