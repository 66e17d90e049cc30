#pragma once
// How an operation ended, as one value that goes whole from where the operation ends to
// the front end that presents it (ui/outcome_table.h: the box's caption, the log's words,
// the exit code).
#include <windows.h>

#include "engine/player_message.h"

// For the player's box and for the exit code of a run without a window.
enum class Outcome {
    Done,             // installed, updated or uninstalled
    Declined,         // the player answered no to a question
    Cancelled,        // an abort or cancel request; every change is taken back
    NotInstalled,     // no installation record, or one naming no usable folder
    FileHeld,         // a file that another program holds open could not be replaced or removed
    RightsMissing,    // the system refused this program the right to replace a file
    DiskFull,         // not enough space for the files
    LeftoverInWay,    // a file an earlier run moved aside can be neither restored nor removed
    FolderUntrusted,  // the recorded folder is not one the setup could have made
    NothingShipped,   // the update folder holds none of the listed files
    Downgrade,        // the update's program is older than the installed one
    Failed,           // anything else; every change is taken back
};

struct OperationResult {
    Outcome outcome = Outcome::Done;
    // The file, folder or key the outcome concerns; empty when none is to blame.
    char subject[1024] = {};
    // The platform's error of the call that failed, ERROR_SUCCESS when none did.
    DWORD error = ERROR_SUCCESS;
    // What the player is told of it (an update's end, the leftover that stops an uninstall).
    PlayerMessage message;
};

// How the last install, update or uninstall ended, kept for the front end to present;
// the operations set it only through endWith and explain (operation_result.cpp).
class OperationReport {
public:
    // Sets result: the outcome, its subject and the platform's error; gives back the outcome.
    Outcome endWith(Outcome outcome, const char* subject = "", DWORD error = ERROR_SUCCESS);
    // Sets what the player is told of the result, with the parts the text names; gives
    // it back for the programs or files it names.
    PlayerMessage& explain(Message id, const char* first = "", const char* second = "", const char* third = "");

    OperationResult result;
};
