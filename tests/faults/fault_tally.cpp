/*
 * Carries the fault tests' counts to the program that prints them, through a shared text file.
 * addToTally appends one line per call, the group and eight numbers parted by tabs, and readTally
 * parses such lines back. Both must keep the same order of numbers, and a new figure also has to
 * join the sum and, if it must be 0, clean().
 */
#include "faults/fault_tally.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/unique_handle.h"
#include "support/test_support.h"

namespace faults {

Figures& Figures::operator+=(const Figures& other) {
    scenarios += other.scenarios;
    files += other.files;
    mixed += other.mixed;
    wrongReports += other.wrongReports;
    crashes += other.crashes;
    hangs += other.hangs;
    handlesLeaked += other.handlesLeaked;
    gdiLeaked += other.gdiLeaked;
    return *this;
}

// Scenarios and files are plain totals and do not count against a run, so figures of a run that
// did nothing are clean too.
bool Figures::clean() const {
    return mixed == 0 && wrongReports == 0 && crashes == 0 && hangs == 0 && handlesLeaked == 0 && gdiLeaked == 0;
}

std::string faultsFolder() { return testing_support::runOutputFolder("faults"); }

std::string tallyPath() { return faultsFolder() + "\\tally.txt"; }

bool addToTally(const std::string& group, const Figures& f) {
    CreateDirectoryA(faultsFolder().c_str(), nullptr);
    char line[512];
    int length = std::snprintf(line, sizeof line, "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", group.c_str(),
                               f.scenarios, f.files, f.mixed, f.wrongReports, f.crashes, f.hangs,
                               f.handlesLeaked, f.gdiLeaked);
    // snprintf returns the length it needed, so a line that would be cut short is refused, not
    // written.
    if (length <= 0 || length >= static_cast<int>(sizeof line)) return false;
    // Append access puts each write at the file's end, even with another writer sharing it.
    UniqueHandle file(CreateFileA(tallyPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr) &&
           written == static_cast<DWORD>(length);
}

std::vector<TallyLine> readTally(const std::string& path) {
    std::vector<TallyLine> lines;
    FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return lines;
    char text[512];
    while (std::fgets(text, sizeof text, in)) {
        char* tab = std::strchr(text, '\t');
        if (!tab) continue;
        TallyLine line;
        // The first tab ends the name, so a group must not contain one.
        line.group.assign(text, tab);
        Figures& f = line.figures;
        if (std::sscanf(tab + 1, "%d %d %d %d %d %d %d %d", &f.scenarios, &f.files, &f.mixed, &f.wrongReports,
                        &f.crashes, &f.hangs, &f.handlesLeaked, &f.gdiLeaked) == 8) {
            lines.push_back(line);
        }
    }
    std::fclose(in);
    return lines;
}

}  // namespace faults
