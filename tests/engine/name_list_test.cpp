/*
 * Checks how null-terminated arrays of C strings become the engine's name lists, and what a fresh
 * SetupEngine holds. The fixture copies the three lists of productProfile into its engine before
 * each of its tests, and namesOf turns a list into a vector so that counts and positions can be
 * compared. The remaining tests call copyList and freeList directly, and read or set the engine's
 * fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/product_profile.h"
#include "engine/setup_engine.h"

namespace {

// Stops at the first entry whose first byte is zero, so the list must end with an empty entry. The
// names are copied into the vector and the list is not freed here.
std::vector<std::string> namesOf(NameList list) {
    std::vector<std::string> names;
    for (size_t i = 0; list[i][0]; ++i) names.push_back(list[i]);
    return names;
}

// The profile's lists as the engine copies them. Position 0 of the main list is the
// program's own name, written there by the entry: the end-to-end tests see it through
// the real start-up, which replaces Velmora.exe first.
class ProfileLists : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.installation.mainFiles = Installation::copyList(nullptr, productProfile.mainFileList);
        engine_.installation.updateFiles = Installation::copyList(nullptr, productProfile.updateFileList);
        engine_.installation.volumeLabels = Installation::copyList(nullptr, productProfile.volumeLabelList);
    }
    SetupEngine engine_;
};

TEST_F(ProfileLists, MainListHas48NamesWithTheMoviesLast) {
    std::vector<std::string> names = namesOf(engine_.installation.mainFiles);
    // Asserted, not expected: the lines below index up to 47, which a shorter vector would not
    // have.
    ASSERT_EQ(names.size(), 48u);
    EXPECT_EQ(names[1], "grd.pac");
    EXPECT_EQ(names[10], "readme.txt");
    EXPECT_EQ(names[11], "uninst.exe");
    EXPECT_EQ(names[27], "debuglog.txt");
    // Positions 28 to 47 are the 20 movies, 47 - 28 + 1.
    EXPECT_EQ(names[28], "movie/movie01.mpg");
    EXPECT_EQ(names[47], "movie/movie20.mpg");
}

TEST_F(ProfileLists, UpdateAndLabelListsEndAtTheirNullPointer) {
    std::vector<std::string> update = namesOf(engine_.installation.updateFiles);
    ASSERT_EQ(update.size(), 10u);
    EXPECT_EQ(update.front(), "grd_2.pac");
    EXPECT_EQ(update.back(), "srp_6.pac");
    EXPECT_EQ(namesOf(engine_.installation.volumeLabels), std::vector<std::string>{"Velmora"});
}

TEST(NameList, EntriesAreZeroFilledAndEndWithAnEmptyEntry) {
    const char* source[] = {"a", "movie/b.mpg", nullptr};
    NameList list = Installation::copyList(nullptr, source);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[1], "movie/b.mpg");
    for (size_t i = 0; i < kNameEntrySize; ++i) ASSERT_EQ(list[2][i], 0) << i;
    // "a" takes byte 0 and its terminator byte 1, so the padding starts at byte 2.
    for (size_t i = 2; i < kNameEntrySize; ++i) ASSERT_EQ(list[0][i], 0) << i;
    // Replacing a list frees the previous one and gives the new names.
    const char* empty[] = {nullptr};
    // The old list is gone after this call, so the result has to overwrite the variable that held
    // it.
    list = Installation::copyList(list, empty);
    ASSERT_NE(list, nullptr);
    // A source without names still gives an allocated list, made of the closing empty entry.
    EXPECT_EQ(list[0][0], 0);
    Installation::freeList(list);
    Installation::freeList(nullptr);
}

TEST(EngineDefaults, ConstructorSetsTheDesignedDefaults) {
    SetupEngine engine;
    EXPECT_EQ(engine.installation.labelCount, 1);
    EXPECT_EQ(engine.install.state.endIndex, 9999);
    EXPECT_EQ(engine.install.state.firstIndex, 0);
    EXPECT_STREQ(engine.installation.installBase, "c:\\Program Files");
    EXPECT_EQ(engine.installation.installed, 0);
    EXPECT_EQ(engine.worker.cancel.state(), CancelState::None);
    for (uint8_t flag : engine.install.state.selection) EXPECT_EQ(flag, 1);
    EXPECT_FALSE(engine.worker.isBusy());
    // Busy is not any nonzero value: 2 reads as idle, 1 as busy.
    engine.worker.busy = 2;
    EXPECT_FALSE(engine.worker.isBusy());
    engine.worker.busy = 1;
    EXPECT_TRUE(engine.worker.isBusy());
    engine.setInstallRange(1, 0, 11);
    EXPECT_EQ(engine.installation.installType, 1);
    EXPECT_EQ(engine.install.state.endIndex, 11);
}

}  // namespace
