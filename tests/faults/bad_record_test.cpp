// The real updater started on installation records that its installer never wrote: each
// value missing, of another type, empty, too long, or naming no usable folder. Start-up
// must survive every one, and Update either runs against the real game folder or ends
// with a clear message and nothing written anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faults/game_image.h"
#include "faults/program_run.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using faults::Figures;
using faults::Version;

// What a value holds. Padded is the game folder named through "\." steps, so that a
// value of any length still names it.
enum class Value { Game, GameSlash, Padded, Empty, Relative, MissingFolder, AFile, Source, Two, Digits5, Absent };

// Value chooses the bytes and type is stored beside them whether or not the two fit, which is how
// the mismatched rows are made.
struct RecordValue {
    Value value;
    DWORD type;
    // Has no effect on Two, whose bytes are fixed; with Empty, false gives a value of zero bytes
    // instead of one.
    bool terminated = true;
    // The stored size is one more when terminated: 258 makes the row of 259 bytes.
    size_t length = 0;  // Padded: the text's length without its terminator
};

struct Case {
    const char* name;
    RecordValue dir, cd, instType;
    Version truth;  // New: Update runs against the game; Old: the not-installed warning, nothing changes
};

const RecordValue kDir = {Value::Game, REG_SZ};
const RecordValue kCd = {Value::Source, REG_SZ};
const RecordValue kType = {Value::Two, REG_DWORD};
const RecordValue kAbsent = {Value::Absent, REG_NONE};

// A record with a usable Dir is an installation whatever CD and InstType hold.
const Case kCases[] = {
    {"a sound record", kDir, kCd, kType, Version::New},
    {"no Dir", kAbsent, kCd, kType, Version::Old},
    {"no CD", kDir, kAbsent, kType, Version::New},
    {"no InstType", kDir, kCd, kAbsent, Version::New},
    {"Dir as REG_DWORD", {Value::Two, REG_DWORD}, kCd, kType, Version::Old},
    {"Dir as REG_BINARY without a terminator", {Value::Game, REG_BINARY, false}, kCd, kType, Version::New},
    {"Dir empty", {Value::Empty, REG_SZ}, kCd, kType, Version::Old},
    {"Dir of no bytes at all", {Value::Empty, REG_SZ, false}, kCd, kType, Version::Old},
    {"Dir of 259 bytes", {Value::Padded, REG_SZ, true, 258}, kCd, kType, Version::New},
    {"Dir of 260 bytes", {Value::Padded, REG_SZ, true, 259}, kCd, kType, Version::New},
    {"Dir of 260 bytes without a terminator", {Value::Padded, REG_BINARY, false, 260}, kCd, kType, Version::Old},
    {"Dir of 300 bytes", {Value::Padded, REG_SZ, true, 299}, kCd, kType, Version::Old},
    {"Dir of 4096 bytes", {Value::Padded, REG_SZ, true, 4095}, kCd, kType, Version::Old},
    {"Dir with a trailing backslash", {Value::GameSlash, REG_SZ}, kCd, kType, Version::New},
    {"Dir naming a missing folder", {Value::MissingFolder, REG_SZ}, kCd, kType, Version::Old},
    {"Dir naming a file", {Value::AFile, REG_SZ}, kCd, kType, Version::Old},
    {"Dir relative", {Value::Relative, REG_SZ}, kCd, kType, Version::Old},
    {"CD as REG_DWORD", kDir, {Value::Two, REG_DWORD}, kType, Version::New},
    {"CD empty", kDir, {Value::Empty, REG_SZ}, kType, Version::New},
    {"CD of 300 bytes", kDir, {Value::Padded, REG_SZ, true, 299}, kType, Version::New},
    {"CD of 4096 bytes", kDir, {Value::Padded, REG_SZ, true, 4095}, kType, Version::New},
    {"InstType as REG_SZ", kDir, kCd, {Value::Two, REG_SZ}, Version::New},
    {"InstType as a 6-byte REG_SZ", kDir, kCd, {Value::Digits5, REG_SZ}, Version::New},
    {"InstType as REG_BINARY", kDir, kCd, {Value::Two, REG_BINARY}, Version::New},
    {"InstType empty", kDir, kCd, {Value::Empty, REG_DWORD, false}, Version::New},
};

