// The uninstall on a real installation: listed files, the Start-menu group, the entry in
// the list of installed programs and the record go after the player confirms;
// everything else stays.
#include <gtest/gtest.h>

#include <share.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "engine/checked_folder.h"
#include "engine/file_copier.h"
#include "engine/program_entry.h"
#include "engine/run_log.h"
#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "shell/shortcuts.h"
#include "support/box_script.h"
#include "support/cleanup_copies.h"
#include "support/install_fixture.h"
#include "support/installed_programs.h"
#include "support/named_holder.h"
#include "support/test_support.h"
#include "support/unix_side.h"

namespace {

using namespace testing_support;

std::string runningProgramBytes() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? readFile(path) : "";
}

const wchar_t* const kQuestion = L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？";

class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        removeGroup();
        setUpAsProduct(engine_);
        // The only kind of folder the setup makes: <base>\Zarvik\Velmora.
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(folder().c_str(), nullptr);
        std::strcpy(engine_.installation.installDir, folder().c_str());
        fillMedium(folder());
        for (const char* name : {"grd_2.pac", "srp_6.pac"}) writeFile(installed(name), "update");
        writeFile(installed("VelmoraSetup.exe"), "the installed setup");
        writeFile(installed("saves.dat"), "the player's");
        CreateDirectoryA(installed("screenshots").c_str(), nullptr);
        SetFileAttributesA(installed("grd.pac").c_str(), FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(createShortcuts(engine_.installation, engine_.group, 1));
        std::strcpy(engine_.installation.sourceDir, "d:\\Velmora");
        ASSERT_TRUE(engine_.installation.writeRecord());
        ASSERT_TRUE(writeProgramEntry(engine_.installation));
        engine_.installation.installed = 1;
    }
    void TearDown() override {
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeEntry();
        removeGroup();
    }
    std::string folder() const { return base_ / "Zarvik\\Velmora"; }
    std::string installed(const std::string& name) const { return folder() + "\\" + name; }
    void expectNothingTaken() {
        for (const std::string& name : productMainNames()) EXPECT_TRUE(exists(installed(name))) << name;
        EXPECT_EQ(readFile(installed("VelmoraSetup.exe")), "the installed setup");
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        EXPECT_TRUE(keyExists(kRecordKey));
        EXPECT_EQ(entryValue(L"InstallLocation"), fromShiftJis(folder()));
        EXPECT_EQ(engine_.installation.installed, 1);
    }
    bool uninstallAnswering(std::vector<ExpectedBox> boxes, std::vector<std::wstring>& texts) {
        BoxScript script(boxes);
        bool result = engine_.uninstall.run();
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
    // What an install killed part-way kept aside of the files it was copying over.
    for (const char* kept : {"grd.pac.~kept", "movie\\movie01.mpg.~kept", "vic.pac.~kept"}) {
        ASSERT_TRUE(writeFile(installed(kept), "the old copy"));
    }
    DeleteFileA(installed("vic.pac").c_str());
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], L"アンインストールが完了しました。");
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(exists(installed("grd_2.pac")));
    EXPECT_FALSE(exists(installed("srp_6.pac")));
    // Another program than the one running: it goes with the game.
    EXPECT_FALSE(exists(installed("VelmoraSetup.exe")));
    EXPECT_EQ(readFile(installed("saves.dat")), "the player's");
    for (const char* kept : {"grd.pac.~kept", "movie\\movie01.mpg.~kept", "vic.pac.~kept"}) {
        EXPECT_FALSE(exists(installed(kept))) << kept;
    }
    EXPECT_TRUE(exists(installed("screenshots")));
    EXPECT_FALSE(exists(installed("movie"))) << "the emptied folder the install made stays";
    EXPECT_TRUE(exists(folder()));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_TRUE(keyExists(kMakerKey));
    EXPECT_EQ(engine_.installation.installed, 0);
}

TEST_F(Uninstall, MissingRecordFailsAfterFilesAndLinksAreGone) {
    removeRecord();
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}}, texts));
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_EQ(engine_.installation.installed, 1);
}

