#pragma once
// The uninstall that the installed setup runs cannot remove the program it runs as. Before
// the uninstall changes anything, the setup copies itself into a folder of its own under
// the temporary folder (one that only the system and administrators may change), and
// starts that copy suspended once it is checked to be this program; once the uninstall
// stands the copy is let go. It waits for this process to end, holding the
// single-instance mutex from its first moment (so that any other copy counts as another
// copy running), removes the installed setup and the folders the uninstall emptied, and
// leaves its own file to be removed at the next restart, from the system's temporary
// folder, its own folder going at once.
#include <windows.h>

#include <cstdint>
#include <vector>

#include <memory>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "ui/dialog_context.h"

// The system's random source that names the clean-up folders. Tests put a foreseeable
// one in its place, to plant what stands at a name first; the program never changes it.
using RandomSource = BOOLEAN(WINAPI*)(PVOID, ULONG);
extern RandomSource randomBytes;
// Makes the clean-up folder with the access it is given. The system under the tests keeps
// no access list of its own, so tests read what the call is given; the program never
// changes it.
using FolderMaker = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
extern FolderMaker makeCleanupFolder;
// Called with the copy's path once it is written and before it is started: tests stand
// for another program there, to swap the file at that moment; the program leaves it null.
extern void (*cleanupCopyWritten)(const wchar_t* program);
// Called with the folder of a copy that is not let go once nothing of this process holds
// it any more and before its removal: the moment from which the user may rename it and put
// a link at its name. Tests swap it there; the program leaves it null.
extern void (*cleanupFolderLetLoose)(const wchar_t* folder);

class CleanupCopy {
public:
    CleanupCopy() = default;
    // A copy never let go is ended unrun and removed with its folder.
    ~CleanupCopy();
    CleanupCopy(const CleanupCopy&) = delete;
    CleanupCopy& operator=(const CleanupCopy&) = delete;

    // Makes the folder and the copy, and the copy's process, suspended, for the uninstall
    // of installDir; the copy's lines go to logPath (empty: the default log). False when
    // any of it cannot be made: nothing of it is left then, and the failure is kept for
    // tellFailure.
    bool prepare(const char* installDir, const char* logPath);
    bool prepared() const { return static_cast<bool>(thread_); }
    // The uninstall stands: the copy runs, and waits for this process to end.
    void letGo();
    // Says why prepare failed, in the box (or the log) and as the engine's outcome.
    void tellFailure(SetupEngine& engine) const;

private:
    bool fail(const char* what, DWORD error);
    void discard();
    bool makeFolder();
    bool writeCopy(const std::vector<char>& bytes);
    bool holdCopy(const std::vector<char>& bytes);
    bool imageIsHeldCopy();
    bool startCopy(const char* installDir, const char* logPath);
    void tieToThisProcess();
    bool untie();

    wchar_t folder_[MAX_PATH] = {};
    wchar_t program_[MAX_PATH] = {};
    // The folder from the moment it is found to be the one made until the copy is let go:
    // held so, no one can rename it and put another folder or a link at its name, and the
    // copy is made relative to it.
    UniqueHandle folderHeld_;
    BY_HANDLE_FILE_INFORMATION written_ = {};  // the copy as it was made
    UniqueHandle process_;
    UniqueHandle thread_;
    UniqueHandle job_;
    UniqueHandle image_;
    bool letGo_ = false;
    char failure_[512] = {};
    DWORD error_ = ERROR_SUCCESS;
};

// The clean-up copy as the setup dialog's uninstall makes it: its lines go to the default
// log, and a failure to make it is told in a box.
std::unique_ptr<SelfRemoval> makeCleanupCopy(SetupEngine& engine);

// At a start of either program: a clean-up folder that an uninstall killed before it let
// its copy go (or a copy that has done its work) left in the temporary folder goes, with
// the copy in it, when that copy is this setup's own bytes and nothing else is there. A
// copy that still runs, or anything else at such a name, stays.
void settleLeftCleanupFolders();
// Called once a left clean-up folder has been checked to stand at its name as itself,
// before its copy is opened. Tests act there; the program leaves it empty.
extern void (*leftCleanupFolderChecked)(const wchar_t* folder);

// In the clean-up copy: waits for the uninstall's process, which handed itself over as
// this handle value. False, at once, when the value is no process other than this one: the
// run was not started by an uninstall.
bool waitForUninstallToEnd(uint32_t processHandle);
// In the clean-up copy, after that wait: the installed setup of dir and the folders the
// uninstall emptied go, and the copy's own file is left for removal at the next restart,
// moved first out of the user's temporary folder, whose names the user may redirect
// before the restart; its folder goes then. Gives the exit code: 0, or 1603 when the
// installed setup stays.
int cleanUpAfterUninstall(SetupEngine& engine, const char* dir);
