// The real VelmoraUpdate.exe killed part-way through an update, at 21 points from
// the first staged bytes to its closing box, each held until the kill: the next start
// repairs what it left, the game is wholly old or wholly new, and the next update
// completes.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/unique_handle.h"
#include "faults/fault_tally.h"
#include "faults/held_worker.h"
#include "faults/program_run.h"
#include "gui/driver.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::Box;
using driver::UpdaterProcess;

const FILETIME kNewWritten = fileTimeOf(2024, 6, 1, 12, 0);
const FILETIME kOld = fileTimeOf(2005, 1, 2, 3, 4);

// Shipped names of the product's lists with their sizes in KiB; grd_2.pac stands in both.
// About 130 chunks in all, so that the points of the staging lie apart.
const std::vector<std::pair<std::string, size_t>> kShipped = {
    {"Velmora.exe", 64}, {"grd.pac", 1536}, {"vic.pac", 1024}, {"se.pac", 768},
    {"sse.pac", 512}, {"mus.pac", 768}, {"srp.pac", 512}, {"ogg.dll", 32},
    {"Agrd.pac", 256}, {"Bgrd.pac", 256}, {"Cgrd.pac", 256}, {"Dgrd.pac", 256},
    {"Egrd.pac", 256}, {"Fgrd.pac", 256}, {"Ggrd.pac", 256}, {"Hgrd.pac", 256},
    {"grd_2.pac", 128}, {"srp_3.pac", 128}, {"movie\\movie01.mpg", 256},
    {"movie\\movie02.mpg", 256}, {"movie\\movie03.mpg", 256}, {"movie\\movie04.mpg", 256},
};

enum class Version { Old, New, Mixed };

struct Found {
    uint64_t stagedBytes = 0;
    bool anyAside = false;
    std::vector<std::string> leftovers;
};

// What the update leaves beside the installed files while it works.
void scan(const std::string& folder, const std::string& prefix, Found& found) {
    WIN32_FIND_DATAA entry;
    UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!search) return;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            scan(folder + "\\" + name, prefix + name + "\\", found);
            continue;
        }
        bool staged = name.find(".~new") != std::string::npos;
        bool aside = name.find(".~old") != std::string::npos;
        if (staged) found.stagedBytes += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        if (aside) found.anyAside = true;
        if (staged || aside) found.leftovers.push_back(prefix + name);
    } while (FindNextFileA(search.get(), &entry));
}

class InterruptedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(updateFolder().c_str(), nullptr);
        CreateDirectoryA((updateFolder() + "\\Velmora").c_str(), nullptr);
        CreateDirectoryA((updateFolder() + "\\Velmora\\movie").c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), updater().c_str(), FALSE));
        for (size_t i = 0; i < kShipped.size(); ++i) {
            const auto& [name, kib] = kShipped[i];
            newBytes_[name] = patternBytes(kib * 1024, static_cast<uint32_t>(i + 1));
            std::string path = updateFolder() + "\\Velmora\\" + name;
            ASSERT_TRUE(writeFile(path, newBytes_[name]));
            ASSERT_TRUE(setFileTimes(path, kNewWritten, kNewWritten, kNewWritten));
            total_ += kib * 1024;
        }
        std::string game = gameFolder();
        DWORD type = 2;
        seedRecord({game.c_str(), "d:\\Velmora", &type});
    }
    void TearDown() override { removeRecord(); }

    std::string updateFolder() const { return root_ / "update"; }
    std::string gameFolder() const { return root_ / "Zarvik\\Velmora"; }
    std::string updater() const { return updateFolder() + "\\VelmoraUpdate.exe"; }

    void installOldGame() {
        removeTree(gameFolder());
        CreateDirectoryA((root_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(gameFolder().c_str(), nullptr);
        CreateDirectoryA((gameFolder() + "\\movie").c_str(), nullptr);
        for (const auto& shipped : kShipped) writeOld(shipped.first);
        writeOld("readme.txt");
    }
    void writeOld(const std::string& name) {
        std::string path = gameFolder() + "\\" + name;
        ASSERT_TRUE(writeFile(path, "old " + name));
        ASSERT_TRUE(setFileTimes(path, kOld, kOld, kOld));
    }
    Found found() {
        Found result;
        scan(gameFolder(), "", result);
        return result;
    }
    // Which version the game is; a file that is neither its old nor its new self fails.
    // Inside the commit a file may stand moved aside for a moment: that is a mix too.
    Version version(const std::string& when) {
        int olds = 0, news = 0;
        for (const auto& shipped : kShipped) {
            std::string path = gameFolder() + "\\" + shipped.first;
            std::string bytes = readFile(path);
            if (!exists(path) && exists(path + ".~old")) {
                ++olds;
                ++news;
            } else if (bytes == "old " + shipped.first) {
                ++olds;
            } else if (bytes == newBytes_[shipped.first]) {
                ++news;
            } else {
                ++figures_.mixed;
                ADD_FAILURE() << when << ": " << shipped.first << " is neither old nor new (" << bytes.size()
                              << " bytes)";
            }
            ++figures_.files;
        }
        EXPECT_EQ(readFile(gameFolder() + "\\readme.txt"), "old readme.txt") << when;
        olds_ = olds;
        news_ = news;
        if (news == 0) return Version::Old;
        return olds == 0 ? Version::New : Version::Mixed;
    }

    // A game left with both versions counts the files of the smaller part as mixed.
    void countMix(Version found) {
        if (found == Version::Mixed) figures_.mixed += std::min(olds_, news_);
    }
    void countLeftovers() { figures_.mixed += static_cast<int>(found().leftovers.size()); }
    void countEnd(int exitCode, const std::string& when) {
        faults::UpdateEnd end;
        end.dialog = true;
        end.exitCode = exitCode;
        faults::judgeEnd(end, figures_, when);
        --figures_.scenarios;  // a kill and its repair are one scenario
    }

    std::map<std::string, std::string> newBytes_;
    uint64_t total_ = 0;
    int olds_ = 0, news_ = 0;
    faults::Figures figures_;
    TempFolder root_{"killed"};
};

TEST_F(InterruptedUpdate, KilledAnywhereTheNextStartLeavesTheGameWhollyOldOrWhollyNew) {
    // A whole update, from the click to its closing box.
    installOldGame();
    {
        UpdaterProcess process;
        ASSERT_TRUE(process.start(updater()));
        HWND dialog = process.waitForDialog(L"Velmora Updata");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(process.press(dialog, 1008));
        HWND box = process.waitForBox({L"終了", L"確認"}, 60000);
        ASSERT_NE(box, nullptr);
        Box seen;
        EXPECT_TRUE(process.answerBox(box, seen));
        EXPECT_EQ(seen.caption, L"終了");
        EXPECT_EQ(process.waitForExit(), 0);
    }

    // 18 points spread over the staging by the chunks written, each held as its chunk is
    // written; then the write-through held at its flush of as many files as are shipped,
    // once every copy is done and before the journal; then the commit held once the first
    // file stands moved aside (at its second rename); then the closing box.
    const int kPoints = 21;
    int chunks = 0;
    for (const auto& shipped : kShipped) chunks += static_cast<int>(shipped.second / 64);
    const faults::HoldAt secondRename{"SetFileInformationByHandle", 0, nullptr, 1, FileRenameInfo, 2};
    const faults::HoldAt lastFlush{"FlushFileBuffers", 0, nullptr, -1, 0, static_cast<int>(kShipped.size()), true};
    int mixedAtKill = 0;
    for (int point = 1; point <= kPoints; ++point) {
        const std::string when = "kill " + std::to_string(point);
        installOldGame();
        const bool writingThrough = point == kPoints - 2;
        const bool inTheCommit = point == kPoints - 1;
        const bool atTheBox = point == kPoints;
        faults::HeldWorkerRun run(updater(), "",
                                  atTheBox         ? faults::HoldAt{nullptr, 0, nullptr}
                                  : inTheCommit    ? secondRename
                                  : writingThrough ? lastFlush
                                                   : faults::chunkWritten(std::max(1, chunks * point / (kPoints - 2))));
        UpdaterProcess process;
        ASSERT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, 60000)) << when;
        ASSERT_TRUE(process.attach(run.processId())) << when;
        HWND dialog = process.waitForDialog(L"Velmora Updata");
        ASSERT_NE(dialog, nullptr) << when;
        if (atTheBox) {
            // Held at the worker's start: let go at once, the kill waits for the box.
            ASSERT_TRUE(process.press(dialog, 1008));
            ASSERT_TRUE(run.waitUntilHeld(60000)) << when;
            run.release();
            ASSERT_NE(process.waitForBox({L"終了", L"確認"}, 60000), nullptr) << when;
        } else {
            ASSERT_TRUE(process.press(dialog, 1008));
            ASSERT_TRUE(run.waitUntilHeld(60000)) << when << ": the update never came to its point";
            if (inTheCommit) EXPECT_TRUE(found().anyAside) << when << ": held in the commit with nothing moved aside";
            if (writingThrough) {
                const Found held = found();
                EXPECT_EQ(held.stagedBytes, total_) << when << ": held before every copy was done";
                EXPECT_FALSE(held.anyAside) << when;
                EXPECT_FALSE(exists(gameFolder() + "\\update.~journal")) << when;
                EXPECT_FALSE(exists(gameFolder() + "\\update.~journal.~draft")) << when;
            }
        }
        const bool killed = process.kill();
        ASSERT_TRUE(killed) << when;

        Found left = found();
        Version atKill = version(when + ", at the kill");
        // Killed before its journal, the update leaves the old game, and the next start too.
        if (writingThrough) EXPECT_EQ(atKill, Version::Old) << when;
        std::printf("%s: %.1f of %.1f MiB staged%s, %s\n", when.c_str(), left.stagedBytes / 1048576.0,
                    total_ / 1048576.0, left.anyAside ? ", files moved aside" : "",
                    atKill == Version::Old ? "old" : atKill == Version::New ? "new" : "both");
        // Only a kill inside the commit's renames may leave both versions for a moment.
        ++figures_.scenarios;
        if (atKill == Version::Mixed) {
            ++mixedAtKill;
            EXPECT_TRUE(left.anyAside) << when << ": a mix with nothing moved aside";
            if (!left.anyAside) countMix(atKill);
        }

        // The next start repairs before its dialog appears.
        UpdaterProcess next;
        ASSERT_TRUE(next.start(updater())) << when;
        dialog = next.waitForDialog(L"Velmora Updata");
        ASSERT_NE(dialog, nullptr) << when;
        Version repaired = version(when + ", after the next start");
        EXPECT_NE(repaired, Version::Mixed) << when;
        if (writingThrough) EXPECT_EQ(repaired, Version::Old) << when;
        countMix(repaired);
        EXPECT_EQ(found().leftovers, std::vector<std::string>{}) << when;
        countLeftovers();

        // And the next update completes, with nothing left beside the files.
        ASSERT_TRUE(next.press(dialog, 1008));
        HWND box = next.waitForBox({L"終了", L"確認"}, 60000);
        ASSERT_NE(box, nullptr) << when;
        Box seen;
        EXPECT_TRUE(next.answerBox(box, seen));
        EXPECT_EQ(seen.caption, L"終了") << when;
        int exitCode = next.waitForExit();
        EXPECT_EQ(exitCode, 0) << when;
        countEnd(exitCode, when);
        Version updated = version(when + ", after the next update");
        EXPECT_EQ(updated, Version::New);
        countMix(updated);
        if (seen.caption != L"終了" || updated == Version::Old) ++figures_.wrongReports;
        EXPECT_EQ(found().leftovers, std::vector<std::string>{}) << when;
        countLeftovers();
        for (const auto& shipped : kShipped) {
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(gameFolder() + "\\" + shipped.first, created, accessed, written));
            EXPECT_TRUE(sameTime(written, kNewWritten)) << when << ": " << shipped.first;
        }
    }
    EXPECT_LE(mixedAtKill, 1);
    EXPECT_TRUE(faults::addToTally("updater killed at 21 points", figures_));
}

}  // namespace