TEST_F(Uninstall, FolderNamesMatchWhateverTheirCase) {
    engine_.installation.installDir[std::strlen(engine_.installation.installDir) - std::strlen("Zarvik\\Velmora")] = '\0';
    std::strcat(engine_.installation.installDir, "ZARVIK\\velmora");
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
        {"a missing folder of another shape", base_ / "gone\\Velmora", ""},
        {"the root of a share", "\\\\Zarvik\\Velmora", "\\\\Zarvik\\Velmora"},
        {"below the root of a share", "\\\\Zarvik\\Zarvik\\Velmora", "\\\\Zarvik\\Zarvik\\Velmora"},
    };
    // Wine maps \\<server>\<share> to a folder of the prefix: a share named Velmora on a
    // server named Zarvik.
    const std::string devices = unixPathOf("C:\\").substr(0, unixPathOf("C:\\").rfind("/c:"));
    ASSERT_FALSE(devices.empty());
    ASSERT_TRUE(runLinux({"/bin/mkdir", "-p", devices + "/unc/Zarvik/Velmora", devices + "/unc/Zarvik/Zarvik/Velmora"}));
    struct ShareRemoval {
        std::string devices;
        ~ShareRemoval() {
            runLinux({"/bin/rm", "-rf", devices + "/unc/Zarvik"});
            runLinux({"/bin/rmdir", devices + "/unc"});
        }
    } shareRemoval{devices};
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
        std::strcpy(engine_.installation.installDir, c.dir.c_str());
        std::vector<std::wstring> texts;
        bool result = uninstallAnswering({{L"確認", IDOK}}, texts);
        for (const std::string& path : plantedHere) {
            EXPECT_EQ(readFile(path), "planted") << path;
            DeleteFileA(path.c_str());
        }
        EXPECT_FALSE(result);
        ASSERT_EQ(texts.size(), 1u);
        wchar_t dir[1024] = {};
        MultiByteToWideChar(932, 0, c.dir.c_str(), -1, dir, 1024);
        EXPECT_EQ(texts[0], std::wstring(L"インストール先のフォルダが見つかりませんでした。\n") + dir);
        EXPECT_EQ(engine_.report.result.outcome, Outcome::FolderUntrusted);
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
        EXPECT_EQ(engine_.report.result.outcome, Outcome::FileHeld);
        EXPECT_STREQ(engine_.report.result.subject, "ogg.dll");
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
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(exists(groupFolder()));
}

// A file held past the retries is named with the program that holds it, where the
// system's Restart Manager can say, in the box and in the log; nothing goes.
TEST_F(Uninstall, FileHeldPastTheRetriesNamesTheProgramHoldingIt) {
    const std::string logPath = base_ / "run.log";
    const char* const programs[] = {"VelmoraSetup.exe", nullptr};
    const char* why = nullptr;
    ASSERT_EQ(openRunLog(fromShiftJis(logPath).c_str(), programs, why), LogOpening::Opened);
    logHeader("VelmoraSetup.exe", "1.0", "/S /UNINSTALL");
    std::vector<std::wstring> texts;
    {
        NamedHolder holder(L"\\vic.pac");
        HeldFile game(installed("vic.pac"));
        ASSERT_TRUE(game.handle);
        EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
    }
    closeRunLog();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], L"vic.pac を削除できませんでした。\nゲームを終了してから、もう一度アンインストールを行ってください。"
                        L"\n使用中のプログラム: Velmora ランチャー（プロセス ID 4321）");
    EXPECT_EQ(engine_.report.result.outcome, Outcome::FileHeld);
    expectNothingTaken();
    const std::string log = readFile(logPath);
    EXPECT_NE(log.find(utf8(fromShiftJis(installed("vic.pac")) + L" is held by Velmora ランチャー（プロセス ID 4321）")),
              std::string::npos)
        << log;
}

