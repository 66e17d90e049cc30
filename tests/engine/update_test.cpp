// The update on real files: the updater's folder is this test program's folder, with the
// new files in its subfolder "Velmora".
#include <gtest/gtest.h>

#include <share.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/setup_engine.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const FILETIME kNewCreated = fileTimeOf(2021, 3, 4, 5, 6);
const FILETIME kNewAccessed = fileTimeOf(2022, 7, 8, 9, 10);
const FILETIME kNewWritten = fileTimeOf(2023, 11, 12, 13, 14);
const FILETIME kOld = fileTimeOf(2005, 1, 2, 3, 4);

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        removeTree(updateFolder_);
        CreateDirectoryA(updateFolder_.c_str(), nullptr);
    }
    void TearDown() override { removeTree(updateFolder_); }

    void useLists(std::vector<const char*> main, std::vector<const char*> update) {
        main.push_back(nullptr);
        update.push_back(nullptr);
        engine_.mainFiles = SetupEngine::copyList(engine_.mainFiles, main.data());
        engine_.updateFiles = SetupEngine::copyList(engine_.updateFiles, update.data());
        std::strcpy(engine_.sourceSubdir, "Velmora");
        std::strcpy(engine_.installDir, installDir().c_str());
    }
    virtual std::string installDir() const { return install_.path(); }
    void ship(const std::string& name, const std::string& bytes) {
        std::string path = updateFolder_ + "\\" + name;
        ASSERT_TRUE(writeFile(path, bytes)) << path;
        ASSERT_TRUE(setFileTimes(path, kNewCreated, kNewAccessed, kNewWritten));
        // What the platform keeps of them: Wine on Linux reports the last-write time as
        // the creation time, and a read moves the last-access time.
        Stamps& shipped = shipped_[name];
        ASSERT_TRUE(getFileTimes(path, shipped.created, shipped.accessed, shipped.written));
        ASSERT_TRUE(sameTime(shipped.written, kNewWritten));
    }
    void installOld(const std::string& name, const std::string& bytes) {
        std::string path = installDir() + "\\" + name;
        ASSERT_TRUE(writeFile(path, bytes)) << path;
        ASSERT_TRUE(setFileTimes(path, kOld, kOld, kOld));
    }
    void expectStamps(const std::string& name, bool replaced) {
        FILETIME created, accessed, written;
        ASSERT_TRUE(getFileTimes(installDir() + "\\" + name, created, accessed, written)) << name;
        if (replaced) {
            const Stamps& shipped = shipped_[name];
            EXPECT_TRUE(sameTime(created, shipped.created)) << name;
            EXPECT_TRUE(sameTime(accessed, shipped.accessed)) << name;
            EXPECT_TRUE(sameTime(written, kNewWritten)) << name;
        } else {
            EXPECT_TRUE(sameTime(written, kOld)) << name;
        }
    }
    // Runs the update and answers the one message box it shows.
    std::pair<std::wstring, std::wstring> runUpdate() {
        MessageBoxAnswerer box({L"終了", L"確認"});
        engine_.update();
        EXPECT_TRUE(box.wait());
        return {box.caption(), box.text()};
    }

    struct Stamps {
        FILETIME created, accessed, written;
    };
    std::map<std::string, Stamps> shipped_;
    std::string updateFolder_ = exeFolder() + "\\Velmora";
    TempFolder install_{"installed"};
    SetupEngine engine_;
};

TEST_F(Update, ReplacesShippedFilesWithTheirStampsAndPassesOverTheRest) {
    useLists({"Velmora.exe", "grd.pac", "readme.txt"}, {"grd_2.pac"});
    installOld("Velmora.exe", "old exe");
    installOld("grd.pac", "old grd");
    installOld("readme.txt", "old readme");
    ship("Velmora.exe", "new exe");
    ship("grd.pac", patternBytes(300000, 9));
    ship("grd_2.pac", "brand new");

    auto [caption, text] = runUpdate();
    EXPECT_EQ(caption, L"終了");
    EXPECT_EQ(text, L"アップデートが完了しました。");

    expectStamps("Velmora.exe", true);
    expectStamps("grd.pac", true);
    expectStamps("grd_2.pac", true);
    expectStamps("readme.txt", false);
    EXPECT_EQ(readFile(install_ / "Velmora.exe"), "new exe");
    EXPECT_TRUE(readFile(install_ / "grd.pac") == patternBytes(300000, 9));
    EXPECT_EQ(readFile(install_ / "grd_2.pac"), "brand new");
    EXPECT_EQ(readFile(install_ / "readme.txt"), "old readme");
    EXPECT_EQ(std::string(engine_.sourceDir), exeFolder());
}

