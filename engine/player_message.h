#pragma once
// Which text the player is to read, and the parts it names (files, folders, versions, the
// system's reason). The words are the front end's (ui/message_texts.cpp): the engine names
// the text and hands over its parts, so that a box's wording changes in one place.
#include <cstdint>

enum class Message : int32_t {
    None,                          // nothing to say
    UpdateDone,                    // the update stands
    UpdateCancelled,               // taken back; the game's files not changed
    UpdateCancelledAfterRepair,    // taken back; only the start-up's repair changed files
    UpdateNotReplaced,             // [0] a file not replaced, [1] the programs that hold it or run from the folder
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
    UpdateDowngrade,               // [0] the program, [1] the update's version, [2] the installed one
    LeftoverInWay,                 // [0] what an earlier update left, [1] its destination; kind: why it stays
};

// Which operation a leftover stops, for LeftoverInWay.
enum class LeftoverOperation : int32_t { Update, Uninstall };

struct PlayerMessage {
    Message id = Message::None;
    char parts[3][1024] = {};
    int32_t kind = 0;                  // LeftoverInWay: the LeftoverBlock that keeps it
    LeftoverOperation operation = LeftoverOperation::Update;
};