// A listed file whose delete fails after the held-file look passed it (immutable here;
// on Windows, a delete that loses a race): the uninstall says which file and why, and
// keeps the record and the group, so that a later uninstall can finish.
TEST_F(Uninstall, FileThatStaysAfterItsDeleteKeepsRecordAndGroupAndALaterUninstallFinishes) {
    ImmutableFile stuck(installed("vic.pac"));
    ASSERT_TRUE(stuck.marked()) << "chattr +i did not take";
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
    ASSERT_EQ(texts.size(), 2u);
    const std::wstring named = L"vic.pac を削除できませんでした。\n";
    EXPECT_EQ(texts[1].substr(0, named.size()), named) << utf8(texts[1]);
    EXPECT_NE(texts[1].find(L"（エラー 5）\nもう一度アンインストールを行ってください。"), std::wstring::npos)
        << utf8(texts[1]);
    EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
    EXPECT_STREQ(engine_.report.result.subject, "vic.pac");
    EXPECT_EQ(readFile(installed("vic.pac")), mediumBytes("vic.pac"));
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    EXPECT_TRUE(keyExists(kRecordKey));
    EXPECT_TRUE(keyExists(kEntryKey));
    EXPECT_EQ(engine_.installation.installed, 1);

    stuck.release();
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(exists(groupFolder()));
}

// An installation in a folder too deep for every listed name's path to fit 259 bytes (an
// earlier setup installed into folders of up to 259): the uninstall reaches every file,
// the movies included, and only then says it is done and lets the record go. (It said
// 完了 and let the record go with the movies still there.)
TEST(DeepUninstall, EveryListedFileGoesFromAFolderTooDeepForTheirPathsToFit259Bytes) {
    for (size_t length : {size_t{245}, size_t{252}}) {
        SCOPED_TRACE(length);
        removeGroup();
        TempFolder root{"deep"};
        SetupEngine engine;
        setUpAsProduct(engine);
        const std::string base = root.path() + "\\" + std::string(length - root.path().size() - 1 - 15, 'L');
        const std::string folder = base + "\\Zarvik\\Velmora";
        ASSERT_EQ(folder.size(), length);
        for (const std::string& made : {base, base + "\\Zarvik", folder}) CreateDirectoryA(made.c_str(), nullptr);
        fillMedium(folder);
        ASSERT_TRUE(exists(folder + "\\movie\\movie20.mpg")) << "the fixture's deepest file was not made";
        // What an install killed part-way kept aside: its paths are longer still.
        for (const char* kept : {"grd.pac.~kept", "movie\\movie20.mpg.~kept"}) {
            ASSERT_TRUE(writeFile(folder + "\\" + kept, "the old copy")) << kept;
        }
        std::strcpy(engine.installation.installDir, folder.c_str());
        std::strcpy(engine.installation.sourceDir, "d:\\Velmora");
        ASSERT_TRUE(engine.installation.writeRecord());
        engine.installation.installed = 1;
        BoxScript script({{L"確認", IDYES}, {L"終了", IDOK}});
        EXPECT_TRUE(engine.uninstall.run());
        EXPECT_TRUE(script.asExpected());
        for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(folder + "\\" + name)) << name;
        for (const char* kept : {"grd.pac.~kept", "movie\\movie20.mpg.~kept"}) {
            EXPECT_FALSE(exists(folder + "\\" + kept)) << kept;
        }
        EXPECT_FALSE(exists(folder + "\\movie")) << "the emptied movie folder stayed";
        EXPECT_FALSE(keyExists(kRecordKey));
        removeRecord();
        removeEntry();
        removeGroup();
        removeTree(base);
    }
}

