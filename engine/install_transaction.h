#pragma once
// One install's work as a whole: taken back unless it was committed, so that every way out
// of a failed install (a failed copy, record, entry or group, a cancel, an early return)
// leaves no part of it. The files come back through the install's journal; once the record
// is being written, the record and the entry in the list of installed programs go with them,
// the entry first, since it must never stand without the record its command needs.
#include "engine/install_journal.h"
#include "engine/installation.h"
#include "engine/program_entry.h"

class InstallTransaction {
public:
    InstallTransaction(Installation& installation, InstallJournal& journal)
        : installation_(installation), journal_(journal) {
        journal_.begin();
    }
    ~InstallTransaction() { takeBack(); }
    InstallTransaction(const InstallTransaction&) = delete;
    InstallTransaction& operator=(const InstallTransaction&) = delete;

    // From here on a record and an entry may stand that this install wrote.
    void writingRecord() { recordWritten_ = true; }
    // Taken back now, before the player is told; nothing is taken back twice.
    void takeBack() {
        if (ended_) return;
        ended_ = true;
        journal_.takeBack();
        if (!recordWritten_) return;
        removeProgramEntry();
        installation_.deleteKey(installation_.recordKeyPath);
    }
    // The install stands: only the files kept aside go.
    void commit() {
        if (ended_) return;
        ended_ = true;
        journal_.commit();
    }

private:
    Installation& installation_;
    InstallJournal& journal_;
    bool recordWritten_ = false;
    bool ended_ = false;
};
