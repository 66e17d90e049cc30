#pragma once
// What the maker's manifest decides for one update: read and verified before anything is
// planned, then asked about each file the plan would copy and about each staged copy.
// An update folder without a manifest has none of it: every question answers as the
// update always has (take the file, the copy is as it should be).
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/update_crypto.h"
#include "engine/update_manifest.h"

class SignedUpdate {
public:
    enum class Admission {
        Take,      // copy it
        Unlisted,  // the manifest does not name it: passed over
        Current,   // the installed copy already has the listed size and digest: its times are set, nothing written
    };
    bool active() const { return signed_; }
    // Learns, before the plan, which installed copies of the shipped listed files are
    // current. Only one of the listed size can be; one whose first and last bytes differ
    // from the shipped file's is taken as not current unread (stagedAsListed reads it after
    // all should the shipped file be what differs). The others are read through, on threads
    // of their own, the largest first, since each file's digest is one thread's work. A
    // cancel asked for breaks the reading off; the files not read through are not current,
    // and interrupted() is true.
    struct Shipped {
        const char* name;
        const char* destination;
        const char* source;
    };
    void readInstalled(const std::vector<Shipped>& files, const CancelToken& cancel);
    bool interrupted() const { return interrupted_; }
    // A listed game file the update folder ships, before it is planned.
    Admission admit(const char* name, const char* destination, const WIN32_FILE_ATTRIBUTE_DATA& source);
    // A staged copy, with the digest taken through the handle that holds it (null: it could
    // not be read): AsListed when it is what the manifest lists (or there is no manifest).
    // A NotAsListed one is named by mismatched(). One whose installed copy turns out
    // current after all (the shipped file is damaged where the look compared it) is
    // AlreadyCurrent: its staged copy is left out. A cancel that breaks off that installed
    // copy's reading leaves it unjudged: Interrupted.
    enum class Staged { AsListed, AlreadyCurrent, NotAsListed, Interrupted };
    Staged stagedAsListed(const char* name, const char* destination, const uint8_t* digest,
                          const CancelToken& cancel);
    // The update stands: the files admit found current take the new files' times.
    void settleCurrent();
    size_t currentCount() const { return current_; }
    const char* mismatched() const { return mismatched_; }
    // The names admit did not take, in the order asked.
    const std::vector<std::string>& passedOver() const { return passedOver_; }

private:
    friend class Updater;
    bool signed_ = false;
    UpdateManifest manifest_;
    size_t current_ = 0;
    struct CurrentFile {
        std::string destination;
        WIN32_FILE_ATTRIBUTE_DATA source;
    };
    std::vector<CurrentFile> currentTimes_;
    std::vector<std::string> foundCurrent_;  // names, as readInstalled found them
    std::vector<std::string> differs_;       // names whose installed copy differs at its ends
    bool interrupted_ = false;
    const char* mismatched_ = nullptr;
    std::vector<std::string> passedOver_;
};
