#pragma once
// The figures of the fault suite. Each scenario group adds one line to the suite's tally
// file; the table program (fault_table.cpp) sums them at the end of the run.
#include <string>
#include <vector>

namespace faults {

struct Figures {
    int scenarios = 0;      // runs of a program (or in-process operations) judged
    int files = 0;          // installed files compared by content hash
    int mixed = 0;          // files neither wholly old nor wholly new, or of the wrong version in a mixed game
    int wrongReports = 0;   // an end message, result or control state that does not tell the truth
    int crashes = 0;        // a program that ended other than with its exit code 0
    int hangs = 0;          // a program or operation still running past its bound
    int handlesLeaked = 0;  // kernel handles above the count at the start
    int gdiLeaked = 0;      // GDI objects above the count at the start

    Figures& operator+=(const Figures& other);
    bool clean() const;
};

// One line of the tally: the group's name and its figures.
struct TallyLine {
    std::string group;
    Figures figures;
};

// faults (faults-<run> for the run VELMORA_RUN names) beside the programs' bin folder: the
// shard's own under scripts/test (test-wine/shard-<n>/faults), build/faults otherwise.
std::string faultsFolder();
// tally.txt in that folder.
std::string tallyPath();
// Appends one group's figures in a single write, so that lines of several processes
// never interleave.
bool addToTally(const std::string& group, const Figures& figures);
std::vector<TallyLine> readTally(const std::string& path);

}  // namespace faults
