#pragma once
// The update's own state: where a running update is, what it is told to trust, whom it
// tells of its end, and what it found on the way. The update that owns it is update.h's
// (update.cpp, with the manifest's check in signed_update_check.cpp); its journal is
// replacement_set.h's.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/operation_result.h"
#include "engine/update_crypto.h"

// Where a running update is, for its progress display and its cancel.
enum class UpdateStep : int32_t {
    Idle,
    Preparing,         // repair, leftovers, plan
    Staging,           // the new files are copied beside the old ones
    WritingThrough,    // the staged files go to the disk
    Committing,        // the renames: no cancel from here on
    RemovingOldFiles,  // done; the old files moved aside are being removed
};

class UpdateState {
public:
    // True once a repair of this run changed a game file: no outcome then says that
    // nothing changed.
    bool repairChangedFiles = false;
    // A running update's step and the bytes it stages in all (bytesCopied counts them).
    std::atomic<UpdateStep> updateStep{UpdateStep::Idle};
    std::atomic<uint64_t> updateTotalBytes{0};
    // The maker's public key that a signed update must verify with (the updater's resource;
    // none: no manifest verifies), and whether the product takes only a signed update.
    uint8_t updateKey[kPublicKeySize] = {};
    size_t updateKeySize = 0;
    bool signedUpdateRequired = false;
    // The listed files the last update left as they were although the folder ships them
    // (not in its manifest, or already current).
    std::vector<std::string> updatePassedOver;
    // Whom the update's worker tells of its end (Update::start).
    void (*updateApplied)(Outcome, void* context) = nullptr;
    void* updateAppliedContext = nullptr;
};
