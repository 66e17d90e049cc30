#pragma once
// The destinations of one update, replaced together or not at all. Each new file is
// staged beside its destination first; the commit moves every existing destination
// aside, then every staged file into its place, and only then removes what was moved
// aside. Every name lies in the destination's own folder, so every move is a rename on
// one volume, and what an interrupted run leaves can be found from the destinations
// alone:
//   staged files and nothing moved aside  - the commit never began: the old files stand
//   anything moved aside                  - the commit began: every staged file is complete
#include <vector>

#include "engine/file_copier.h"

struct Replacement {
    const char* name;          // the list entry, for the warning
    char destination[1024];
    wchar_t target[kLongPathCapacity];
    wchar_t staged[kLongPathCapacity];
    wchar_t aside[kLongPathCapacity];
    bool placed = false;       // this run moved its staged file in
};

class ReplacementSet {
public:
    // Adds a destination once; a name that stands in both lists is one replacement.
    // False when its names cannot be composed.
    bool add(const char* name, const char* destination);
    std::vector<Replacement>& entries() { return entries_; }

    bool anyMovedAside() const;
    bool anyStaged() const;
    // False only when no folder of the destinations holds a staged or moved-aside file
    // of any name: one listing per folder instead of a look at every name.
    bool mayHoldLeftovers() const;
    // Writes every staged file through to the disk, so that the commit never puts in a
    // file whose bytes a power cut could still take. On failure, failed names the entry.
    bool flushStaged(const Replacement** failed) const;
    // Moves every destination that has a staged file aside, then every staged file into
    // place. On failure, failed names the entry whose move failed.
    bool commit(const Replacement** failed);
    // Undoes a commit that did not finish: files moved aside go back over the new ones,
    // files moved in without an old one are removed, staged files are removed. The old
    // files stand again.
    void putBack();
    // Removes the old files after a commit; one whose destination is missing goes back
    // into its place instead.
    void removeMovedAside();
    void removeStaged();

private:
    std::vector<Replacement> entries_;
};

bool fileExists(const wchar_t* longPath);
