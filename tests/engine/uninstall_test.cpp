// The uninstall on a real installation: listed files, the Start-menu group and the
// record go after the player confirms; everything else stays.
#include <gtest/gtest.h>

#include <share.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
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
        // The only kind of folder the setup makes: <base>\Zarvik\Velmora.
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(folder().c_str(), nullptr);
        std::strcpy(engine_.installDir, folder().c_str());
        fillMedium(folder());
        for (const char* name : {"grd_2.pac", "srp_6.pac"}) writeFile(installed(name), "update");
        writeFile(installed("saves.dat"), "the player's");
        CreateDirectoryA(installed("screenshots").c_str(), nullptr);
        SetFileAttributesA(installed("grd.pac").c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(engine_.createShortcuts(1));
        std::strcpy(engine_.sourceDir, "d:\\Velmora");
        ASSERT_TRUE(engine_.writeRecord());
        engine_.installed = 1;
    }
    void TearDown() override {
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeGroup();
    }
    std::string folder() const { return base_ / "Zarvik\\Velmora"; }
    std::string installed(const std::string& name) const { return folder() + "\\" + name; }
    void expectNothingTaken() {
        for (const std::string& name : productMainNames()) EXPECT_TRUE(exists(installed(name))) << name;
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        EXPECT_TRUE(keyExists(kRecordKey));
        EXPECT_EQ(engine_.installed, 1);
    }
    bool uninstallAnswering(std::vector<ExpectedBox> boxes, std::vector<std::wstring>& texts) {
        BoxScript script(boxes);
        bool result = engine_.uninstall();
        EXPECT_TRUE(script.asExpected()) << "unexpected or missing message boxes";
        texts = script.texts();
        return result;
    }
    TempFolder base_{"base"};
    SetupEngine engine_;
};

TEST_F(Uninstall, NoChangesNothing) {
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDNO}}, texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], kQuestion);
    expectNothingTaken();
}

TEST_F(Uninstall, YesRemovesListedFilesGroupAndRecordAndKeepsTheRest) {
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], L"アンインストールが完了しました。");
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(exists(installed("grd_2.pac")));
    EXPECT_FALSE(exists(installed("srp_6.pac")));
    EXPECT_EQ(readFile(installed("saves.dat")), "the player's");
    EXPECT_TRUE(exists(installed("screenshots")));
    EXPECT_TRUE(exists(installed("movie")));
    EXPECT_TRUE(exists(folder()));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_TRUE(keyExists(kMakerKey));
    EXPECT_EQ(engine_.installed, 0);
}

TEST_F(Uninstall, MissingRecordFailsAfterFilesAndLinksAreGone) {
    removeRecord();
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}}, texts));
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_EQ(engine_.installed, 1);
}

TEST_F(Uninstall, FolderNamesMatchWhateverTheirCase) {
    engine_.installDir[std::strlen(engine_.installDir) - std::strlen("Zarvik\\Velmora")] = '\0';
    std::strcat(engine_.installDir, "ZARVIK\\velmora");
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(keyExists(kRecordKey));
}

// A recorded folder that is not one the setup makes: every listed file planted where
// that folder leads survives, and so do the record and the group.
TEST_F(Uninstall, FolderTheSetupNeverMakesIsLeftAlone) {
    const char* const planted[] = {"readme.txt", "ogg.dll", "Velmora.exe"};
    struct Case {
        const char* what;
        std::string dir;     // the recorded folder
        std::string plantIn; // where it leads; empty: nowhere
    };
    CreateDirectoryA((base_ / "Zarvik\\Other").c_str(), nullptr);
    CreateDirectoryA((base_ / "Other").c_str(), nullptr);
    CreateDirectoryA((base_ / "Other\\Velmora").c_str(), nullptr);
    CreateDirectoryA((base_ / "Velmora").c_str(), nullptr);
    const Case cases[] = {
        {"empty: the current drive's root", "", "C:"},
        {"relative", "Zarvik\\Velmora", folder()},
        {"a drive root", "C:\\", "C:"},
        {"a system folder", "C:\\Windows", "C:\\Windows"},
        {"the maker's folder is not above it", base_ / "Other\\Velmora", base_ / "Other\\Velmora"},
        {"not the product's folder", base_ / "Zarvik\\Other", base_ / "Zarvik\\Other"},
        {"only the product's name", base_ / "Velmora", base_ / "Velmora"},
        {"the maker's folder itself", base_ / "Zarvik", base_ / "Zarvik"},
        {"a folder below the product's", folder() + "\\movie", folder() + "\\movie"},
        {"a missing folder", base_ / "gone\\Zarvik\\Velmora", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A relative or empty folder leads from where the program happens to stand.
        SetCurrentDirectoryA(base_.path().c_str());
        std::vector<std::string> plantedHere;
        for (const char* name : planted) {
            if (c.plantIn.empty()) break;
            std::string path = c.plantIn + "\\" + name;
            if (c.plantIn != folder()) {
                ASSERT_FALSE(exists(path)) << path << " is the system's own";
                plantedHere.push_back(path);
            }
            ASSERT_TRUE(writeFile(path, "planted"));
        }
        std::strcpy(engine_.installDir, c.dir.c_str());
        std::vector<std::wstring> texts;
        bool result = uninstallAnswering({{L"確認", IDOK}}, texts);
        for (const std::string& path : plantedHere) {
            EXPECT_EQ(readFile(path), "planted") << path;
            DeleteFileA(path.c_str());
        }
        EXPECT_FALSE(result);
        ASSERT_EQ(texts.size(), 1u);
        wchar_t dir[1024] = {};
        MultiByteToWideChar(CP_ACP, 0, c.dir.c_str(), -1, dir, 1024);
        EXPECT_EQ(texts[0], std::wstring(L"インストール先のフォルダが見つかりませんでした。\n") + dir);
        EXPECT_EQ(engine_.lastOutcome, Outcome::FolderUntrusted);
        expectNothingTaken();
    }
}

// Open with no sharing, as a running game holds its files.
struct HeldFile {
    explicit HeldFile(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    UniqueHandle handle;
};

TEST_F(Uninstall, FileHeldByTheGameRemovesNothingAndASecondUninstallAfterwardsDoes) {
    {
        HeldFile game(installed("ogg.dll"));
        ASSERT_TRUE(game.handle);
        std::vector<std::wstring> texts;
        EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1], L"ogg.dll を削除できませんでした。\nゲームを終了してから、もう一度アンインストールを行ってください。");
        EXPECT_EQ(engine_.lastOutcome, Outcome::FileHeld);
        EXPECT_STREQ(engine_.outcomeSubject, "ogg.dll");
        expectNothingTaken();
    }
    // A reader that lets others read, as _fsopen with _SH_DENYWR does, holds it too.
    {
        FILE* reader = _fsopen(installed("srp_6.pac").c_str(), "rb", _SH_DENYWR);
        ASSERT_NE(reader, nullptr);
        std::vector<std::wstring> texts;
        EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
        std::fclose(reader);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[1], L"srp_6.pac を削除できませんでした。\nゲームを終了してから、もう一度アンインストールを行ってください。");
        expectNothingTaken();
        EXPECT_EQ(readFile(installed("srp_6.pac")), "update");
    }
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
}

}  // namespace
