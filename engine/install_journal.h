#pragma once
// What one install's copy did to the install folder, so that a failed or aborted run
// takes back exactly that and nothing else: the files it created go, and the files it
// overwrote come back as they were, content, times and attributes. An overwritten file
// is moved aside beside its destination (a rename on one volume: nothing is copied) and
// stays there until the install ends.
//
// The name it is kept under has a suffix of its own: the start-up repair of a cut-off
// update reads the update's suffixes beside listed files as an update's, and must never
// take an install's kept file for one.
#include <string>
#include <vector>

extern const wchar_t* const kKeptSuffix;

class InstallJournal {
public:
    // Starts the journal of one install; a copy run outside an install keeps none.
    void begin();
    bool active() const { return active_; }
    // Before a copy to destination: an existing file there is moved aside. False when it
    // cannot be (held open, a leftover in the way): the copy must not go on.
    bool keepAside(const char* destination);
    // After that copy. A file that did not come in leaves the destination as it was: the
    // file kept aside goes back at once.
    void finishCopy(bool copied);
    // The install failed: every file it created is removed, every file it kept aside
    // comes back over the new one. Ends the journal.
    void takeBack();
    // The install stands: the files kept aside are removed. Ends the journal.
    void commit();

private:
    struct Entry {
        std::wstring target;
        std::wstring kept;        // empty: the run created the file
        bool stillAside = false;  // its copy did not come in, and it could not go back yet
    };
    bool active_ = false;
    bool pending_ = false;  // entries_.back() is the copy that runs now
    std::vector<Entry> entries_;
};

// What an install killed part-way left beside a destination: a kept file whose
// destination is missing goes back into its place (the copy over it never finished); one
// whose destination holds a file is removed (the new file had come in).
void settleKeptLeftover(const char* destination);
// Removes a kept file beside the destination, as the uninstall does.
void removeKeptLeftover(const char* destination);
