#pragma once
// The update of an installed game (update.cpp, with the maker's manifest checked in
// signed_update_check.cpp and each file judged by it in signed_update.cpp): it owns its
// own state (update_state.h) and works on the parts of the engine it is handed, the
// installation's facts, the worker, the copier and the report of how it ended. It shows nothing: what the player is to read is left in the report's
// result.message, which the front end words.
#include <windows.h>

#include "engine/operation_result.h"
#include "engine/player_message.h"
#include "engine/update_state.h"

class FileCopier;
class Installation;
class ReplacementSet;
class RunningProgramLook;
class SignedUpdate;
class Worker;

// Called on the update's worker once the outcome Done is posted, before the old files are
// removed. Tests hold the worker there; the program leaves it empty.
extern void (*beforeOldFilesRemoved)();

class Updater {
public:
    Updater(Installation& installation, Worker& worker, FileCopier& copier, OperationReport& report)
        : installation_(installation), worker_(worker), copier_(copier), report_(report) {}
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Clears any cancel request, applies the update and removes the old files.
    Outcome run();
    // The update up to the end of its commit, without clearing the cancel request: after
    // Done the old files stand moved aside until removeReplacedFiles.
    Outcome apply();
    void removeReplacedFiles();
    // Starts the update on the worker; once its files are in (or it failed) whenApplied
    // is called on the worker with the Outcome. The cancel request is cleared first.
    // With whenApplied the old files stay until letOldFilesGo.
    bool start(void (*whenApplied)(Outcome, void* context) = nullptr, void* context = nullptr);
    // The front end told of the end has shown it: the worker may remove the old files.
    void letOldFilesGo();
    // Repairs what an update killed part-way left beside the installed files: the old
    // files come back, or a commit that had begun is finished. Start-up calls it before
    // anything else touches the installation.
    // whileNothingRuns: left as it stands while a program runs from the folder (at a
    // start, before anything has looked for one).
    // look: the update's look for a running program, begun before the repair and waited
    // for when there is something to repair; it is left as it stands when one runs.
    void recoverInterrupted(bool whileNothingRuns = false, RunningProgramLook* look = nullptr);
    // An update taken back says the game's files stand unchanged, unless that repair changed them.
    Message cancelledMessage() const;
    // An update's leftover that the repair left: named in the report's result.message, for
    // the player to remove before the operation is run again. The uninstall asks it too.
    Outcome leftoverInTheWay(LeftoverOperation operation = LeftoverOperation::Update);

    UpdateState state;

private:
    // The update's thread: applies the update, hands its outcome to whom start named, then
    // removes the old files; its parameter is the update.
    static DWORD WINAPI onWorker(void* update);
    Outcome stageAndCommit();
    Outcome refuseUpdate(Outcome outcome, const char* name, DWORD error = ERROR_SUCCESS);
    // A shipped file larger than the copier takes: said as such, never as a file in use.
    Outcome refuseTooLarge(const char* name);
    // The manifest beside the updater, its files and the version the update brings: Done
    // when the update may go on, with what the manifest says in verified.
    Outcome checkSignedUpdate(SignedUpdate& verified);
    Outcome refuseUnverified(const char* subject, Message id, const char* detail);
    // A destination that could not be moved, with the platform's error: refused rights
    // are named as such; anything else is taken as the game holding it.
    Outcome refuseReplacement(const char* name, const char* destination, DWORD error);
    // The update's journal could not be written: the warning (id: the state the files are
    // in) names it and its reason.
    Outcome refuseForJournal(const ReplacementSet& set, Message id);

    Installation& installation_;
    Worker& worker_;
    FileCopier& copier_;
    OperationReport& report_;
};