// Lays out one temporary root: the game under game\Zarvik\Velmora, the updater in update, and the
// new files in update\Velmora beside it. The installation record lies outside that root, so it is
// removed separately before and after.
class BadRecords : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(updateFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), updater().c_str(), FALSE));
        const char* names[] = {"Velmora.exe", "grd.pac", "grd_2.pac", "srp_3.pac", "movie/movie01.mpg"};
        uint32_t seed = 1;
        for (const char* name : names) {
            // Sizes and patterns follow seed: the first file is 3700 bytes old and 5300 new, but
            // the fifth is 6500 in both, so there only the content tells the versions apart.
            image_.add(name, patternBytes(3000 + 700 * seed, seed), patternBytes(5000 + 300 * seed, seed + 100));
            ++seed;
        }
        ASSERT_TRUE(image_.shipNew());
        ASSERT_TRUE(writeFile(root_ / "a-file", "not a folder"));
    }
    void TearDown() override { removeRecord(); }

    std::string updateFolder() const { return root_ / "update"; }
    std::string updater() const { return updateFolder() + "\\VelmoraUpdate.exe"; }

    // Adds two-character steps while they fit, then a lone backslash for an odd remainder. With a
    // folder of 40 characters, a length of 259 takes 109 steps to reach 258, and the backslash
    // makes 259. A length below the folder's own returns the folder unchanged, longer than asked.
    std::string padded(size_t length) const {
        std::string path = image_.folder();
        while (path.size() + 2 <= length) path += "\\.";
        if (path.size() < length) path += "\\";
        return path;
    }
    std::string text(const RecordValue& v) const {
        switch (v.value) {
            case Value::Game: return image_.folder();
            case Value::GameSlash: return image_.folder() + "\\";
            case Value::Padded: return padded(v.length);
            case Value::Relative: return "Velmora";
            case Value::MissingFolder: return root_ / "gone";
            case Value::AFile: return root_ / "a-file";
            case Value::Source: return "d:\\Velmora";
            case Value::Digits5: return "12345";
            default: return "";
        }
    }
    bool seed(const char* name, const RecordValue& v) {
        if (v.value == Value::Absent) return true;
        std::string data;
        if (v.value == Value::Two) {
            // The explicit lengths keep the zero bytes: "2" with its terminator is two bytes,
            // while the other types get the number 2 as four little-endian bytes.
            data = v.type == REG_SZ ? std::string("2", 2) : std::string("\x02\0\0\0", 4);
        } else {
            data = text(v);
            if (v.terminated) data.push_back('\0');
        }
        return seedRawValue(name, v.type, data.data(), static_cast<DWORD>(data.size()));
    }
    // Files an update that lost its way would have written beside the drive's root or
    // the updater.
    std::vector<std::string> strays() const {
        std::vector<std::string> found;
        for (const std::string& name : image_.names()) {
            // The folder update\Velmora is not searched, because the new files belong there.
            for (const std::string& folder : {std::string("C:"), updateFolder(), updateFolder() + "\\Velmora\\Velmora"}) {
                if (faults::existsLong(folder + "\\" + name)) found.push_back(folder + "\\" + name);
            }
        }
        return found;
    }

    // Must stay declared before image_, whose initializer builds its paths from root_.
    TempFolder root_{"records"};
    faults::GameImage image_{root_ / "game\\Zarvik\\Velmora", root_ / "update\\Velmora"};
};

TEST_F(BadRecords, StartUpSurvivesEveryRecordAndUpdateWritesOnlyIntoARealGameFolder) {
    Figures figures;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(image_.installOld());
        // For an absent value seed writes nothing, so without this the previous case's value could
        // still be there in "no CD".
        removeRecord();
        seedRecord({});
        ASSERT_TRUE(seed("Dir", c.dir) && seed("CD", c.cd) && seed("InstType", c.instType));

        faults::UpdateEnd end = faults::runUpdate(updater(), 30000);
        faults::judgeEnd(end, figures, c.name);
        if (c.truth == Version::New) {
            faults::judgeReport(end, L"終了", faults::kCompleted, figures, c.name);
        } else {
            // A record that names no usable game folder is no installation at all.
            faults::judgeReport(end, L"確認", faults::kNotInstalled, figures, c.name);
        }
        image_.judge(c.truth, figures, c.name);
        // A stray is only counted and printed here; the clean() check after the loop turns it into
        // a failure. Removing it keeps the next case from being blamed for it.
        for (const std::string& stray : strays()) {
            ++figures.wrongReports;
            std::printf("  %s: wrote %s\n", c.name, stray.c_str());
            faults::removeTreeLong(stray);
        }
        EXPECT_EQ(end.exitCode, 0);
    }
    EXPECT_TRUE(figures.clean());
    // Runs even when the check above failed, so the bad figures reach the tally; a failed ASSERT
    // in the loop returns first and leaves no line.
    EXPECT_TRUE(faults::addToTally("bad installation records", figures));
}

}  // namespace
