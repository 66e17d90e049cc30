// The uninstall on a real installation: listed files, the Start-menu group and the
// record go after the player confirms; everything else stays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/setup_engine.h"
#include "support/box_script.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const wchar_t* const kQuestion = L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？";

class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        removeGroup();
        setUpAsProduct(engine_);
        std::strcpy(engine_.installDir, installed_.path().c_str());
        fillMedium(installed_.path());
        for (const char* name : {"grd_2.pac", "srp_6.pac"}) writeFile(installed_ / name, "update");
        writeFile(installed_ / "saves.dat", "the player's");
        CreateDirectoryA((installed_ / "screenshots").c_str(), nullptr);
        SetFileAttributesA((installed_ / "grd.pac").c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(engine_.createShortcuts(1));
        std::strcpy(engine_.sourceDir, "d:\\Velmora");
        ASSERT_TRUE(engine_.writeRecord());
        engine_.installed = 1;
    }
    void TearDown() override {
        removeRecord();
        removeGroup();
    }
    bool uninstallAnswering(std::vector<ExpectedBox> boxes, std::vector<std::wstring>& texts) {
        BoxScript script(boxes);
        bool result = engine_.uninstall();
        EXPECT_TRUE(script.asExpected()) << "unexpected or missing message boxes";
        texts = script.texts();
        return result;
    }
    TempFolder installed_{"installed"};
    SetupEngine engine_;
};

TEST_F(Uninstall, NoChangesNothing) {
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDNO}}, texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], kQuestion);
    for (const std::string& name : productMainNames()) EXPECT_TRUE(exists(installed_ / name)) << name;
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    EXPECT_TRUE(keyExists(kRecordKey));
    EXPECT_EQ(engine_.installed, 1);
}

TEST_F(Uninstall, YesRemovesListedFilesGroupAndRecordAndKeepsTheRest) {
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], L"アンインストールが完了しました。");
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed_ / name)) << name;
    EXPECT_FALSE(exists(installed_ / "grd_2.pac"));
    EXPECT_FALSE(exists(installed_ / "srp_6.pac"));
    EXPECT_EQ(readFile(installed_ / "saves.dat"), "the player's");
    EXPECT_TRUE(exists(installed_ / "screenshots"));
    EXPECT_TRUE(exists(installed_ / "movie"));
    EXPECT_TRUE(exists(installed_.path()));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_TRUE(keyExists(kMakerKey));
    EXPECT_EQ(engine_.installed, 0);
}

TEST_F(Uninstall, MissingRecordFailsAfterFilesAndLinksAreGone) {
    removeRecord();
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}}, texts));
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed_ / name)) << name;
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_EQ(engine_.installed, 1);
}

}  // namespace
