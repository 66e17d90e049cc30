#pragma once
// Which text the player is to read, and the parts it names (files, folders, versions, the
// system's reason). The words are the front end's (ui/message_texts.cpp): the engine names
// the text and hands over its parts, so that a box's wording changes in one place.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

enum class Message : int32_t {
    None,                          // nothing to say
    UpdateDone,                    // the update stands
    UpdateCancelled,               // taken back; the game's files not changed
    UpdateCancelledAfterRepair,    // taken back; only the start-up's repair changed files
    UpdateNotReplaced,             // [0] a file not replaced; programs: those that hold it or run from the folder
    UpdateNoRights,                // [0] a file this program has no right to replace
    UpdateFolderUntrusted,         // [0] the recorded folder, not one the setup makes
    UpdateSourceLinked,            // [0] a source that is a link or has a second name, in [1]\[2]
    UpdateNothingShipped,          // [0]\[1]: the update folder that holds none of the files
    UpdateJournalNotWritten,       // [0] the journal, [1] the system's reason; nothing changed
    UpdateJournalNotWrittenAfterRepair,  // the same; only the start-up's repair changed files
    UpdateJournalStillCommitting,  // the same; the commit is finished at the next start
    UpdateDigestMismatch,          // [0] a file whose bytes are not the signed ones
    UpdateUnsigned,                // [0] the maker, whose signature a required one is missing
    UpdateNotVerified,             // [0] the maker, [1] the manifest that does not verify
    UpdateManifestUnreadable,      // [0] the manifest, signed but out of its bounds
    UpdateForOtherProduct,         // [0] the product the manifest names
    UpdateFileWrongSize,           // [0] a listed file not of its listed size
    UpdateFileMissing,             // [0] a listed file missing
    UpdateFileTooLarge,            // [0] a shipped file larger than the updater copies
    UpdateDowngrade,               // [0] the program, [1] the update's version, [2] the installed one
    LeftoverInWay,                 // [0] what an earlier update left, [1] its destination; kind: why it stays
    InstallFolderQuestion,         // [0] the folder the install would make: yes or no, [1] the source, [2] its disc's label (empty: a folder)
    InstallFolderNotMade,          // [0] the folder that could not be made
    InstallNoSource,               // [0] the folder that holds no game to install
    InstallDiskFull,               // [0] the drive, [1] its free and [2] the needed megabytes
    InstallSetupNotCopiedName,     // [0] the installed setup's path (empty: none could be composed)
    InstallSetupNotCopied,         // the same, [1] the platform's error, [2] its text
    InstallGroupNotMade,           // [0] the folder or link (empty: none to blame), [1] error, [2] its text; kind 1: a folder
    InstallWritingRecord,          // status: the record is written
    InstallMakingGroup,            // status: the Start-menu group is made
    InstallDone,                   // status and box: the install stands
    UninstallFolderNotFound,       // [0] the recorded folder, not one the uninstall acts on
    UninstallQuestion,             // [0] the product: yes or no
    UninstallProgramRuns,          // [0] the file of a program that runs from the folder; programs: the program
    UninstallFileHeld,             // [0] a file held open; programs: those that hold it
    UninstallFileLeft,             // [0] a file that stays, [1] the system's reason, [2] its number; files: those still there
    UninstallDone,                 // the uninstall is complete
    // Words for the engine's own log lines, never a box.
    ProgramsNamed,                 // programs, as a box names them
    FilesNamed,                    // files, as a box names them
};

// A program the player is to end: one that holds a file, or runs from the game's folder.
struct NamedProgram {
    std::string name;        // its file's name, or the name the system gives it ("?" where Shift-JIS has none)
    uint32_t processId = 0;
};

// Which operation a leftover stops, for LeftoverInWay.
enum class LeftoverOperation : int32_t { Update, Uninstall };

struct PlayerMessage {
    PlayerMessage() = default;
    // The parts in their order; one that does not fit its room is left empty.
    PlayerMessage(Message message, std::initializer_list<const char*> given, int32_t variant = 0);

    Message id = Message::None;
    char parts[4][1024] = {};
    int32_t kind = 0;                  // LeftoverInWay: the LeftoverBlock that keeps it; InstallGroupNotMade: 1 for a folder
    LeftoverOperation operation = LeftoverOperation::Update;
    // Named whole, in the order found: which of them fit, and how, is the front end's.
    std::vector<NamedProgram> programs;
    std::vector<std::string> files;
};