TEST_F(Update, ReadOnlyInstalledFileIsReplaced) {
    useLists({"Velmora.exe"}, {});
    installOld("Velmora.exe", "old");
    SetFileAttributesA((install_ / "Velmora.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    ship("Velmora.exe", "new");
    EXPECT_EQ(runUpdate().first, L"終了");
    expectStamps("Velmora.exe", true);
    EXPECT_EQ(readFile(install_ / "Velmora.exe"), "new");
}

TEST_F(Update, FileHeldOpenKeepsItsContentAndStampsAndStopsTheUpdate) {
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {"srp_3.pac"});
    for (const char* name : {"Velmora.exe", "grd.pac", "vic.pac", "srp_3.pac"}) {
        installOld(name, std::string("old ") + name);
        ship(name, std::string("new ") + name);
    }
    // The game still runs and holds grd.pac without letting anyone write it.
    FILE* game = _fsopen((install_ / "grd.pac").c_str(), "rb", _SH_DENYWR);
    ASSERT_NE(game, nullptr);
    auto [caption, text] = runUpdate();
    std::fclose(game);

    EXPECT_EQ(caption, L"確認");
    EXPECT_EQ(text, L"grd.pac を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。");
    EXPECT_EQ(readFile(install_ / "Velmora.exe"), "new Velmora.exe");
    EXPECT_EQ(readFile(install_ / "grd.pac"), "old grd.pac");
    expectStamps("grd.pac", false);
    EXPECT_EQ(readFile(install_ / "vic.pac"), "old vic.pac");
    EXPECT_EQ(readFile(install_ / "srp_3.pac"), "old srp_3.pac");
    EXPECT_FALSE(exists(install_ / "grd.pac.~new"));
}

TEST_F(Update, MovieIsInstalledIntoANewSubfolder) {
    useLists({"Velmora.exe", "movie/movie01.mpg", "movie/movie02.mpg"}, {"srp_2.pac"});
    CreateDirectoryA((updateFolder_ + "\\movie").c_str(), nullptr);
    ship("movie\\movie01.mpg", patternBytes(100000, 11));
    ship("srp_2.pac", "srp");
    EXPECT_EQ(runUpdate().first, L"終了");
    expectStamps("movie\\movie01.mpg", true);
    EXPECT_TRUE(readFile(install_ / "movie\\movie01.mpg") == patternBytes(100000, 11));
    EXPECT_FALSE(exists(install_ / "movie\\movie02.mpg"));
    EXPECT_EQ(readFile(install_ / "srp_2.pac"), "srp");
}

TEST_F(Update, UpdateFolderWithoutTheProductSubfolderSaysSo) {
    removeTree(updateFolder_);
    useLists({"Velmora.exe", "grd.pac"}, {"grd_2.pac"});
    installOld("Velmora.exe", "old");
    auto [caption, text] = runUpdate();
    EXPECT_EQ(caption, L"確認");
    const std::string updater = exeFolder();
    const std::wstring folder(updater.begin(), updater.end());
    EXPECT_EQ(text, L"アップデートするファイルが見つかりませんでした。\n" + folder +
                        L"\\Velmora フォルダを確認してください。");
    EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old");
}

// A 4 MiB disk (drive t:, made by scripts/test) that runs out of space mid-update.
class UpdateOnFullDisk : public Update {
protected:
    void SetUp() override {
        if (GetDriveTypeA("t:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no small disk t: in this prefix";
        Update::SetUp();
        removeTree(installDir());
        ASSERT_TRUE(CreateDirectoryA(installDir().c_str(), nullptr));
    }
    void TearDown() override {
        removeTree(installDir());
        Update::TearDown();
    }
    std::string installDir() const override { return "t:\\Velmora"; }
};

TEST_F(UpdateOnFullDisk, EveryInstalledFileIsWhollyOldOrWhollyNew) {
    const size_t MiB = 1024 * 1024;
    useLists({"a.pac", "b.pac", "c.pac"}, {});
    installOld("a.pac", patternBytes(MiB, 1));
    installOld("b.pac", patternBytes(MiB, 2));
    installOld("c.pac", patternBytes(MiB / 4, 3));
    ship("a.pac", patternBytes(MiB + MiB / 2, 4));
    ship("b.pac", patternBytes(MiB + MiB / 2, 5));
    ship("c.pac", patternBytes(MiB / 4, 6));
    // Leave about 1.3 MiB: room for the new a.pac, not for the new b.pac beside the old one.
    ULARGE_INTEGER freeBytes;
    ASSERT_TRUE(GetDiskFreeSpaceExA("t:\\", &freeBytes, nullptr, nullptr));
    size_t filler = static_cast<size_t>(freeBytes.QuadPart) - (MiB + MiB / 2 + 64 * 1024);
    ASSERT_TRUE(writeFile(installDir() + "\\filler.bin", std::string(filler, 'f')));

    auto [caption, text] = runUpdate();
    EXPECT_EQ(caption, L"確認");
    EXPECT_EQ(text.substr(0, 6), L"b.pac ");

    expectStamps("a.pac", true);
    expectStamps("b.pac", false);
    EXPECT_TRUE(readFile(installDir() + "\\a.pac") == patternBytes(MiB + MiB / 2, 4));
    EXPECT_TRUE(readFile(installDir() + "\\b.pac") == patternBytes(MiB, 2));
    EXPECT_TRUE(readFile(installDir() + "\\c.pac") == patternBytes(MiB / 4, 3));
    EXPECT_FALSE(exists(installDir() + "\\b.pac.~new"));
}

}  // namespace
