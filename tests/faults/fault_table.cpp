// Prints the fault suite's one table from the tallies of every shard of the run, one row
// per scenario group and the sums, and keeps a copy beside its own tally. Fails when a
// figure that must be 0 is not, or when nothing ran at all.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_tally.h"
#include "support/test_support.h"

namespace {

void printRow(FILE* out, const std::string& name, const faults::Figures& f) {
    std::fprintf(out, "| %-34s | %9d | %5d | %17d | %13d | %7d | %5d | %7d | %3d |\n", name.c_str(), f.scenarios,
                 f.files, f.mixed, f.wrongReports, f.crashes, f.hangs, f.handlesLeaked, f.gdiLeaked);
}

void printTable(FILE* out, const std::vector<std::pair<std::string, faults::Figures>>& groups,
                const faults::Figures& total) {
    std::fprintf(out, "| %-34s | %9s | %5s | %17s | %13s | %7s | %5s | %7s | %3s |\n", "fault suite", "scenarios",
                 "files", "truncated / mixed", "wrong reports", "crashes", "hangs", "handles", "GDI");
    std::fprintf(out, "|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(11, '-').c_str(),
                 std::string(7, '-').c_str(), std::string(19, '-').c_str(), std::string(15, '-').c_str(),
                 std::string(9, '-').c_str(), std::string(7, '-').c_str(), std::string(9, '-').c_str(),
                 std::string(5, '-').c_str());
    for (const auto& [name, figures] : groups) printRow(out, name, figures);
    printRow(out, "all", total);
}

}  // namespace

int main() {
    // Groups by name: the shards run the groups side by side, in no fixed order.
    std::map<std::string, faults::Figures> byName;
    faults::Figures total;
    for (const std::string& folder : testing_support::everyShardsOutputFolder("faults")) {
        for (const faults::TallyLine& line : faults::readTally(folder + "\\tally.txt")) {
            byName[line.group] += line.figures;
            total += line.figures;
        }
    }
    std::vector<std::pair<std::string, faults::Figures>> groups(byName.begin(), byName.end());
    printTable(stdout, groups, total);
    CreateDirectoryA(faults::faultsFolder().c_str(), nullptr);
    std::string copy = faults::faultsFolder() + "\\table.txt";
    if (FILE* out = std::fopen(copy.c_str(), "w")) {
        printTable(out, groups, total);
        std::fclose(out);
    }
    if (total.scenarios == 0) {
        std::printf("no fault scenario ran\n");
        return 1;
    }
    return total.clean() ? 0 : 1;
}
