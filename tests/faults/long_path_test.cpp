// The real updater on an install folder of 200 to 259 bytes, where the listed names
// take the files' paths past the ANSI limit of 260. Every run must end wholly new with
// the completion message, or wholly old with the warning naming the file it could not
// reach; no file may be written at a shortened path.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "faults/game_image.h"
#include "faults/program_run.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using faults::Figures;

const size_t kLengths[] = {200, 230, 250, 255, 258, 259};
const std::pair<const char*, size_t> kShipped[] = {
    {"Velmora.exe", 64}, {"grd.pac", 128}, {"grd_2.pac", 32}, {"movie/movie01.mpg", 64}, {"srp_3.pac", 16},
};

// A folder under base whose whole path is exactly length bytes.
std::string folderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        size_t room = length - path.size() - 1;  // after the backslash
        size_t segment = std::min<size_t>(room, 40);
        if (room - segment == 1) --segment;       // never leave room for a one-byte step only
        path += "\\" + std::string(segment, 'd');
    }
    return path;
}

TEST(LongPaths, AnInstallFolderUpTo259BytesIsUpdatedWholeOrReportedNeverShortened) {
    Figures figures;
    for (size_t length : kLengths) {
        const std::string when = "install folder of " + std::to_string(length) + " bytes";
        SCOPED_TRACE(when);
        TempFolder root("long");
        // The setup's shape at its end, as every install folder the update acts in.
        std::string game = folderOfLength(root.path(), length - std::strlen("\\Zarvik\\Velmora")) + "\\Zarvik\\Velmora";
        ASSERT_EQ(game.size(), length);
        std::string update = root / "u";
        ASSERT_TRUE(faults::makeFolderLong(game + "\\movie"));
        ASSERT_TRUE(faults::makeFolderLong(update));
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), (update + "\\VelmoraUpdate.exe").c_str(), FALSE));
        faults::GameImage image(game, update + "\\Velmora");
        uint32_t seed = 1;
        for (const auto& [name, kib] : kShipped) image.add(name, "old " + std::string(name), patternBytes(kib * 1024, seed++));
        ASSERT_TRUE(image.installOld());
        ASSERT_TRUE(image.shipNew());
        std::vector<std::string> before = faults::allFiles(root.path());
        DWORD type = 2;
        seedRecord({game.c_str(), "d:\\Velmora", &type});

        faults::UpdateEnd end = faults::runUpdate(update + "\\VelmoraUpdate.exe", 30000);
        faults::judgeEnd(end, figures, when);
        faults::Version reported = end.text == faults::kCompleted ? faults::Version::New : faults::Version::Old;
        if (reported == faults::Version::Old) {
            bool namesAFile = false;
            for (const auto& shipped : kShipped) namesAFile = namesAFile || end.text == faults::notUpdated(shipped.first);
            if (!namesAFile) {
                ++figures.wrongReports;
                ADD_FAILURE() << "said " << faults::utf8(end.caption + L": " + end.text);
            }
        }
        std::printf("  %s: %s\n", when.c_str(), faults::utf8(end.text.substr(0, end.text.find(L'\n'))).c_str());
        image.judge(reported, figures, when);
        // Nothing new anywhere: a shortened path would have made a file beside them.
        std::vector<std::string> after = faults::allFiles(root.path());
        for (const std::string& name : after) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                ++figures.mixed;
                ADD_FAILURE() << "a file at " << name;
            }
        }
        removeRecord();
        faults::removeTreeLong(root.path());
    }
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("long install folders", figures));
}

}  // namespace
