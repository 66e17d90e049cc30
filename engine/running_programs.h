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

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/player_message.h"

constexpr size_t kRunningNameCapacity = 1024;

struct RunningProgram {
    DWORD processId = 0;
    char image[kRunningNameCapacity] = {};  // the program's path, as the system gives it
    char file[kRunningNameCapacity] = {};   // the folder's file it runs as or has loaded, below the folder
};

// The processes a look went through, each by its id and the time it started.
struct ProcessesSeen {
    std::vector<std::pair<DWORD, uint64_t>> started;
    bool holds(DWORD processId, uint64_t startTime) const;
};

// The first running program other than this one whose image or one of whose loaded
// libraries is a file in folder or below it. False when none is. seen, when given, gets
// every process looked at. passOver, when given, names processes an earlier look found
// not running from the folder: they are passed over, and only programs started since are
// looked at. A look at each process's libraries is the costly part (several milliseconds
// a process, on Windows and Wine alike), and the look before the update's commit is
// there for a player who started the game while the files were copied.
bool findProgramRunningIn(const char* folder, RunningProgram& found, ProcessesSeen* seen = nullptr,
                          const ProcessesSeen* passOver = nullptr);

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
bool refusedWhileRunning(const char* folder, RunningProgram& running, ProcessesSeen* seen = nullptr,
                         const ProcessesSeen* passOver = nullptr);
// For a file held past the retries: the programs that the Restart Manager says hold it,
// logged as the front end names them (none when the system cannot say).
std::vector<NamedProgram> holdersOf(const char* path);