// A listed name that is a hard link to a player's file shares that file's attributes: the
// name goes and the player's file keeps them, read-only and hidden alike, and its bytes.
TEST_F(Uninstall, ListedHardLinksGoAndThePlayersFilesKeepTheirAttributes) {
    TempFolder player{"player"};
    const struct {
        const char* listed;
        DWORD attributes;
    } cases[] = {
        {"grd.pac", FILE_ATTRIBUTE_READONLY},
        {"vic.pac", FILE_ATTRIBUTE_HIDDEN},
        {"movie\\movie01.mpg", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    };
    std::vector<std::string> players;
    std::vector<DWORD> before;
    for (const auto& c : cases) {
        const std::string own = player / (std::to_string(players.size()) + ".txt");
        ASSERT_TRUE(writeFile(own, c.listed));
        ASSERT_TRUE(SetFileAttributesA(own.c_str(), c.attributes));
        // Wine adds the archive attribute to every plain file.
        before.push_back(GetFileAttributesA(own.c_str()));
        ASSERT_EQ(before.back() & c.attributes, c.attributes);
        SetFileAttributesA(installed(c.listed).c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileA(installed(c.listed).c_str()));
        ASSERT_TRUE(CreateHardLinkA(installed(c.listed).c_str(), own.c_str(), nullptr)) << c.listed;
        players.push_back(own);
    }
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    for (size_t i = 0; i < players.size(); ++i) {
        EXPECT_FALSE(exists(installed(cases[i].listed))) << cases[i].listed;
        EXPECT_EQ(GetFileAttributesA(players[i].c_str()), before[i]) << cases[i].listed;
        EXPECT_EQ(readFile(players[i]), cases[i].listed);
        SetFileAttributesA(players[i].c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_FALSE(keyExists(kRecordKey));
}

// Whatever keeps listed files from going once the deletes have begun, the uninstall says
// which files of the game are still there, in the box and the log, and keeps the record,
// the entry and the group for a later uninstall: a file that refuses its delete, and the
// movie folder immutable, where each delete reports success and the file stays.
TEST_F(Uninstall, FilesLeftPartWayAreNamedAndKeepTheRecord) {
    struct Case {
        const char* what;
        const char* immutable;
        const char* named;  // the file the box names first
    };
    const Case cases[] = {
        {"a file that refuses its delete", "vic.pac", "vic.pac"},
        {"the movie folder immutable", "movie", "movie/movie01.mpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string logPath = base_ / "run.log";
        const char* const programs[] = {"VelmoraSetup.exe", nullptr};
        const char* why = nullptr;
        ASSERT_EQ(openRunLog(fromShiftJis(logPath).c_str(), programs, why), LogOpening::Opened);
        logHeader("VelmoraSetup.exe", "1.0", "/S /UNINSTALL");
        std::vector<std::wstring> texts;
        std::wstring left;
        {
            ImmutableFile stuck(installed(c.immutable));
            ASSERT_TRUE(stuck.marked()) << "chattr +i did not take";
            EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
            for (const std::string& name : productMainNames()) {
                if (exists(installed(name))) left += (left.empty() ? L"" : L"、") + fromShiftJis(name);
            }
        }
        closeRunLog();
        left += L"、VelmoraSetup.exe";
        ASSERT_EQ(texts.size(), 2u);
        const std::wstring named = fromShiftJis(c.named) + L" を削除できませんでした。\n";
        EXPECT_EQ(texts[1].substr(0, named.size()), named) << utf8(texts[1]);
        const std::wstring tail = L"もう一度アンインストールを行ってください。\n残っているファイル: " + left;
        ASSERT_GE(texts[1].size(), tail.size());
        EXPECT_EQ(texts[1].substr(texts[1].size() - tail.size()), tail) << utf8(texts[1]);
        EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
        EXPECT_TRUE(keyExists(kRecordKey));
        EXPECT_TRUE(keyExists(kEntryKey));
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        const std::string log = readFile(logPath);
        EXPECT_NE(log.find(utf8(L"still in " + fromShiftJis(folder()) + L": " + left +
                                L"; the record, the entry and the group are kept")),
                  std::string::npos)
            << log;
        // Once the way is clear, a second uninstall finishes.
        EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(exists(installed("movie")));
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

// What a cut-off update left beside the listed files is this program's when the journal's
// rules say so: the files a finished commit moved aside (no journal), a staged file of a
// commit that never began, and what an install kept aside. The uninstall takes them with
// the game, so that nothing of an update outlives it.
TEST_F(Uninstall, LeftoversOfAnUpdateGoWithTheGame) {
    for (const char* name : {"Velmora.exe", "grd.pac", "movie\\movie01.mpg"}) {
        ASSERT_TRUE(writeFile(installed(name) + ".~old", "moved aside"));
    }
    ASSERT_TRUE(writeFile(installed("vic.pac") + ".~new", "staged"));
    ASSERT_TRUE(writeFile(installed("mus.pac") + ".~kept", "kept aside"));
    ASSERT_TRUE(DeleteFileA(installed("saves.dat").c_str()));
    RemoveDirectoryA(installed("screenshots").c_str());
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    EXPECT_FALSE(exists(installed("Velmora.exe.~old")));
    EXPECT_FALSE(exists(installed("movie\\movie01.mpg.~old")));
    EXPECT_FALSE(exists(folder())) << "a leftover of the update kept the install folder";
    EXPECT_FALSE(keyExists(kRecordKey));
}

// A listed name whose folder is a link leads into another folder: what stands there under
// an update's leftover names is not this program's, and the settling of leftovers never
// renames or deletes it. The uninstall changes nothing and names it.
TEST_F(Uninstall, LeftoverNamesBehindALinkedFolderAreNotTouched) {
    const std::string outside = base_ / "players";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    ASSERT_TRUE(writeFile(outside + "\\movie02.mpg.~old", "the player's old clip"));
    ASSERT_TRUE(writeFile(outside + "\\movie01.mpg.~new", "the player's new clip"));
    removeTree(installed("movie"));
    ASSERT_TRUE(makeUnixSymbolicLink(installed("movie"), outside));
    std::vector<std::wstring> texts;
    EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
    removeUnixSymbolicLink(installed("movie"));
    EXPECT_EQ(readFile(outside + "\\movie02.mpg.~old"), "the player's old clip");
    EXPECT_EQ(readFile(outside + "\\movie01.mpg.~new"), "the player's new clip");
    EXPECT_FALSE(exists(outside + "\\movie02.mpg"));
    EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
    EXPECT_TRUE(exists(installed("Velmora.exe")));
    EXPECT_TRUE(keyExists(kRecordKey));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find(L"movie01.mpg.~new を削除できませんでした。"), std::wstring::npos) << utf8(texts[1]);
}

// What the journal's rules leave as it stands (a journal this updater does not write, a
// staged file that refuses to go) is named before anything is deleted: the uninstall
// never ends with the record gone and an update's leftovers still in the folder.
TEST_F(Uninstall, LeftoversTheJournalRulesLeaveStopTheUninstallBeforeAnyDelete) {
    struct Case {
        const char* what;
        const char* journal;    // the journal's text, or null
        const char* leftover;   // planted beside the listed files
        bool immutable;
        const wchar_t* named;   // in the box
    };
    const Case cases[] = {
        {"a journal this updater does not write", "garbage\r\n", "Velmora.exe.~old", false, L"Velmora.exe.~old"},
        {"a staged file that cannot go", nullptr, "vic.pac.~new", true, L"vic.pac.~new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.journal) ASSERT_TRUE(writeFile(installed("update.~journal"), c.journal));
        ASSERT_TRUE(writeFile(installed(c.leftover), "someone's"));
        std::vector<std::wstring> texts;
        {
            std::unique_ptr<ImmutableFile> stuck;
            if (c.immutable) {
                stuck = std::make_unique<ImmutableFile>(installed(c.leftover));
                ASSERT_TRUE(stuck->marked()) << "chattr +i did not take";
            }
            EXPECT_FALSE(uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts));
        }
        EXPECT_EQ(engine_.report.result.outcome, Outcome::LeftoverInWay);
        expectNothingTaken();
        EXPECT_EQ(readFile(installed(c.leftover)), "someone's");
        if (c.journal) EXPECT_EQ(readFile(installed("update.~journal")), c.journal);
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_NE(texts[1].find(c.named), std::wstring::npos) << utf8(texts[1]);
        if (c.journal) DeleteFileA(installed("update.~journal").c_str());
        DeleteFileA(installed(c.leftover).c_str());
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

// A key that another tool or a hand put under the entry is part of the entry: an install
// over it writes the entry anew, and the uninstall takes it with the rest.
TEST_F(Uninstall, AnEntryWithAKeyPutUnderItIsWrittenAnewAndGoesWhole) {
    const std::wstring under = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora\\Added";
    HKEY added = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, under.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                              nullptr, &added, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(added);
    EXPECT_TRUE(writeProgramEntry(engine_.installation));
    EXPECT_EQ(entryValue(L"InstallLocation"), fromShiftJis(folder()));
    std::vector<std::wstring> texts;
    EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_EQ(engine_.report.result.outcome, Outcome::Done);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, under.c_str(), KEY_WOW64_32KEY, 0);
}

// The folders the install made go once the uninstall has emptied them, the deepest
// first; a folder that still holds anything stays, and so does every folder above it.
TEST_F(Uninstall, EmptiedFoldersTheInstallMadeGoAndFoldersHoldingAnythingStay) {
    struct Case {
        const char* what;
        std::vector<std::string> left;  // what the player put there, below the base
        bool movie, product, maker;     // the folders that stay
    };
    const Case cases[] = {
        {"nothing but the game", {}, false, false, false},
        {"a save beside the game", {"Zarvik\\Velmora\\saves.dat"}, false, true, true},
        {"a file of the player's among the movies", {"Zarvik\\Velmora\\movie\\mine.mpg"}, true, true, true},
        {"an empty folder of the player's", {"Zarvik\\Velmora\\screenshots\\"}, false, true, true},
        {"another product of the maker", {"Zarvik\\Other\\"}, false, false, true},
        {"a hidden file in the movies", {"Zarvik\\Velmora\\movie\\desktop.ini"}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(base_ / "Zarvik");
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(folder().c_str(), nullptr);
        fillMedium(folder());
        ASSERT_TRUE(createShortcuts(engine_.installation, engine_.group, 1));
        ASSERT_TRUE(engine_.installation.writeRecord());
        engine_.installation.installed = 1;
        for (const std::string& left : c.left) {
            std::string path = base_ / left;
            if (path.back() == '\\') {
                ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
            } else {
                ASSERT_TRUE(writeFile(path, "the player's")) << path;
                if (left.find("desktop.ini") != std::string::npos) {
                    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
                }
            }
        }
        // The install leaves the process in its folder.
        ASSERT_TRUE(SetCurrentDirectoryA(folder().c_str()));
        std::vector<std::wstring> texts;
        EXPECT_TRUE(uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts));
        for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installed(name))) << name;
        EXPECT_EQ(exists(installed("movie")), c.movie);
        EXPECT_EQ(exists(folder()), c.product);
        EXPECT_EQ(exists(base_ / "Zarvik"), c.maker);
        EXPECT_TRUE(exists(base_.path()));
        for (const std::string& left : c.left) {
            std::string path = base_ / left;
            if (path.back() == '\\') path.pop_back();
            EXPECT_TRUE(exists(path)) << path;
        }
        SetCurrentDirectoryA(exeFolder().c_str());
    }
}

// What the clean-up copy of an uninstall by the installed setup removes once that
// uninstall has ended: the installed setup and the folders left empty, only in a folder
// of the setup's shape, never through a link, nothing while a record names a game, and
// only a file that is this very setup, whoever named the folder. One that another program
// holds is left for the next restart to remove, with the folders it alone keeps.
TEST(SetupLeftBehind, GoesOnlyFromTheGamesOwnFolderOnceTheRecordIsGone) {
    struct Case {
        const char* what;
        const char* folder;  // below the base
        bool recordStands;
        bool playersFile;    // a file of the player's beside the setup
        bool setupIsALink;   // the setup's name leads to a file outside
        bool otherContent;   // a file of the setup's name that is not this setup
        bool held;           // another program holds the setup open, reading
        bool removed;
    };
    const Case cases[] = {
        {"the uninstall ended", "Zarvik\\Velmora", false, false, false, false, false, true},
        {"the player's file stays with its folder", "Zarvik\\Velmora", false, true, false, false, false, true},
        {"a record still names a game", "Zarvik\\Velmora", true, false, false, false, false, false},
        {"a folder the setup never makes", "Other\\Velmora", false, false, false, false, false, false},
        {"the setup's name is a link to a file outside", "Zarvik\\Velmora", false, false, true, false, false, false},
        {"a file of that name that is not this setup", "Zarvik\\Velmora", false, false, false, true, false, false},
        {"held by another program: left for the restart", "Zarvik\\Velmora", false, false, false, false, true, true},
    };
    const std::string program = runningProgramBytes();
    ASSERT_FALSE(program.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeRecord();
        TempFolder base("left");
        const std::string folder = base / c.folder;
        const std::string outside = base / "outside.exe";
        const std::string setup = folder + "\\VelmoraSetup.exe";
        CreateDirectoryA(folder.substr(0, folder.rfind('\\')).c_str(), nullptr);
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        ASSERT_TRUE(writeFile(outside, "someone else's program"));
        if (c.setupIsALink) {
            ASSERT_TRUE(makeUnixSymbolicLink(setup, outside));
        } else {
            ASSERT_TRUE(writeFile(setup, c.otherContent ? std::string("MZ") : program));
        }
        if (c.playersFile) {
            ASSERT_TRUE(writeFile(folder + "\\saves.dat", "the player's"));
        }
        SetupEngine engine;
        setUpAsProduct(engine);
        if (c.recordStands) {
            DWORD type = 2;
            seedRecord({folder.c_str(), "d:\\Velmora", &type});
        }

        RestartLeftovers leftovers;
        {
            UniqueHandle holder(c.held ? CreateFileA(setup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                       : INVALID_HANDLE_VALUE);
            ASSERT_EQ(static_cast<bool>(holder), c.held);
            EXPECT_EQ(engine.uninstall.removeSetupLeftBehind(folder.c_str()), c.removed);
        }
        const std::vector<std::wstring> pending = pendingRenames();
        EXPECT_EQ(removalPending(pending, fromShiftJis(setup)), c.held);
        EXPECT_EQ(removalPending(pending, fromShiftJis(folder)), c.held);
        EXPECT_EQ(removalPending(pending, fromShiftJis(base / "Zarvik")), c.held);
        EXPECT_EQ(readFile(outside), "someone else's program");
        if (c.removed && !c.held) {
            EXPECT_FALSE(exists(setup));
            EXPECT_EQ(exists(folder), c.playersFile);
            EXPECT_EQ(exists(base / "Zarvik"), c.playersFile);
        } else {
            EXPECT_TRUE(exists(setup));
        }
        if (c.otherContent) EXPECT_EQ(readFile(setup), "MZ");
        EXPECT_EQ(keyExists(kRecordKey), c.recordStands);
        if (c.playersFile) {
            EXPECT_EQ(readFile(folder + "\\saves.dat"), "the player's");
        }
        if (c.setupIsALink) removeUnixSymbolicLink(setup);
        removeRecord();
    }
}

}  // namespace

namespace {

// Swaps the install's movie folder for a symbolic link to another folder at the moment
// the uninstall has checked it, once: the point at which a program that looks its
// names up again would be led outside.
struct FolderSwap {
    std::string folder;   // the folder swapped
    std::string target;   // where the link leads
    bool swapped = false;
};
FolderSwap* pendingSwap = nullptr;

void swapCheckedFolder(const wchar_t* path) {
    FolderSwap* swap = pendingSwap;
    const size_t length = std::wcslen(path);
    if (!swap || swap->swapped || length < 5 || _wcsicmp(path + length - 5, L"movie") != 0) return;
    swap->swapped = true;
    const std::string unixFolder = unixPathOf(swap->folder);
    swap->swapped = runLinux({"/bin/mv", unixFolder, unixFolder + ".away"}) &&
                    runLinux({"/bin/ln", "-s", unixPathOf(swap->target), unixFolder});
}

}  // namespace

namespace {

// Swaps the game's folder for a symbolic link to another folder once the installed
// setup's folder has been checked for its delete, the last check before the emptied
// folders go: a removal that looks the game's names up again is led into the other folder.
FolderSwap* pendingGameSwap = nullptr;
std::wstring swapAtFolder;

void swapGameAtSetupsFolder(const wchar_t* path) {
    FolderSwap* swap = pendingGameSwap;
    if (!swap || swap->swapped || _wcsicmp(path, swapAtFolder.c_str()) != 0) return;
    swap->swapped = true;
    const std::string unixFolder = unixPathOf(swap->folder);
    swap->swapped = runLinux({"/bin/mv", unixFolder, unixFolder + ".away"}) &&
                    runLinux({"/bin/ln", "-s", unixPathOf(swap->target), unixFolder});
}

}  // namespace

// The game's folder swapped for a link to another folder after every file is gone and
// before the emptied folders are removed: no folder of the other one goes.
TEST_F(Uninstall, AFolderSwappedForALinkBeforeTheEmptiedFoldersGoRemovesNoFolderOutside) {
    const std::string outside = base_ / "outside";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((outside + "\\movie").c_str(), nullptr));
    char setupFolder[MAX_PATH];
    char setupPath[MAX_PATH];
    ASSERT_TRUE(engine_.installation.installedSetupFolder(setupFolder, sizeof setupFolder));
    ASSERT_TRUE(engine_.installation.installedSetupPath(setupPath, sizeof setupPath));
    std::string maker = setupFolder;
    maker.resize(maker.rfind('\\'));
    CreateDirectoryA(maker.c_str(), nullptr);
    CreateDirectoryA(setupFolder, nullptr);
    ASSERT_TRUE(writeFile(setupPath, "the installed setup"));
    wchar_t longSetupFolder[MAX_PATH * 2];
    ASSERT_TRUE(longPathOf(setupFolder, L"", longSetupFolder, MAX_PATH * 2));
    swapAtFolder = longSetupFolder;
    FolderSwap swap{folder(), outside};
    pendingGameSwap = &swap;
    afterFolderChecked = swapGameAtSetupsFolder;
    std::vector<std::wstring> texts;
    uninstallAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, texts);
    afterFolderChecked = nullptr;
    pendingGameSwap = nullptr;
    EXPECT_TRUE(swap.swapped) << "the folder was never swapped";
    EXPECT_TRUE(exists(outside + "\\movie")) << "a folder outside the game was removed";
    if (swap.swapped) {
        const std::string unixFolder = unixPathOf(folder());
        EXPECT_TRUE(runLinux({"/bin/rm", unixFolder}));
        EXPECT_TRUE(runLinux({"/bin/mv", unixFolder + ".away", unixFolder}));
    }
    DeleteFileA(setupPath);
    RemoveDirectoryA(setupFolder);
    RemoveDirectoryA(maker.c_str());
}

// A folder of the game swapped for a link to another folder between its check and the
// deletes in it: no file of the other folder goes, and the uninstall, which then cannot
// remove the movies, keeps the record and says so.
TEST_F(Uninstall, AFolderSwappedForALinkAfterItsCheckLeadsNoDeleteOutside) {
    const std::string outside = base_ / "outside";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    std::vector<std::string> movies;
    for (const std::string& name : productMainNames()) {
        if (name.compare(0, 6, "movie\\") != 0 && name.compare(0, 6, "movie/") != 0) continue;
        movies.push_back(name.substr(6));
        ASSERT_TRUE(writeFile(outside + "\\" + movies.back(), "another folder's file"));
    }
    ASSERT_FALSE(movies.empty());
    FolderSwap swap{installed("movie"), outside};
    pendingSwap = &swap;
    afterFolderChecked = swapCheckedFolder;
    std::vector<std::wstring> texts;
    const bool result = uninstallAnswering({{L"確認", IDYES}, {L"確認", IDOK}}, texts);
    afterFolderChecked = nullptr;
    pendingSwap = nullptr;
    EXPECT_TRUE(swap.swapped) << "the folder was never swapped";
    for (const std::string& movie : movies) {
        EXPECT_EQ(readFile(outside + "\\" + movie), "another folder's file") << movie;
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
    EXPECT_TRUE(keyExists(kRecordKey));
    EXPECT_EQ(engine_.installation.installed, 1);
    if (swap.swapped) {
        const std::string unixFolder = unixPathOf(installed("movie"));
        EXPECT_TRUE(runLinux({"/bin/rm", unixFolder}));
        EXPECT_TRUE(runLinux({"/bin/mv", unixFolder + ".away", unixFolder}));
    }
}
