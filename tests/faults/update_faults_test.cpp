// The real updater against the faults of a player's machine: a disk that fills up, a
// game file held open by another program at the first, a middle and the last list
// position, read-only files, a folder standing where a file should be, the update on a
// read-only CD-ROM, a listed name under a subfolder the game lacks. After each run
// every listed file is wholly old or wholly new, by content hash, nothing of the
// update's own is left beside them, and the end message tells which.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/unique_handle.h"
#include "faults/game_image.h"
#include "faults/program_run.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using faults::Figures;
using faults::Version;

enum class Fault { DiskFull, Held, ReadOnly, FolderInPlace, ReadOnlyDisc, MissingSubfolder };

struct Case {
    const char* name;
    Fault fault;
    const char* target;  // the file held, or replaced by a folder
    int freeKiB;         // DiskFull: what the disk has left when the update starts
    Version truth;
};

// Shipped in list order: the main list's, then the update list's; grd_2.pac stands in
// both. About 1.5 MiB in all.
const std::pair<const char*, size_t> kShipped[] = {
    {"Velmora.exe", 300}, {"grd.pac", 600}, {"mus.pac", 200}, {"grd_2.pac", 150},
    {"movie/movie01.mpg", 200}, {"srp_3.pac", 100},
};

const Case kCases[] = {
    {"disk with 3 MiB left", Fault::DiskFull, nullptr, 3072, Version::New},
    {"disk with 1 MiB left", Fault::DiskFull, nullptr, 1024, Version::Old},
    {"disk with 512 KiB left", Fault::DiskFull, nullptr, 512, Version::Old},
    {"disk with 16 KiB left", Fault::DiskFull, nullptr, 16, Version::Old},
    {"first file held open", Fault::Held, "Velmora.exe", 0, Version::Old},
    {"middle file held open", Fault::Held, "mus.pac", 0, Version::Old},
    {"last file held open", Fault::Held, "srp_3.pac", 0, Version::Old},
    {"every file read-only", Fault::ReadOnly, nullptr, 0, Version::New},
    {"a folder where grd.pac should be", Fault::FolderInPlace, "grd.pac", 0, Version::Old},
    {"the update on a read-only CD-ROM", Fault::ReadOnlyDisc, nullptr, 0, Version::New},
    {"movie/ missing from the game", Fault::MissingSubfolder, nullptr, 0, Version::New},
};

// scripts/test links a 4 MiB disk as t: when it may mount one.
bool smallDiskThere() {
    ULARGE_INTEGER available, total, free;
    return GetDiskFreeSpaceExA("t:\\", &available, &total, &free) && total.QuadPart <= (64u << 20);
}

int64_t freeBytes(const char* root) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(root, &available, &total, &free)) return -1;
    return static_cast<int64_t>(free.QuadPart);
}

void setReadOnly(const std::string& folder, bool readOnly) {
    for (const std::string& name : faults::allFiles(folder)) {
        SetFileAttributesA((folder + "\\" + name).c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
    }
}

class UpdateFaults : public ::testing::Test {
protected:
    void SetUp() override { removeRecord(); }
    void TearDown() override {
        removeRecord();
        removeTree("t:\\Zarvik");
        removeTree("t:\\ballast");
    }

    // Where the game and the update lie for this case.
    std::string gameFolder(const Case& c) const { return c.fault == Fault::DiskFull ? "t:\\Zarvik\\Velmora" : root_ / "Zarvik\\Velmora"; }
    std::string updateFolder(const Case& c) const { return c.fault == Fault::ReadOnlyDisc ? "g:\\update" : root_ / "update"; }

    void run(const Case& c, Figures& figures) {
        SCOPED_TRACE(c.name);
        const std::string game = gameFolder(c), update = updateFolder(c);
        removeTree(game);
        ASSERT_TRUE(faults::makeFolderLong(game + "\\movie"));
        ASSERT_TRUE(faults::makeFolderLong(update));
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), (update + "\\VelmoraUpdate.exe").c_str(), FALSE));
        faults::GameImage image(game, update + "\\Velmora");
        uint32_t seed = 1;
        for (const auto& [name, kib] : kShipped) {
            ++seed;
            // The folder standing in a file's place is not a file of either version.
            if (c.fault == Fault::FolderInPlace && std::string(name) == c.target) continue;
            image.add(name, "old " + std::string(name), patternBytes(kib * 1024, seed));
        }
        ASSERT_TRUE(image.installOld());
        ASSERT_TRUE(image.shipNew());
        if (c.fault == Fault::FolderInPlace) {
            ASSERT_TRUE(faults::makeFolderLong(game + "\\" + c.target + "\\inside"));
        }
        seedRecord({game.c_str(), "d:\\Velmora", nullptr});
        DWORD type = 2;
        seedRawValue("InstType", REG_DWORD, &type, sizeof type);

        UniqueHandle held;
        if (c.fault == Fault::Held) {
            held.reset(CreateFileA((game + "\\" + c.target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held);
        }
        if (c.fault == Fault::ReadOnly) setReadOnly(game, true);
        if (c.fault == Fault::ReadOnlyDisc) setReadOnly(update, true);
        if (c.fault == Fault::MissingSubfolder) {
            removeTree(game + "\\movie");
            image.add("movie/movie01.mpg", "", patternBytes(200 * 1024, 6));
        }
        if (c.fault == Fault::DiskFull) {
            int64_t ballast = freeBytes("t:\\") - int64_t(c.freeKiB) * 1024;
            ASSERT_GT(ballast, 0);
            ASSERT_TRUE(faults::writeFileLong("t:\\ballast", std::string(static_cast<size_t>(ballast), 'b')));
        }

        faults::UpdateEnd end = faults::runUpdate(update + "\\VelmoraUpdate.exe", 30000);
        held.reset();
        faults::judgeEnd(end, figures, c.name);
        if (c.truth == Version::New) {
            faults::judgeReport(end, L"終了", faults::kCompleted, figures, c.name);
        } else if (c.target) {
            faults::judgeReport(end, L"確認", faults::notUpdated(c.target), figures, c.name);
        } else if (end.caption != L"確認" || end.text.find(L" を更新できませんでした。") == std::wstring::npos) {
            // A full disk: the warning names whichever file did not fit.
            ++figures.wrongReports;
            ADD_FAILURE() << "said " << faults::utf8(end.caption + L": " + end.text);
        }
        setReadOnly(game, false);
        image.judge(c.truth, figures, c.name);
        for (const std::string& left : faults::leftovers(game)) {
            ++figures.mixed;
            ADD_FAILURE() << left << " was left beside the game's files";
        }
        if (c.fault == Fault::FolderInPlace) {
            EXPECT_TRUE(faults::existsLong(game + "\\" + c.target + "\\inside")) << "the folder must stay";
        }
        setReadOnly(update, false);
        removeTree("t:\\ballast");
        if (c.fault == Fault::ReadOnlyDisc) removeTree(update);
    }

    TempFolder root_{"update-faults"};
};

TEST_F(UpdateFaults, EveryFileEndsWhollyOldOrWhollyNewAndTheMessageSaysWhich) {
    Figures figures;
    for (const Case& c : kCases) {
        if (c.fault == Fault::DiskFull && !smallDiskThere()) {
            std::printf("  %s: no small disk as t: (it needs root), left out\n", c.name);
            continue;
        }
        run(c, figures);
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("update under faults", figures));
}

}  // namespace
