#pragma once
// The game running. A running program's image and the libraries it has loaded are held
// by no handle that a sharing check can see: opened for delete with no sharing, they
// look free. Windows then lets them be renamed but not deleted, Wine lets them be
// renamed too, so an update would move a running game aside for good and an uninstall
// would take the data and stop at the program. They are found from the list of running
// processes instead, before anything is changed. Files held open the usual way are
// found by the sharing check; the Restart Manager, where the system has it, names the
// programs that hold them.
#include <windows.h>
#include <restartmanager.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/player_message.h"
#include "engine/unique_handle.h"

constexpr size_t kRunningNameCapacity = 1024;

struct RunningProgram {
    DWORD processId = 0;
    char image[kRunningNameCapacity] = {};  // the program's path, as the system gives it
    char file[kRunningNameCapacity] = {};   // the folder's file it runs as or has loaded, below the folder
};

// The first running program other than this one whose image or one of whose loaded
// libraries is a file in folder or below it. False when none is. Every process is looked
// at, its libraries too, each time: one an earlier look found not running from the
// folder may have loaded one of its libraries since (a player's program that takes the
// game's codec when it first plays a sound).
bool findProgramRunningIn(const char* folder, RunningProgram& found);

// findProgramRunningIn on a thread of its own, begun when the look is made, so that the
// work that changes nothing goes on beside it: the update reads its folders and copies
// its new files beside the old ones while the look goes through every process. Without
// a thread the look is done at once. Waited for at the latest when it goes.
class RunningProgramLook {
public:
    explicit RunningProgramLook(const char* folder);
    ~RunningProgramLook();
    RunningProgramLook(const RunningProgramLook&) = delete;
    RunningProgramLook& operator=(const RunningProgramLook&) = delete;

    // Waits for the look: true when a program runs from the folder, which found then names.
    bool waitFor(RunningProgram& found);
    // The look has ended and found a program; does not wait.
    bool foundOne() const { return done_.load() && runs_; }

private:
    static DWORD WINAPI look(void* self);
    std::string folder_;
    RunningProgram found_;
    bool runs_ = false;
    std::atomic<bool> done_{false};
    UniqueHandle thread_;
};

// The programs other than this one that the Restart Manager says hold the file at path,
// in its order. Empty when the system cannot say or names none.
std::vector<NamedProgram> holdersOfFile(const char* path);

// What the Restart Manager says holds one file: the programs found, up to capacity, in
// programs, and their count. ERROR_SUCCESS, or why it cannot say. Tests put one in its
// place that names a holder, since Wine's Restart Manager names none; the program
// itself never changes it.
using HolderQuery = DWORD (*)(const wchar_t* path, RM_PROCESS_INFO* programs, UINT capacity, UINT* count);
extern HolderQuery queryHolders;

// The running program as the player is told of it: its image's file name and its id.
NamedProgram namedProgram(const RunningProgram& program);
// Logs the program that runs from folder, with its id and path, as the reason nothing is done.
void logRunningProgram(const char* folder, const RunningProgram& program);
// A program that runs from folder, or has one of its libraries loaded: nothing may be
// touched while one runs (its image would be moved aside for good, or stop a delete part
// of the way). Found in running and logged as the reason nothing is done. False when none
// runs.
bool refusedWhileRunning(const char* folder, RunningProgram& running);
// For a file held past the retries: the programs that the Restart Manager says hold it,
// logged as the front end names them (none when the system cannot say).
std::vector<NamedProgram> holdersOf(const char* path);
