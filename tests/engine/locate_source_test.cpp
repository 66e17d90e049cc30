// The disc search over the prefix's fake drives (see FakeDisc for their labels).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/product_profile.h"
#include "engine/setup_engine.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

struct Disc {
    char letter;
    bool withProbe;
};

struct SearchCase {
    // Serves as the failure message and, through the name generator below, as the test's name, so
    // the texts must still differ once their punctuation is replaced.
    const char* what;
    // Created in the order listed, which need not be the order of the letters: the result must not
    // depend on it.
    std::vector<Disc> discs;
    const char* expected;  // null: the updater's own folder
};

class DiscSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DiscSearch, FindsTheFirstCdromWithTheExactLabelAndTheProbeFile) {
    const SearchCase& c = GetParam();
    std::vector<std::unique_ptr<FakeDisc>> discs;
    for (const Disc& d : c.discs) discs.push_back(std::make_unique<FakeDisc>(d.letter, d.withProbe));

    SetupEngine engine;
    engine.installation.volumeLabels = Installation::copyList(nullptr, productProfile.volumeLabelList);
    engine.installation.locateSource("Velmora", "Velmora.exe");
    EXPECT_EQ(std::string(engine.installation.sourceDir), c.expected ? c.expected : exeFolder()) << c.what;
}

// Each rejected drive fails on one condition alone: its label, its kind or the probe file. In the
// case of two qualifying drives g: is created before d:, and d: is still expected, so the letter
// decides and not the order of creation.
INSTANTIATE_TEST_SUITE_P(
    Drives, DiscSearch,
    ::testing::Values(
        SearchCase{"right label and probe", {{'d', true}}, "d:"},
        SearchCase{"label differs in case", {{'e', true}}, nullptr},
        SearchCase{"longer label", {{'h', true}}, nullptr},
        SearchCase{"probe file missing, a later drive qualifies", {{'d', false}, {'g', true}}, "g:"},
        SearchCase{"probe file missing everywhere", {{'d', false}, {'g', false}}, nullptr},
        SearchCase{"fixed drive with the right label", {{'f', true}}, nullptr},
        SearchCase{"two qualifying drives: first letter wins", {{'g', true}, {'d', true}}, "d:"},
        SearchCase{"no disc at all", {}, nullptr}),
    [](const ::testing::TestParamInfo<SearchCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "no disc at all" becomes
        // no_disc_at_all. The cast is needed because isalnum is undefined for a negative char.
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(DriveKind, MapsDriveTypesToTheEngineCodes) {
    char label[260] = "untouched";
    EXPECT_EQ(Installation::driveKind("d:\\", label, sizeof label), DriveCdrom);
    EXPECT_STREQ(label, "Velmora");
    // Only a CD-ROM is asked for its label: the fixed f:, labelled "Velmora" too, and a
    // drive that does not exist keep the label buffer as it was.
    std::strcpy(label, "untouched");
    EXPECT_EQ(Installation::driveKind("f:\\", label, sizeof label), DriveFixed);
    EXPECT_STREQ(label, "untouched");
    EXPECT_EQ(Installation::driveKind("q:\\", label, sizeof label), DriveUnknown);
    EXPECT_STREQ(label, "untouched");
}

TEST(DiscSearchErrorMode, IsRestoredAfterTheScan) {
    UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetupEngine engine;
    engine.installation.volumeLabels = Installation::copyList(nullptr, productProfile.volumeLabelList);
    engine.installation.locateSource("Velmora", "Velmora.exe");
    EXPECT_EQ(SetErrorMode(before), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
}

class Initialise : public ::testing::Test {
protected:
    void SetUp() override { removeRecord(); }
    void TearDown() override { removeRecord(); }
    void initialise(SetupEngine& engine) {
        const char* main[] = {"Velmora.exe", "grd.pac", nullptr};
        engine.initialise(main, productProfile.updateFileList, productProfile.volumeLabelList,
                          "Zarvik", "Velmora", "Velmora", 2550, kRecordKey);
    }
};

TEST_F(Initialise, DiscInDriveDWithoutRecord) {
    FakeDisc disc('d', true);
    SetupEngine engine;
    initialise(engine);
    EXPECT_STREQ(engine.installation.sourceDir, "d:\\Velmora");
    EXPECT_EQ(engine.installation.installed, 0);
    EXPECT_EQ(engine.install.state.requiredMegabytes, 2550u);
    EXPECT_STREQ(engine.installation.registryPath, "Software\\Zarvik\\Velmora");
}

TEST_F(Initialise, NoDiscTakesTheUpdatersFolder) {
    SetupEngine engine;
    initialise(engine);
    EXPECT_EQ(std::string(engine.installation.sourceDir), exeFolder() + "\\Velmora");
    EXPECT_EQ(engine.installation.installed, 0);
}

TEST_F(Initialise, SubfolderThatDoesNotFitLeavesTheLocatedFolderUncut) {
    const std::string longSubdir(255, 'v');
    const char* main[] = {"Velmora.exe", nullptr};
    SetupEngine engine;
    engine.initialise(main, productProfile.updateFileList, productProfile.volumeLabelList, "Zarvik",
                      "Velmora", longSubdir.c_str(), 2550, kRecordKey);
    EXPECT_EQ(std::string(engine.installation.sourceDir), exeFolder());
}

TEST_F(Initialise, CompleteRecordMarksTheProductInstalled) {
    TempFolder base("record");
    const std::string game = base / "Zarvik\\Velmora";
    CreateDirectoryA((base / "Zarvik").c_str(), nullptr);
    CreateDirectoryA(game.c_str(), nullptr);
    DWORD type = 2;
    seedRecord({game.c_str(), "E:\\Velmora", &type});
    SetupEngine engine;
    initialise(engine);
    EXPECT_EQ(engine.installation.installed, 1);
    EXPECT_TRUE(engine.installation.recordFound);
    EXPECT_EQ(engine.installation.installDir, game);
    EXPECT_STREQ(engine.installation.sourceDir, "E:\\Velmora");
    EXPECT_EQ(engine.installation.installType, 2);
}

// A record whose folder was deleted by hand is no installation: the install it offers
// copies from the located source, and its folder stays known for the uninstall.
TEST_F(Initialise, CompleteRecordOfAFolderDeletedByHandIsNoInstallation) {
    DWORD type = 2;
    seedRecord({"C:\\Games\\Zarvik\\Velmora", "E:\\Velmora", &type});
    SetupEngine engine;
    initialise(engine);
    EXPECT_EQ(engine.installation.installed, 0);
    EXPECT_TRUE(engine.installation.recordFound);
    EXPECT_STREQ(engine.installation.installDir, "C:\\Games\\Zarvik\\Velmora");
    EXPECT_EQ(std::string(engine.installation.sourceDir), exeFolder() + "\\Velmora");
}

TEST_F(Initialise, RecordWithDirOnlyKeepsTheLocatedSource) {
    seedRecord({"C:\\Games\\Zarvik\\Velmora", nullptr, nullptr});
    SetupEngine engine;
    initialise(engine);
    EXPECT_EQ(engine.installation.installed, 0);
    EXPECT_STREQ(engine.installation.installDir, "C:\\Games\\Zarvik\\Velmora");
    EXPECT_EQ(std::string(engine.installation.sourceDir), exeFolder() + "\\Velmora");
}

}  // namespace
