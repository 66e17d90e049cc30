// The update on real files: the updater's folder is this test program's folder, with the
// new files in its subfolder "Velmora".
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <share.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_copier.h"
#include "engine/checked_folder.h"
#include "engine/file_owner.h"
#include "engine/program_entry.h"
#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "support/installed_programs.h"
#include "support/named_holder.h"
#include "support/refused_information_call.h"
#include "support/cleanup_copies.h"
#include "support/test_support.h"
#include "support/unix_side.h"
#include "ui/message_texts.h"

namespace {

// The text the player is shown for the engine's result, as the front end words it.
inline std::string shownText(const SetupEngine& engine) {
    char text[kMessageCapacity];
    composeMessage(engine.report.result.message, text, sizeof text);
    return text;
}

using namespace testing_support;

const FILETIME kNewCreated = fileTimeOf(2021, 3, 4, 5, 6);
const FILETIME kNewAccessed = fileTimeOf(2022, 7, 8, 9, 10);
const FILETIME kNewWritten = fileTimeOf(2023, 11, 12, 13, 14);
const FILETIME kOld = fileTimeOf(2005, 1, 2, 3, 4);

// Names under folder (and its subfolders) that an update leaves only while it works.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &entry));
    if (!search) return found;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& inner : leftovers(folder + "\\" + name)) found.push_back(name + "\\" + inner);
        } else if (name.find(".~new") != std::string::npos || name.find(".~old") != std::string::npos) {
            found.push_back(name);
        }
    } while (FindNextFileA(search.get(), &entry));
    return found;
}

class Update : public ::testing::Test {
protected:
    // The start-up repair of a later program, on an engine of its own, for the three
    // main-list names the tests ship.
    void repairAsTheNextStartDoes() {
        SetupEngine nextStart;
        const char* main[] = {"Velmora.exe", "grd.pac", "vic.pac", nullptr};
        const char* none[] = {nullptr};
        nextStart.installation.mainFiles = Installation::copyList(nullptr, main);
        nextStart.installation.updateFiles = Installation::copyList(nullptr, none);
        std::strcpy(nextStart.installation.makerFolder, "Zarvik");
        std::strcpy(nextStart.installation.sourceSubdir, "Velmora");
        std::strcpy(nextStart.installation.installDir, installDir().c_str());
        nextStart.update.recoverInterrupted();
    }
    void SetUp() override {
        removeTree(updateFolder_);
        CreateDirectoryA(updateFolder_.c_str(), nullptr);
        // An entry left in this prefix by an earlier test would have the update read the
        // installed program after its commit: every test starts without one, and the
        // tests of the entry make their own.
        removeEntry();
    }
    void TearDown() override { removeTree(updateFolder_); }

    void useLists(std::vector<const char*> main, std::vector<const char*> update) {
        main.push_back(nullptr);
        update.push_back(nullptr);
        engine_.installation.mainFiles = Installation::copyList(engine_.installation.mainFiles, main.data());
        engine_.installation.updateFiles = Installation::copyList(engine_.installation.updateFiles, update.data());
        std::strcpy(engine_.installation.makerFolder, "Zarvik");
        std::strcpy(engine_.installation.sourceSubdir, "Velmora");
        std::strcpy(engine_.installation.installDir, installDir().c_str());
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
    // The installation exactly as it was: every name with its old content and stamps.
    void expectAllOld(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            expectStamps(name, false);
            EXPECT_EQ(readFile(installDir() + "\\" + name), "old " + name) << name;
        }
        EXPECT_EQ(leftovers(installDir()), std::vector<std::string>{});
    }
    void expectAllNew(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            expectStamps(name, true);  // before the read, which moves the last-access time
            EXPECT_EQ(readFile(installDir() + "\\" + name), "new " + name) << name;
        }
        EXPECT_EQ(leftovers(installDir()), std::vector<std::string>{});
    }
    void installAndShip(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            installOld(name, "old " + name);
            ship(name, "new " + name);
        }
    }
    // Runs the update; gives the caption and the text the player is shown for its end.
    std::pair<std::wstring, std::wstring> runUpdate() {
        outcome_ = engine_.update.run();
        return {outcome_ == Outcome::Done ? L"終了" : L"確認", wide(shownText(engine_).c_str())};
    }
    static std::wstring wide(const char* text) {
        wchar_t out[1024] = {};
        MultiByteToWideChar(932, 0, text, -1, out, 1024);
        return out;
    }
    Outcome outcome_ = Outcome::Failed;

    struct Stamps {
        FILETIME created, accessed, written;
    };
    std::map<std::string, Stamps> shipped_;
    std::string updateFolder_ = exeFolder() + "\\Velmora";
    ProductFolder install_{"installed"};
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
    EXPECT_EQ(std::string(engine_.installation.sourceDir), exeFolder());
}

// The entry in the list of installed programs follows the update: the version of the
// game's program that now stands (none when the new one carries no version resource)
// and the size of the listed files. An installation without an entry gets none.
TEST_F(Update, BringsTheEntrysVersionAndSizeUpToDate) {
    struct Case {
        const char* what;
        bool entry;            // the installation has one
        const char* shipped;   // the version of the shipped program; null: none
        std::wstring version;  // DisplayVersion afterwards
    };
    const Case cases[] = {
        {"an update shipping 1.0.1.1", true, "1.0.1.1", L"1.0.1.1"},
        {"an update shipping a program without a version", true, nullptr, L"<missing>"},
        {"an installation made before the entry", false, "1.0.1.1", L"<missing>"},
    };
    const std::string game = readFile(exeFolder() + "\\versioned-game\\1.0.0.0\\Velmora.exe");
    ASSERT_FALSE(game.empty());
    useLists({"Velmora.exe", "grd.pac"}, {"Velmora.exe", "grd_2.pac"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeEntry();
        installOld("Velmora.exe", game);
        installOld("grd.pac", "old grd");
        if (c.entry) {
            ASSERT_TRUE(writeProgramEntry(engine_.installation));
            ASSERT_EQ(entryValue(L"DisplayVersion"), L"1.0.0.0");
        }
        const std::string program =
            c.shipped ? readFile(exeFolder() + "\\versioned-game\\" + c.shipped + "\\Velmora.exe") : "new exe";
        ship("Velmora.exe", program);
        ship("grd.pac", patternBytes(300000, 9));
        ship("grd_2.pac", "brand new");

        EXPECT_EQ(runUpdate().first, L"終了");
        // Before the test's own reads, which move the last-access time: the entry's
        // version, read from the program now installed, must not.
        for (const char* name : {"Velmora.exe", "grd.pac", "grd_2.pac"}) expectStamps(name, true);
        EXPECT_EQ(readFile(install_ / "Velmora.exe"), program);
        EXPECT_EQ(entryValue(L"DisplayVersion"), c.version);
        const size_t bytes = program.size() + 300000 + std::string("brand new").size() +
                             readFile(installedSetup()).size();
        EXPECT_EQ(entryValue(L"EstimatedSize"),
                  c.entry ? L"dword:" + std::to_wstring((bytes + 1023) / 1024) : L"<missing>");
        EXPECT_EQ(keyExists(kEntryKey), c.entry);
        DeleteFileA((install_ / "grd_2.pac").c_str());
    }
    removeEntry();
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

// A listed file the update does not ship loses the read-only attribute, as the update
// has always left the installed files: only the shipped one's are set by its new version.
TEST_F(Update, ReadOnlyFileTheUpdateDoesNotShipLosesTheAttribute) {
    useLists({"Velmora.exe", "grd.pac"}, {});
    installOld("Velmora.exe", "old Velmora.exe");
    installOld("grd.pac", "old grd.pac");
    ASSERT_TRUE(SetFileAttributesA((install_ / "grd.pac").c_str(), FILE_ATTRIBUTE_READONLY));
    ship("Velmora.exe", "new Velmora.exe");
    EXPECT_EQ(runUpdate().first, L"終了");
    EXPECT_EQ(GetFileAttributesA((install_ / "grd.pac").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(readFile(install_ / "grd.pac"), "old grd.pac");
}

// A hard link planted at a leftover's name (Velmora.exe.~old) shares its attributes with
// the player's read-only file it leads to: the leftover goes, and that file stays as it
// was, read-only and whole.
TEST_F(Update, LeftoverThatIsAHardLinkLeavesThePlayersReadOnlyFileAsItWas) {
    useLists({"Velmora.exe", "grd.pac"}, {});
    installAndShip({"Velmora.exe", "grd.pac"});
    TempFolder player{"player"};
    const std::string notes = player / "notes.txt";
    ASSERT_TRUE(writeFile(notes, "the player's notes"));
    ASSERT_TRUE(SetFileAttributesA(notes.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateHardLinkA((install_ / "Velmora.exe.~old").c_str(), notes.c_str(), nullptr));
    EXPECT_EQ(runUpdate().first, L"終了");
    EXPECT_FALSE(exists(install_ / "Velmora.exe.~old"));
    EXPECT_NE(GetFileAttributesA(notes.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the player's file lost read-only";
    EXPECT_EQ(readFile(notes), "the player's notes");
    SetFileAttributesA(notes.c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::wstring notUpdatedText(const std::string& name) {
    return std::wstring(name.begin(), name.end()) + L" を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。";
}

// The system refused this program the move: closing the game would not help.
std::wstring noRightsText(const std::string& name) {
    return std::wstring(name.begin(), name.end()) +
           L" を更新できませんでした。\nこのファイルを変更する権限がありません。\n"
           L"ファイルのアクセス許可を確認してから、もう一度アップデートを行ってください。";
}

TEST_F(Update, FileHeldOpenAnywhereInTheListsKeepsEveryFileOld) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac", "srp_3.pac"};
    useLists({"Velmora.exe", "grd.pac", "movie/movie01.mpg", "vic.pac"}, {"srp_3.pac"});
    CreateDirectoryA((updateFolder_ + "\\movie").c_str(), nullptr);
    ship("movie\\movie01.mpg", "new movie");
    for (const char* held : {"Velmora.exe", "grd.pac", "srp_3.pac"}) {
        installAndShip(names);
        // The game still runs and holds the file without letting anyone write it.
        FILE* game = _fsopen((install_ / held).c_str(), "rb", _SH_DENYWR);
        ASSERT_NE(game, nullptr);
        engine_.copier.bytesCopied = 0;
        auto [caption, text] = runUpdate();
        std::fclose(game);
        // The player hears of it before anything is copied.
        EXPECT_EQ(engine_.copier.bytesCopied.load(), 0u) << held;
        EXPECT_EQ(caption, L"確認") << held;
        EXPECT_EQ(text, notUpdatedText(held));
        expectAllOld(names);
        EXPECT_FALSE(exists(install_ / "movie")) << "the folder made for the new movie stays";
    }
}

// A file held past the retries is named with the program that holds it, where the
// system's Restart Manager can say.
TEST_F(Update, FileHeldPastTheRetriesNamesTheProgramHoldingIt) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac"};
    useLists({"Velmora.exe", "grd.pac"}, {});
    installAndShip(names);
    NamedHolder holder(L"\\grd.pac");
    FILE* game = _fsopen((install_ / "grd.pac").c_str(), "rb", _SH_DENYWR);
    ASSERT_NE(game, nullptr);
    auto [caption, text] = runUpdate();
    std::fclose(game);
    EXPECT_EQ(caption, L"確認");
    EXPECT_EQ(text, notUpdatedText("grd.pac") + L"\n使用中のプログラム: Velmora ランチャー（プロセス ID 4321）");
    expectAllOld(names);
}

// True when the file open at handle has a name that ends with suffix.
bool fileNameEndsWith(HANDLE file, const std::wstring& suffix) {
    wchar_t name[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH, FILE_NAME_NORMALIZED);
    return length >= suffix.size() && length < MAX_PATH &&
           std::wstring(name, length).compare(length - suffix.size(), suffix.size(), suffix) == 0;
}

// A virus scanner or the indexer opens a freshly written file, or the file beside it, for
// a moment. The holder here opens a destination and the staged file beside it for half a
// second at each point where the update opens files for itself alone: the first look,
// the write-through (when another staged file is flushed), the look right before the
// commit and the commit's renames (during the journal's flush). The staged files are
// flushed by several threads at once, so a staged file the holder wants may be open for
// its own flush for a moment: the holder tries again until it has it, as a scanner does.
// The update waits for it, well within its two seconds, and completes.
struct MomentaryHolder {
    static inline std::wstring atFlushOf;  // empty: before the update starts
    static inline std::atomic<bool> held{false};
    static inline std::vector<std::string> paths;
    static inline int opened = 0;
    static inline std::thread releaser;

    static void hold() {
        std::vector<FILE*> files;
        for (const std::string& path : paths) {
            FILE* file = nullptr;
            for (int tries = 0; !file && tries < 1000; ++tries) {
                if (!(file = _fsopen(path.c_str(), "rb", _SH_DENYWR))) Sleep(1);
            }
            if (file) files.push_back(file);
        }
        opened = static_cast<int>(files.size());
        releaser = std::thread([files] {
            Sleep(500);
            for (FILE* file : files) std::fclose(file);
        });
    }
    static BOOL WINAPI flush(HANDLE file) {
        if (!atFlushOf.empty() && fileNameEndsWith(file, atFlushOf) && !held.exchange(true)) hold();
        return FlushFileBuffers(file);
    }
};

TEST_F(Update, FileOpenedForAMomentByAnotherProgramIsWaitedFor) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    struct Case {
        const char* what;
        const wchar_t* atFlushOf;  // the file whose flush starts the hold; empty: before the update
        const char* held;
        int opened;   // the files the holder could open: its destination, and the staged one
    };
    const Case cases[] = {
        {"at the first look", L"", "grd.pac", 1},
        {"while the staged files are written through", L"\\Velmora.exe.~new", "grd.pac", 2},
        {"right before the commit", L"\\vic.pac.~new", "Velmora.exe", 2},
        {"in the commit", L".~journal.~draft", "vic.pac", 2},
    };
    for (const Case& c : cases) {
        installAndShip(names);
        MomentaryHolder::atFlushOf = c.atFlushOf;
        MomentaryHolder::held = false;
        MomentaryHolder::paths = {install_ / c.held, install_ / c.held + ".~new"};
        MomentaryHolder::opened = 0;
        if (!c.atFlushOf[0]) MomentaryHolder::hold();
        flushFileBuffers = MomentaryHolder::flush;
        auto box = runUpdate();
        flushFileBuffers = FlushFileBuffers;
        if (MomentaryHolder::releaser.joinable()) MomentaryHolder::releaser.join();
        EXPECT_EQ(MomentaryHolder::opened, c.opened) << c.what;
        EXPECT_EQ(outcome_, Outcome::Done) << c.what << ": " << utf8(box.second);
        // The holder's opens move the last-access times: contents and write times tell.
        for (const std::string& name : names) {
            EXPECT_EQ(readFile(install_ / name), "new " + name) << c.what;
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(install_ / name, created, accessed, written)) << name;
            EXPECT_TRUE(sameTime(written, kNewWritten)) << c.what << ": " << name;
        }
        EXPECT_EQ(leftovers(install_.path()), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(Update, MoveThatFailsInTheCommitPutsEveryFileBack) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "srp_3.pac"};
    useLists({"Velmora.exe", "grd.pac", "movie/movie01.mpg"}, {"srp_3.pac"});
    CreateDirectoryA((updateFolder_ + "\\movie").c_str(), nullptr);
    ship("movie\\movie01.mpg", "new movie");
    struct Case {
        int refusedRename;  // 1-3 move the old files aside, 4-7 move the new ones in
        const char* named;
    };
    const Case cases[] = {
        {1, "Velmora.exe"}, {2, "grd.pac"}, {4, "Velmora.exe"}, {6, "movie/movie01.mpg"}, {7, "srp_3.pac"},
    };
    for (const Case& c : cases) {
        installAndShip(names);
        SetFileAttributesA((install_ / "grd.pac").c_str(), FILE_ATTRIBUTE_READONLY);
        std::pair<std::wstring, std::wstring> box;
        {
            RefusedInformationCall refused(FileRenameInfo, c.refusedRename);
            box = runUpdate();
        }
        // The refusal is the platform's access denial: the rights are named, not the game.
        EXPECT_EQ(box.first, L"確認") << c.refusedRename;
        EXPECT_EQ(outcome_, Outcome::RightsMissing) << c.refusedRename;
        EXPECT_EQ(box.second, noRightsText(c.named)) << c.refusedRename;
        expectAllOld(names);
        EXPECT_TRUE(GetFileAttributesA((install_ / "grd.pac").c_str()) & FILE_ATTRIBUTE_READONLY) << c.refusedRename;
        EXPECT_FALSE(exists(install_ / "movie")) << c.refusedRename;
    }
    // Nothing was left that keeps the next update from completing. (Shipped again: the
    // refused runs have read the sources and so moved their last-access times.)
    installAndShip(names);
    ship("movie\\movie01.mpg", "new movie");
    EXPECT_EQ(runUpdate().first, L"終了");
    expectAllNew(names);
    EXPECT_EQ(readFile(install_ / "movie\\movie01.mpg"), "new movie");
}

// What a run cut off at each moment leaves beside the files, and what the next start
// makes of it. The journal is the one the commit writes: its way, then R for a file that
// was replaced and N for one that the update brought new, each with the size and
// last-write time of its staged file (and of its old file). Only a file that still has
// those stamps is moved or removed; anything else is left as it stands.
TEST_F(Update, StartAfterAnInterruptedUpdateRepairsTheInstallation) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "srp_3.pac", "movie\\movie01.mpg"};
    const std::vector<std::string> listed = {"Velmora.exe", "grd.pac", "srp_3.pac", "movie/movie01.mpg"};
    useLists({"Velmora.exe", "grd.pac", "movie/movie01.mpg"}, {"srp_3.pac"});
    ASSERT_TRUE(CreateDirectoryA((install_ / "movie").c_str(), nullptr));
    // A folder the setup never makes: a record naming it must not lead the repair there.
    const std::string elsewhere = install_.base().path();
    auto timeOf = [](const char* content) { return std::string(content) == "new" ? kNewWritten : kOld; };
    auto place = [&](const std::string& folder, const std::string& name, const char* suffix, const char* content) {
        std::string path = folder + "\\" + name + suffix;
        ASSERT_TRUE(writeFile(path, content + std::string(" ") + name));
        ASSERT_TRUE(setFileTimes(path, timeOf(content), timeOf(content), timeOf(content)));
    };
    // "<size> <time> " of a file "<content> <name>" as place() writes it.
    auto stamp = [&](const char* content, const std::string& name) {
        const FILETIME t = timeOf(content);
        const uint64_t written = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return std::to_string(std::strlen(content) + 1 + name.size()) + " " + std::to_string(written) + " ";
    };
    auto journal = [&](const char* direction) {
        std::string text = std::string(direction) + "\r\n";
        for (size_t i = 0; i < names.size(); ++i) {
            const bool replaced = names[i] != "srp_3.pac";
            text += (replaced ? "R " : "N ") + stamp("new", names[i]) + (replaced ? stamp("old", names[i]) : "") +
                    listed[i] + "\r\n";
        }
        return text;
    };
    const std::string commitAll = journal("commit");
    const std::string undoAll = journal("undo");
    // The lines a crafted journal, or one of another update, may hold.
    const std::string undoNeverStaged = "undo\r\nN " + stamp("new", "grd.pac") + "grd.pac\r\nN " +
                                        stamp("new", "Velmora.exe") + "Velmora.exe\r\n";
    struct Case {
        const char* what;
        std::string journal;  // empty: none
        // For each name: what lies at the name, as ".~new" and as ".~old" ("" for nothing).
        std::vector<std::vector<const char*>> files;
        // For each name after the repair: "old", "new" or "" for no file.
        std::vector<const char*> ends;
        // What stays beside the files, and whether the journal stays.
        std::vector<std::string> left = {};
        bool journalStays = false;
        // The recorded folder is not one the setup makes.
        bool unshaped = false;
    };
    const std::vector<std::string> cutInMoving = {"Velmora.exe.~old", "grd.pac.~new", "grd.pac.~old", "srp_3.pac.~new",
                                                  "movie\\movie01.mpg.~new", "movie\\movie01.mpg.~old"};
    const Case cases[] = {
        {"killed while staging", "",
         {{"old", "new", ""}, {"old", "new", ""}, {"", "new", ""}, {"old", "", ""}}, {"old", "old", "", "old"}},
        {"killed after the journal, before the first rename", commitAll,
         {{"old", "new", ""}, {"old", "new", ""}, {"", "new", ""}, {"old", "new", ""}}, {"new", "new", "new", "new"}},
        {"killed while moving aside", commitAll,
         {{"", "new", "old"}, {"old", "new", ""}, {"", "new", ""}, {"old", "new", ""}}, {"new", "new", "new", "new"}},
        {"killed while moving in", commitAll,
         {{"new", "", "old"}, {"", "new", "old"}, {"", "new", ""}, {"", "new", "old"}}, {"new", "new", "new", "new"}},
        {"killed while removing the old files", "",
         {{"new", "", ""}, {"new", "", "old"}, {"new", "", ""}, {"new", "", "old"}}, {"new", "new", "new", "new"}},
        {"killed while undoing, every new file but one already given up", undoAll,
         {{"old", "", ""}, {"new", "", "old"}, {"new", "", ""}, {"", "new", "old"}}, {"old", "old", "", "old"}},
        {"killed while undoing, before the first file went back", undoAll,
         {{"new", "", "old"}, {"new", "", "old"}, {"new", "", ""}, {"new", "", "old"}}, {"old", "old", "", "old"}},
        // A stale old file of one name must not make a cut-off new file of another go in.
        {"a stale old file beside a cut-off staged file of another name", "",
         {{"old", "new", ""}, {"old", "", "old"}, {"", "", ""}, {"old", "", ""}}, {"old", "old", "", "old"}},
        {"a destination missing beside its old file", "",
         {{"old", "", ""}, {"", "", "old"}, {"", "", ""}, {"old", "", ""}}, {"old", "old", "", "old"}},
        {"killed while removing the last old file, a movie's", "",
         {{"new", "", ""}, {"new", "", ""}, {"new", "", ""}, {"new", "", "old"}}, {"new", "new", "new", "new"}},
        // An undo names game files that no update of this installation brought.
        {"an undo naming files that were never staged", undoNeverStaged,
         {{"old", "", ""}, {"old", "", ""}, {"", "", ""}, {"old", "", ""}}, {"old", "old", "", "old"}, {}, true},
        {"an undo in the journal's old form, naming files without stamps", "undo\r\nN grd.pac\r\nN Velmora.exe\r\n",
         {{"old", "", ""}, {"old", "", ""}, {"", "", ""}, {"old", "", ""}}, {"old", "old", "", "old"}, {}, true},
        {"an undo whose old file is not the one moved aside", undoAll,
         {{"new", "", "new"}, {"new", "", "old"}, {"new", "", ""}, {"new", "", "old"}}, {"new", "old", "", "old"},
         {"Velmora.exe.~old"}, true},
        // A journal that says nothing certain after a commit cut off part-way: any move
        // would leave a mix, so nothing moves.
        {"a journal whose way is neither commit nor undo", "done\r\nR Velmora.exe\r\n",
         {{"new", "", "old"}, {"", "new", "old"}, {"", "new", ""}, {"", "new", "old"}}, {"new", "", "", ""},
         cutInMoving, true},
        {"a journal naming nothing listed", "commit\r\nN 4 5 save.dat\r\n",
         {{"new", "", "old"}, {"", "new", "old"}, {"", "new", ""}, {"", "new", "old"}}, {"new", "", "", ""},
         cutInMoving, true},
        {"a commit whose staged file is not the one staged", commitAll,
         {{"new", "", "old"}, {"", "old", "old"}, {"", "new", ""}, {"", "new", "old"}}, {"new", "", "", ""},
         cutInMoving, true},
        {"a folder not of the setup's shape", undoAll,
         {{"new", "", "old"}, {"new", "new", ""}, {"", "", ""}, {"", "", ""}}, {"new", "new", "", ""},
         {"Velmora.exe.~old", "grd.pac.~new"}, true, true},
    };
    for (const Case& c : cases) {
        const std::string folder = c.unshaped ? elsewhere : install_.path();
        for (const std::string& where : {install_.path(), elsewhere}) {
            for (size_t i = 0; i < names.size(); ++i) {
                for (const char* suffix : {"", ".~new", ".~old"}) removeTree(where + "\\" + names[i] + suffix);
            }
            removeTree(where + "\\update.~journal");
        }
        const char* suffixes[] = {"", ".~new", ".~old"};
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                if (*c.files[i][k]) place(folder, names[i], suffixes[k], c.files[i][k]);
            }
        }
        if (!c.journal.empty()) {
            ASSERT_TRUE(writeFile(folder + "\\update.~journal", c.journal));
        }
        std::strcpy(engine_.installation.installDir, folder.c_str());
        engine_.update.recoverInterrupted();
        std::strcpy(engine_.installation.installDir, install_.path().c_str());
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string path = folder + "\\" + names[i];
            if (*c.ends[i]) {
                EXPECT_EQ(readFile(path), c.ends[i] + std::string(" ") + names[i]) << c.what;
            } else {
                EXPECT_FALSE(exists(path)) << c.what << ": " << names[i];
            }
        }
        std::vector<std::string> left = leftovers(folder);
        // The other folder holds the shaped one, whose leftovers are not this case's.
        auto inShaped = [](const std::string& name) { return name.compare(0, 7, "Zarvik\\") == 0; };
        left.erase(std::remove_if(left.begin(), left.end(), inShaped), left.end());
        std::vector<std::string> expected = c.left;
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << c.what;
        EXPECT_EQ(exists(folder + "\\update.~journal"), c.journalStays) << c.what;
    }
}

// Journals and files that say nothing certain: each is left as it stands, the journal
// too, and the update that finds it names what is left and stages nothing.
TEST_F(Update, JournalsThatSayNothingCertainLeaveEveryFileAsItStands) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac"};
    useLists({"Velmora.exe", "grd.pac"}, {});
    auto timeOf = [](const std::string& content) { return content == "old" ? kOld : kNewWritten; };
    auto bytesOf = [](const std::string& content, const std::string& name) { return content + " " + name; };
    // "<size> <time> " of a file "<content> <name>" as the case writes it.
    auto stamp = [&](const char* content, const std::string& name) {
        const FILETIME t = timeOf(content);
        const uint64_t written = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
        return std::to_string(bytesOf(content, name).size()) + " " + std::to_string(written) + " ";
    };
    auto replaced = [&](const std::string& name) { return "R " + stamp("new", name) + stamp("old", name) + name + "\r\n"; };
    const std::string both = replaced("Velmora.exe") + replaced("grd.pac");
    struct Case {
        const char* what;
        std::string journal;
        // For each name: what lies at the name, as ".~new" and as ".~old" ("" for nothing).
        std::vector<std::vector<const char*>> files;
        const char* named;  // what the update names
    };
    const Case cases[] = {
        {"a journal naming a listed and an unlisted file", "commit\r\n" + replaced("Velmora.exe") + "N 4 5 save.dat\r\n",
         {{"old", "new", ""}, {"old", "new", ""}}, "update.~journal"},
        {"a well-formed journal whose way is neither commit nor undo", "finish\r\n" + both,
         {{"new", "", "old"}, {"", "new", "old"}}, "Velmora.exe.~old"},
        {"a line cut off before its name", "commit\r\n" + replaced("Velmora.exe") + "R " + stamp("new", "grd.pac") +
                                                   stamp("old", "grd.pac"),
         {{"new", "", "old"}, {"", "new", "old"}}, "Velmora.exe.~old"},
        {"a staged file with the recorded time but another size", "commit\r\n" + both,
         {{"old", "new", ""}, {"old", "newer", ""}}, "update.~journal"},
        {"a cut-off commit where the staged, the old and a stranger's file all stand", "commit\r\n" + both,
         {{"stranger", "new", "old"}, {"old", "new", ""}}, "Velmora.exe.~old"},
        {"an undo whose staged file is not the one staged", "undo\r\n" + both,
         {{"old", "newer", ""}, {"old", "", ""}}, "update.~journal"},
    };
    const char* suffixes[] = {"", ".~new", ".~old"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> planted;
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                const std::string path = install_ / (names[i] + suffixes[k]);
                removeTree(path);
                if (!*c.files[i][k]) continue;
                // "newer" is the new file's time with another size.
                const std::string content = c.files[i][k];
                ASSERT_TRUE(writeFile(path, bytesOf(content, names[i])));
                const FILETIME t = timeOf(content);
                ASSERT_TRUE(setFileTimes(path, t, t, t));
                planted[names[i] + suffixes[k]] = bytesOf(content, names[i]);
            }
            ship(names[i], "shipped " + names[i]);
        }
        ASSERT_TRUE(writeFile(install_ / "update.~journal", c.journal));
        auto [caption, text] = runUpdate();
        EXPECT_EQ(outcome_, Outcome::LeftoverInWay);
        EXPECT_NE(text.find(L"前回のアップデートで残ったファイルがあります。\n" + fromShiftJis(install_ / c.named) + L"\n"),
                  std::wstring::npos)
            << utf8(text);
        for (size_t i = 0; i < names.size(); ++i) {
            for (size_t k = 0; k < 3; ++k) {
                const std::string name = names[i] + suffixes[k];
                if (planted.count(name)) {
                    EXPECT_EQ(readFile(install_ / name), planted[name]) << name;
                } else {
                    EXPECT_FALSE(exists(install_ / name)) << name;
                }
            }
        }
        EXPECT_EQ(readFile(install_ / "update.~journal"), c.journal);
        removeTree(install_ / "update.~journal");
    }
}

TEST_F(Update, UndoWhoseRenamesAreRefusedIsFinishedByTheNextStart) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    installAndShip(names);
    {
        // Renames 1-3 move the old files aside, 4-6 move the new ones in: the second new
        // file is refused, and so are the undo's first two renames.
        RefusedInformationCall refused(FileRenameInfo, 5, 7);
        auto box = runUpdate();
        EXPECT_EQ(box.second, noRightsText("grd.pac"));
    }
    EXPECT_TRUE(exists(install_ / "update.~journal")) << "the way back must stay written down";
    repairAsTheNextStartDoes();
    expectAllOld(names);
    EXPECT_FALSE(exists(install_ / "update.~journal"));
}

// A leftover that no repair can take away blocks the update, which names it and what
// stands in its way, and stages nothing.
TEST_F(Update, LeftoverThatCannotBeRepairedBlocksTheUpdateAndIsNamed) {
    useLists({"Velmora.exe", "grd.pac"}, {});
    struct Case {
        const char* what;
        bool folderAtName;  // else a folder at the leftover's own name
    };
    for (const Case& c : {Case{"a folder where the file belongs", true}, Case{"a folder named as the leftover", false}}) {
        removeTree(install_ / "Velmora.exe");
        removeTree(install_ / "Velmora.exe.~old");
        installOld("grd.pac", "old grd.pac");
        ship("Velmora.exe", "new Velmora.exe");
        ship("grd.pac", "new grd.pac");
        if (c.folderAtName) {
            ASSERT_TRUE(CreateDirectoryA((install_ / "Velmora.exe").c_str(), nullptr));
            installOld("Velmora.exe.~old", "old Velmora.exe");
        } else {
            installOld("Velmora.exe", "old Velmora.exe");
            ASSERT_TRUE(CreateDirectoryA((install_ / "Velmora.exe.~old").c_str(), nullptr));
        }
        engine_.copier.bytesCopied = 0;
        auto [caption, text] = runUpdate();
        EXPECT_EQ(outcome_, Outcome::LeftoverInWay) << c.what;
        EXPECT_EQ(caption, L"確認");
        const std::string left = install_ / "Velmora.exe.~old";
        EXPECT_NE(text.find(std::wstring(left.begin(), left.end())), std::wstring::npos) << utf8(text);
        EXPECT_EQ(text.find(L"ゲームを終了"), std::wstring::npos) << "no game runs: " << utf8(text);
        EXPECT_NE(text.find(c.folderAtName ? L"フォルダがあるため、元に戻せません" : L"同じ名前のフォルダ"),
                  std::wstring::npos) << utf8(text);
        EXPECT_EQ(engine_.copier.bytesCopied.load(), 0u) << c.what;
        EXPECT_EQ(readFile(install_ / "grd.pac"), "old grd.pac");
        EXPECT_FALSE(exists(install_ / "grd.pac.~new"));
        if (c.folderAtName) {
            EXPECT_EQ(readFile(install_ / "Velmora.exe.~old"), "old Velmora.exe");
        }
        removeTree(install_ / "Velmora.exe");
        removeTree(install_ / "Velmora.exe.~old");
    }
}

// The game started by the player while the update stages its files, after the update
// found nothing running: the commit would move the running program aside for good. The
// copier is held at its first chunk until the game's window stands; the update then
// ends as for a held file, every file old and nothing left beside them.
TEST_F(Update, GameStartedWhileTheUpdateStagesKeepsEveryFileOld) {
    useLists({"Velmora.exe", "grd.pac"}, {});
    const std::string game = installDir() + "\\Velmora.exe";
    installOld("grd.pac", "old grd.pac");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), game.c_str(), FALSE));
    const std::string gameBytes = readFile(game);
    ship("Velmora.exe", patternBytes(200000, 4));
    ship("grd.pac", "new grd.pac");
    static std::wstring command;
    static PROCESS_INFORMATION started;
    command = L"\"" + fromShiftJis(game) + L"\"";
    started = {};
    afterChunk = [](uint64_t) {
        if (started.hProcess) return true;
        STARTUPINFOW startup = {sizeof startup};
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
            // Its window stands, its message loop waits: from here its image is in use.
            WaitForInputIdle(started.hProcess, 10000);
        }
        return true;
    };
    auto [caption, text] = runUpdate();
    afterChunk = nullptr;
    ASSERT_NE(started.hProcess, nullptr) << "the game was not started";
    const DWORD stillRunning = WaitForSingleObject(started.hProcess, 0);
    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    EXPECT_EQ(stillRunning, static_cast<DWORD>(WAIT_TIMEOUT)) << "the game ended before the update did";
    EXPECT_EQ(outcome_, Outcome::FileHeld) << utf8(text);
    const std::wstring told = notUpdatedText("Velmora.exe");
    EXPECT_EQ(text.substr(0, told.size()), told) << utf8(text);
    EXPECT_TRUE(readFile(game) == gameBytes) << "the running game's program was replaced";
    EXPECT_EQ(readFile(installDir() + "\\grd.pac"), "old grd.pac");
    EXPECT_EQ(leftovers(installDir()), std::vector<std::string>{});
}

// A source that was there when the update looked, but is gone or unreadable when its
// turn comes, fails the update like a destination that cannot be replaced.
TEST_F(Update, SourceThatVanishesOrCannotBeReadWhileStagingKeepsEveryFileOld) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    for (bool held : {false, true}) {
        installAndShip(names);
        FILE* holder = nullptr;
        // The second source goes the moment the first one has been staged.
        static std::string second;
        static bool holdIt;
        static FILE** holderOut;
        second = updateFolder_ + "\\grd.pac";
        holdIt = held;
        holderOut = &holder;
        afterChunk = nullptr;
        ship("Velmora.exe", patternBytes(200000, 4));
        afterChunk = [](uint64_t copied) {
            if (copied >= 131072 && copied < 196608) {
                // An open for writing by another program keeps the copier from reading it.
                if (holdIt && !*holderOut) *holderOut = _fsopen(second.c_str(), "ab", _SH_DENYRW);
                if (!holdIt) DeleteFileA(second.c_str());
            }
            return true;
        };
        auto [caption, text] = runUpdate();
        afterChunk = nullptr;
        if (holder) std::fclose(holder);
        EXPECT_EQ(caption, L"確認") << held;
        EXPECT_EQ(text, notUpdatedText("grd.pac")) << held;
        // The staging stops at that file: nothing after it is copied.
        EXPECT_EQ(engine_.copier.bytesCopied.load(), 200000u) << held;
        for (const std::string& name : {std::string("grd.pac"), std::string("vic.pac")}) {
            EXPECT_EQ(readFile(install_ / name), "old " + name) << held;
        }
        EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old Velmora.exe") << held;
        EXPECT_EQ(leftovers(install_.path()), std::vector<std::string>{}) << held;
    }
}

// A shipped file larger than the copier takes (a sparse one: nothing of it is read) is
// refused by name and as too large: quitting the game would not help. Found at the plan,
// before any copy; one that grows past the bound after the plan (while the file before it
// is copied) is refused at its copy, said the same way.
bool growPastTheBound(const std::string& path) {
    UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(kLargestCopiedFile + 1);
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

TEST_F(Update, ShippedFileLargerThanTheCopierTakesIsRefusedAsTooLarge) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    static std::string grd;
    grd = updateFolder_ + "\\grd.pac";
    for (bool afterThePlan : {false, true}) {
        installAndShip(names);
        ship("Velmora.exe", patternBytes(200000, 4));
        if (!afterThePlan) ASSERT_TRUE(growPastTheBound(grd));
        static bool grown;
        grown = !afterThePlan;
        afterChunk = [](uint64_t) {
            if (!grown) grown = growPastTheBound(grd);
            return true;
        };
        engine_.copier.bytesCopied = 0;
        auto [caption, text] = runUpdate();
        afterChunk = nullptr;
        EXPECT_TRUE(grown) << afterThePlan;
        EXPECT_EQ(outcome_, Outcome::Failed) << afterThePlan;
        EXPECT_EQ(engine_.report.result.error, static_cast<DWORD>(ERROR_FILE_TOO_LARGE)) << afterThePlan;
        EXPECT_EQ(caption, L"確認") << afterThePlan;
        EXPECT_EQ(text, L"更新のファイル grd.pac は大きすぎるため、コピーできません"
                        L"（扱えるのは 4 GB 未満のファイルです）。\nアップデートは行いませんでした。")
            << afterThePlan;
        // Nothing is copied past the plan's refusal; only the file before it after the plan.
        EXPECT_EQ(engine_.copier.bytesCopied.load(), afterThePlan ? 200000u : 0u) << afterThePlan;
        expectAllOld(names);
        DeleteFileA(grd.c_str());
    }
}

// The staged files are flushed by several threads at once: a count says how many
// flushes were made, never which file each was, and a failure is chosen by name.
std::atomic<int> flushes{0};
DWORD grdFlushError = ERROR_IO_DEVICE;
BOOL WINAPI grdFlushFails(HANDLE file) {
    if (fileNameEndsWith(file, L"\\grd.pac.~new")) {
        SetLastError(grdFlushError);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

// The flush fails on a thread of the write-through; its error still decides the outcome,
// as a copy's would: a full disk is told as one.
TEST_F(Update, StagedFileThatCannotBeWrittenThroughKeepsEveryFileOld) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    const std::pair<DWORD, Outcome> cases[] = {{ERROR_IO_DEVICE, Outcome::Failed},
                                               {ERROR_DISK_FULL, Outcome::DiskFull}};
    for (const auto& [error, expected] : cases) {
        installAndShip(names);
        grdFlushError = error;
        flushFileBuffers = grdFlushFails;
        auto [caption, text] = runUpdate();
        flushFileBuffers = FlushFileBuffers;
        EXPECT_EQ(outcome_, expected) << error;
        EXPECT_EQ(text, notUpdatedText("grd.pac")) << error;
        expectAllOld(names);
    }
}

// The flushes of one update, counted: the staged files' first, then the commit's journal
// draft, then the undo's. One of them can fail, or ask for a cancel as it is made.
int failingFlush = 0;
int cancellingFlush = 0;
SetupEngine* cancelled = nullptr;
BOOL WINAPI countedFlush(HANDLE file) {
    const int flush = ++flushes;
    if (flush == failingFlush) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    if (flush == cancellingFlush && cancelled) cancelled->worker.cancel.request();
    return FlushFileBuffers(file);
}

class CountedFlushes {
public:
    CountedFlushes(int failing, int cancelling = 0, SetupEngine* engine = nullptr) {
        flushes = 0;
        failingFlush = failing;
        cancellingFlush = cancelling;
        cancelled = engine;
        flushFileBuffers = countedFlush;
    }
    ~CountedFlushes() { flushFileBuffers = FlushFileBuffers; }
};

// A journal that cannot be written keeps the commit from beginning, and the warning
// names the journal and why, not a game that is not running.
TEST_F(Update, JournalThatCannotBeWrittenRefusesTheCommitAndIsNamed) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    const std::string journal = install_ / "update.~journal";
    struct Case {
        const char* what;
        bool folderAtDraft;
        int failingFlush;  // 4: the draft's, after the three staged files'
    };
    const Case cases[] = {
        {"a folder where the draft goes", true, 0},
        {"a draft that cannot be written through", false, 4},
    };
    for (const Case& c : cases) {
        installAndShip(names);
        if (c.folderAtDraft) {
            ASSERT_TRUE(CreateDirectoryA((journal + ".~draft").c_str(), nullptr));
        }
        std::pair<std::wstring, std::wstring> box;
        {
            CountedFlushes counted(c.failingFlush);
            box = runUpdate();
        }
        EXPECT_EQ(outcome_, Outcome::Failed) << c.what;
        const std::wstring named = L"アップデートの記録 " + wide(journal.c_str()) + L" を書き込めませんでした。\n";
        EXPECT_EQ(box.second.compare(0, named.size(), named), 0) << c.what << ": " << utf8(box.second);
        EXPECT_GT(box.second.size(), named.size() + 1) << "no reason given";
        EXPECT_EQ(box.second.find(L"ゲームを終了"), std::wstring::npos) << utf8(box.second);
        expectAllOld(names);
        EXPECT_FALSE(exists(journal)) << c.what;
        removeTree(journal + ".~draft");
    }
}

// A move of the commit fails and not even the undo's journal can be written: the journal
// still says "commit", so every staged file stays for the next start to finish it, and
// the player is not told that the files are unchanged.
TEST_F(Update, CommitWhoseUndoCannotBeWrittenDownKeepsItsStagedFilesForTheNextStart) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    installAndShip(names);
    std::pair<std::wstring, std::wstring> box;
    {
        // Renames 1-3 move the old files aside, 4-6 move the new ones in: grd.pac's is
        // refused. Flushes 1-3 are the staged files', 4 the commit's journal, 5 the undo's.
        RefusedInformationCall refused(FileRenameInfo, 5);
        CountedFlushes counted(5);
        box = runUpdate();
    }
    EXPECT_NE(outcome_, Outcome::Done);
    EXPECT_NE(outcome_, Outcome::FileHeld) << "32 says every file stayed as it was";
    EXPECT_EQ(box.second.find(L"変更されていません"), std::wstring::npos) << utf8(box.second);
    EXPECT_EQ(readFile(install_ / "update.~journal").compare(0, 8, "commit\r\n"), 0);
    EXPECT_TRUE(exists(install_ / "grd.pac.~new"));
    EXPECT_TRUE(exists(install_ / "vic.pac.~new"));

    repairAsTheNextStartDoes();
    expectAllNew(names);
    EXPECT_FALSE(exists(install_ / "update.~journal"));
}

// A commit that the next start finishes replaces the game's program as the update would
// have: the entry then names the version that stands, and the files keep their stamps.
TEST_F(Update, CommitFinishedByTheNextStartBringsTheEntryUpToDate) {
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    installOld("Velmora.exe", readFile(exeFolder() + "\\versioned-game\\1.0.0.0\\Velmora.exe"));
    ship("Velmora.exe", readFile(exeFolder() + "\\versioned-game\\1.0.1.1\\Velmora.exe"));
    installAndShip({"grd.pac", "vic.pac"});
    removeEntry();
    ASSERT_TRUE(writeProgramEntry(engine_.installation));
    {
        // As above: grd.pac's move in is refused, and so is the undo's journal.
        RefusedInformationCall refused(FileRenameInfo, 5);
        CountedFlushes counted(5);
        runUpdate();
    }
    ASSERT_EQ(readFile(install_ / "update.~journal").compare(0, 8, "commit\r\n"), 0);
    EXPECT_EQ(entryValue(L"DisplayVersion"), L"1.0.0.0");

    repairAsTheNextStartDoes();
    EXPECT_FALSE(exists(install_ / "update.~journal"));
    EXPECT_EQ(entryValue(L"DisplayVersion"), L"1.0.1.1");
    // Its version read leaves the program it reads the shipped stamps.
    for (const char* name : {"Velmora.exe", "grd.pac", "vic.pac"}) expectStamps(name, true);
    removeEntry();
}

// A cancel that comes while the last staged file is written through is still taken:
// nothing has been renamed yet.
TEST_F(Update, CancelDuringTheLastWriteThroughKeepsEveryFileOld) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    installAndShip(names);
    std::pair<std::wstring, std::wstring> box;
    {
        CountedFlushes counted(0, 3, &engine_);
        engine_.worker.cancel.clear();
        outcome_ = engine_.update.apply();
        box.second = wide(shownText(engine_).c_str());
    }
    EXPECT_EQ(outcome_, Outcome::Cancelled);
    EXPECT_EQ(box.second, L"アップデートを中止しました。\nゲームのファイルは変更されていません。");
    expectAllOld(names);
    EXPECT_FALSE(exists(install_ / "update.~journal"));
}

// The first staged file's flush, watched: when it begins, which step the update is in;
// it can be held until a later file's flush begins, which then asks for a cancel.
struct WatchedFirstFlush {
    static inline SetupEngine* engine = nullptr;
    static inline std::wstring first, last;
    static inline bool holdUntilLast = false;
    static inline std::atomic<UpdateStep> stepAtFirst{UpdateStep::Idle};
    static inline UniqueHandle begun, released;

    static void start(SetupEngine& watched, const std::string& firstName, const std::string& lastName, bool hold) {
        engine = &watched;
        first = L"\\" + std::wstring(firstName.begin(), firstName.end()) + L".~new";
        last = L"\\" + std::wstring(lastName.begin(), lastName.end()) + L".~new";
        holdUntilLast = hold;
        stepAtFirst = UpdateStep::Idle;
        begun.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        released.reset(CreateEventW(nullptr, TRUE, hold ? FALSE : TRUE, nullptr));
        flushFileBuffers = flush;
    }
    static void stop() {
        flushFileBuffers = FlushFileBuffers;
        afterChunk = nullptr;
    }
    static BOOL WINAPI flush(HANDLE file) {
        if (fileNameEndsWith(file, first)) {
            stepAtFirst = engine->update.state.updateStep.load();
            SetEvent(begun.get());
            WaitForSingleObject(released.get(), INFINITE);
        } else if (holdUntilLast && fileNameEndsWith(file, last)) {
            // Every copy is complete by now: the cancel can only be taken by the pass.
            engine->worker.cancel.request();
            SetEvent(released.get());
        }
        return FlushFileBuffers(file);
    }
};

// Each staged file is written out behind the copies: the first one's flush begins while
// a later file is still being copied (held there until it has begun), and every file is
// still on the disk before the commit.
TEST_F(Update, StagedFileIsWrittenThroughWhileTheNextAreCopied) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac"}, {});
    installAndShip(names);
    ship("vic.pac", "new vic.pac" + patternBytes(200000, 7));
    static bool asked, beganWhileCopying;
    asked = beganWhileCopying = false;
    // Only vic.pac is larger than one chunk. The bound is for the fault alone, when the
    // flush would come only after every copy.
    afterChunk = [](uint64_t) {
        if (!asked) {
            asked = true;
            beganWhileCopying = WaitForSingleObject(WatchedFirstFlush::begun.get(), 10000) == WAIT_OBJECT_0;
        }
        return true;
    };
    WatchedFirstFlush::start(engine_, "Velmora.exe", "vic.pac", false);
    auto box = runUpdate();
    WatchedFirstFlush::stop();
    EXPECT_EQ(outcome_, Outcome::Done) << utf8(box.second);
    EXPECT_TRUE(beganWhileCopying);
    EXPECT_EQ(WatchedFirstFlush::stepAtFirst.load(), UpdateStep::Staging);
    for (const std::string& name : {std::string("Velmora.exe"), std::string("grd.pac")}) {
        EXPECT_EQ(readFile(install_ / name), "new " + name);
    }
    EXPECT_EQ(readFile(install_ / "vic.pac"), "new vic.pac" + patternBytes(200000, 7));
    EXPECT_EQ(leftovers(install_.path()), std::vector<std::string>{});
}

// A cancel taken while the staged files are written through, with the first of more
// files than there are flush threads still held, ends cancelled with every file old.
TEST_F(Update, CancelWhileTheStagedFilesAreWrittenThroughKeepsEveryFileOld) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac", "vic.pac", "se.pac", "sse.pac", "mus.pac"};
    useLists({"Velmora.exe", "grd.pac", "vic.pac", "se.pac", "sse.pac", "mus.pac"}, {});
    installAndShip(names);
    WatchedFirstFlush::start(engine_, "Velmora.exe", "mus.pac", true);
    auto box = runUpdate();
    WatchedFirstFlush::stop();
    EXPECT_EQ(outcome_, Outcome::Cancelled);
    EXPECT_EQ(box.second, L"アップデートを中止しました。\nゲームのファイルは変更されていません。");
    expectAllOld(names);
    EXPECT_FALSE(exists(install_ / "update.~journal"));
}

// A journal that cannot be read says nothing of which files are whose: the repair leaves
// everything as it stands, and the update is blocked and names the journal.
TEST_F(Update, JournalThatCannotBeReadBlocksTheUpdateAndIsNamed) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac"};
    useLists({"Velmora.exe", "grd.pac"}, {});
    installAndShip(names);
    const std::string journal = install_ / "update.~journal";
    ASSERT_TRUE(writeFile(journal, "commit\r\nR 1 2 3 4 grd.pac\r\n"));
    ASSERT_TRUE(writeFile(install_ / "grd.pac.~new", "cut off"));
    FILE* holder = _fsopen(journal.c_str(), "rb", _SH_DENYRW);
    ASSERT_NE(holder, nullptr);
    auto [caption, text] = runUpdate();
    std::fclose(holder);
    EXPECT_EQ(outcome_, Outcome::LeftoverInWay);
    EXPECT_NE(text.find(wide(journal.c_str())), std::wstring::npos) << utf8(text);
    EXPECT_EQ(text.find(L"ゲームを終了"), std::wstring::npos) << utf8(text);
    EXPECT_EQ(readFile(install_ / "grd.pac.~new"), "cut off");
    EXPECT_EQ(readFile(journal), "commit\r\nR 1 2 3 4 grd.pac\r\n");
    EXPECT_EQ(readFile(install_ / "grd.pac"), "old grd.pac");
}

// A cancel left over from an earlier run of the process must not stop this one.
TEST_F(Update, CancelRequestLeftFromAnEarlierRunIsForgotten) {
    const std::vector<std::string> names = {"Velmora.exe", "grd.pac"};
    useLists({"Velmora.exe", "grd.pac"}, {});
    installAndShip(names);
    engine_.worker.cancel.request();
    EXPECT_EQ(runUpdate().first, L"終了");
    expectAllNew(names);
}

// The start-up repair of a record that names a relative folder touches nothing in the
// folder that path leads to from where the program was started.
TEST_F(Update, RepairOfARelativeFolderTouchesNothing) {
    TempFolder current{"current"};
    ASSERT_TRUE(CreateDirectoryA((current / "game").c_str(), nullptr));
    useLists({"Velmora.exe", "grd.pac"}, {});
    std::strcpy(engine_.installation.installDir, "game");
    ASSERT_TRUE(writeFile(current / "game\\Velmora.exe.~new", "cut"));
    ASSERT_TRUE(writeFile(current / "game\\grd.pac.~old", "old"));
    ASSERT_TRUE(writeFile(current / "game\\update.~journal", "commit\r\nR Velmora.exe\r\n"));
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(current.path().c_str());
    engine_.update.recoverInterrupted();
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(readFile(current / "game\\Velmora.exe.~new"), "cut");
    EXPECT_EQ(readFile(current / "game\\grd.pac.~old"), "old");
    EXPECT_FALSE(exists(current / "game\\Velmora.exe"));
    EXPECT_FALSE(exists(current / "game\\grd.pac"));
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
        removeTree("t:\\Zarvik");
        ASSERT_TRUE(CreateDirectoryA("t:\\Zarvik", nullptr));
        ASSERT_TRUE(CreateDirectoryA(installDir().c_str(), nullptr));
    }
    void TearDown() override {
        removeTree("t:\\Zarvik");
        Update::TearDown();
    }
    std::string installDir() const override { return "t:\\Zarvik\\Velmora"; }
};

TEST_F(UpdateOnFullDisk, DiskThatCannotHoldTheNewFilesKeepsEveryFileOld) {
    const size_t KiB = 1024;
    useLists({"a.pac", "b.pac", "c.pac"}, {});
    // The new files are staged beside the old ones: the disk must hold them all at once.
    struct Case {
        size_t freeKiB;
        const char* named;  // null: there is room for all of them
    };
    const Case cases[] = {{400, "a.pac"}, {1000, "b.pac"}, {1750, "c.pac"}, {2400, nullptr}};
    for (const Case& c : cases) {
        removeTree(installDir() + "\\filler.bin");
        for (const char* name : {"a.pac", "b.pac", "c.pac"}) {
            installOld(name, patternBytes(name[0] == 'c' ? 256 * KiB : 512 * KiB, name[0]));
            ship(name, patternBytes(name[0] == 'c' ? 512 * KiB : 768 * KiB, name[0] + 10));
        }
        ULARGE_INTEGER freeBytes;
        ASSERT_TRUE(GetDiskFreeSpaceExA("t:\\", &freeBytes, nullptr, nullptr));
        ASSERT_GT(freeBytes.QuadPart, c.freeKiB * KiB);
        size_t filler = static_cast<size_t>(freeBytes.QuadPart) - c.freeKiB * KiB;
        ASSERT_TRUE(writeFile(installDir() + "\\filler.bin", std::string(filler, 'f')));

        auto [caption, text] = runUpdate();
        EXPECT_EQ(leftovers(installDir()), std::vector<std::string>{}) << c.freeKiB;
        if (!c.named) {
            EXPECT_EQ(caption, L"終了");
            for (const char* name : {"a.pac", "b.pac", "c.pac"}) expectStamps(name, true);
            continue;
        }
        EXPECT_EQ(caption, L"確認") << c.freeKiB;
        EXPECT_EQ(text, notUpdatedText(c.named)) << c.freeKiB;
        for (const char* name : {"a.pac", "b.pac", "c.pac"}) {
            expectStamps(name, false);
            EXPECT_TRUE(readFile(installDir() + "\\" + name) ==
                        patternBytes(name[0] == 'c' ? 256 * KiB : 512 * KiB, name[0]))
                << name << " at " << c.freeKiB;
        }
    }
}

}  // namespace

// An update folder whose Velmora folder, or a file in it, is a link (or a file with a
// second name) would copy what it leads to into the game: it is refused and named, and
// every file stays old. Wine opens a symbolic link as its target, with no reparse
// attribute: what shows it is the name the system keeps for the open file.
TEST_F(Update, SourceThatIsALinkOrHasASecondNameIsRefusedAndNamed) {
    struct Case {
        const char* what;
        const char* named;  // the name the refusal gives
    };
    const Case cases[] = {
        {"a shipped file is a symbolic link", "grd.pac"},
        {"a shipped file has a second name", "grd.pac"},
        {"the Velmora folder is a symbolic link", "Velmora"},
    };
    TempFolder outside("outside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(updateFolder_);
        ASSERT_TRUE(CreateDirectoryA(updateFolder_.c_str(), nullptr));
        useLists({"Velmora.exe", "grd.pac"}, {});
        installAndShip({"Velmora.exe"});
        installOld("grd.pac", "old grd.pac");
        const std::string secret = outside / "secret.pac";
        ASSERT_TRUE(writeFile(secret, "an administrator's file"));
        const std::string where = std::string(c.named) == "Velmora" ? outside.path() : "";
        if (where.empty()) {
            if (std::strstr(c.what, "symbolic")) {
                ASSERT_TRUE(makeUnixSymbolicLink(updateFolder_ + "\\grd.pac", secret));
            } else {
                ASSERT_TRUE(CreateHardLinkA((updateFolder_ + "\\grd.pac").c_str(), secret.c_str(), nullptr));
            }
        } else {
            // The whole folder leads elsewhere, to a folder holding the files.
            ASSERT_TRUE(CopyFileA((updateFolder_ + "\\Velmora.exe").c_str(), (outside / "Velmora.exe").c_str(), FALSE));
            ASSERT_TRUE(CopyFileA(secret.c_str(), (outside / "grd.pac").c_str(), FALSE));
            removeTree(updateFolder_);
            ASSERT_TRUE(makeUnixSymbolicLink(updateFolder_, outside.path()));
        }
        auto [caption, text] = runUpdate();
        EXPECT_EQ(caption, L"確認");
        EXPECT_NE(text.find(wide(c.named)), std::wstring::npos) << utf8(text);
        EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old Velmora.exe");
        EXPECT_EQ(readFile(install_ / "grd.pac"), "old grd.pac");
        EXPECT_EQ(leftovers(installDir()), std::vector<std::string>{});
        EXPECT_EQ(readFile(secret), "an administrator's file");
        if (!where.empty()) {
            EXPECT_TRUE(removeUnixSymbolicLink(updateFolder_));
            DeleteFileA((outside / "Velmora.exe").c_str());
            DeleteFileA((outside / "grd.pac").c_str());
        } else if (std::strstr(c.what, "symbolic")) {
            EXPECT_TRUE(removeUnixSymbolicLink(updateFolder_ + "\\grd.pac"));
        }
    }
}

namespace {

// The files a test says a standard user made: Wine keeps no owner a file is given (every
// file reads as the asking user's), so the owner the repair reads is given here.
std::vector<std::wstring> userPlanted;
FileOwnerCall systemOwner = nullptr;

bool ownerAsPlanted(const wchar_t* longPath, PSID owner, DWORD capacity) {
    const size_t length = std::wcslen(longPath);
    for (const std::wstring& planted : userPlanted) {
        if (length >= planted.size() && _wcsicmp(longPath + length - planted.size(), planted.c_str()) == 0) {
            PSID user = nullptr;
            if (!ConvertStringSidToSidW(L"S-1-5-21-1004336348-1177238915-682003330-1001", &user)) return false;
            const bool copied = CopySid(capacity, owner, user);
            LocalFree(user);
            return copied;
        }
    }
    return systemOwner(longPath, owner, capacity);
}

// "<size> <time> " of a file as the journal writes it down.
std::string stampText(const std::string& bytes, const FILETIME& time) {
    const uint64_t written = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return std::to_string(bytes.size()) + " " + std::to_string(written) + " ";
}

}  // namespace

// A journal and the staged or moved-aside files it names are trusted only when an
// elevated run could have made them (owned by Administrators or SYSTEM): a forged one,
// with stamps that match, moves and removes nothing, and is named. A repair that does
// change files says so, and the run's outcome never says that nothing changed.
TEST_F(Update, RepairTrustsOnlyFilesOwnedByAdministrators) {
    struct Case {
        const char* what;
        const char* journal;                  // "commit" or "undo"; null: no journal
        std::vector<std::wstring> planted;    // the names a user made
    };
    const Case cases[] = {
        {"a forged commit journal with a staged Velmora.exe", "commit", {L"\\update.~journal", L"\\Velmora.exe.~new"}},
        {"a trusted journal naming a forged staged file", "commit", {L"\\Velmora.exe.~new"}},
        {"a forged undo journal naming the game's files as the update's", "undo", {L"\\update.~journal"}},
        {"no journal, a forged old file beside a missing one", nullptr, {L"\\grd.pac.~old"}},
    };
    systemOwner = readFileOwner;
    readFileOwner = ownerAsPlanted;
    const std::string planted = "a user's program";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useLists({"Velmora.exe", "grd.pac"}, {});
        userPlanted = c.planted;
        installOld("Velmora.exe", "old Velmora.exe");
        installOld("grd.pac", "old grd.pac");
        std::string journal;
        if (c.journal && std::string(c.journal) == "commit") {
            ASSERT_TRUE(writeFile(install_ / "Velmora.exe.~new", planted));
            ASSERT_TRUE(setFileTimes(install_ / "Velmora.exe.~new", kNewWritten, kNewWritten, kNewWritten));
            journal = "commit\r\nR " + stampText(planted, kNewWritten) + stampText("old Velmora.exe", kOld) +
                      "Velmora.exe\r\n";
        } else if (c.journal) {
            journal = "undo\r\nN " + stampText("old Velmora.exe", kOld) + "Velmora.exe\r\nN " +
                      stampText("old grd.pac", kOld) + "grd.pac\r\n";
        } else {
            ASSERT_TRUE(DeleteFileA((install_ / "grd.pac").c_str()));
            ASSERT_TRUE(writeFile(install_ / "grd.pac.~old", planted));
        }
        if (!journal.empty()) ASSERT_TRUE(writeFile(install_ / "update.~journal", journal));

        engine_.update.state.repairChangedFiles = false;
        engine_.update.recoverInterrupted();
        EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old Velmora.exe");
        EXPECT_EQ(exists(install_ / "grd.pac"), c.journal != nullptr);
        if (c.journal) EXPECT_EQ(readFile(install_ / "grd.pac"), "old grd.pac");
        EXPECT_EQ(exists(install_ / "update.~journal"), c.journal != nullptr) << "the journal is left as it stands";
        EXPECT_FALSE(engine_.update.state.repairChangedFiles);
        if (!c.journal) EXPECT_EQ(readFile(install_ / "grd.pac.~old"), planted);

        // The update that follows is blocked by what was left, and names it.
        ship("grd.pac", "new grd.pac");
        auto [caption, text] = runUpdate();
        EXPECT_EQ(caption, L"確認");
        EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old Velmora.exe");
        for (const char* name : {"update.~journal", "Velmora.exe.~new", "grd.pac.~old"}) {
            DeleteFileA((install_ / name).c_str());
        }
        DeleteFileA((updateFolder_ + "\\grd.pac").c_str());
    }

    // A trusted undo of a cut-off update puts the old file back: that is a change, and
    // an update cancelled afterwards does not say the game's files are unchanged.
    userPlanted.clear();
    useLists({"Velmora.exe", "grd.pac"}, {});
    installOld("grd.pac", "old grd.pac");
    installOld("Velmora.exe", "old Velmora.exe");
    ASSERT_TRUE(MoveFileA((install_ / "Velmora.exe").c_str(), (install_ / "Velmora.exe.~old").c_str()));
    ASSERT_TRUE(writeFile(install_ / "Velmora.exe", "new Velmora.exe"));
    ASSERT_TRUE(setFileTimes(install_ / "Velmora.exe", kNewWritten, kNewWritten, kNewWritten));
    ASSERT_TRUE(writeFile(install_ / "update.~journal", "undo\r\nR " + stampText("new Velmora.exe", kNewWritten) +
                                                            stampText("old Velmora.exe", kOld) + "Velmora.exe\r\n"));
    engine_.update.state.repairChangedFiles = false;
    engine_.update.recoverInterrupted();
    EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old Velmora.exe");
    EXPECT_FALSE(exists(install_ / "update.~journal"));
    EXPECT_TRUE(engine_.update.state.repairChangedFiles);
    PlayerMessage cancelled;
    cancelled.id = engine_.update.cancelledMessage();
    char text[kMessageCapacity];
    ASSERT_TRUE(composeMessage(cancelled, text, sizeof text));
    EXPECT_EQ(wide(text).find(L"変更されていません"), std::wstring::npos);
    readFileOwner = systemOwner;
}

namespace {

// The user's files in the probe's test below: the one planted at the probe's name, and
// every file in a temporary folder the user's own environment points at (a share or a
// drive whose owners the user decides).
struct UserProbeFiles {
    BY_HANDLE_FILE_INFORMATION planted = {};
    bool swapped = false;
    std::vector<std::wstring> names;  // each probe's name, and the name it went aside to
    std::wstring folder;  // "\\?\C:\..." as the final names of handles spell it
};
UserProbeFiles userProbeFiles;

bool userSid(PSID owner, DWORD capacity) {
    PSID user = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-21-1004336348-1177238915-682003330-1001", &user)) return false;
    const bool copied = CopySid(capacity, owner, user);
    LocalFree(user);
    return copied;
}

HandleOwnerCall systemHandleOwner = nullptr;

bool handleOwnerAsPlanted(HANDLE file, PSID owner, DWORD capacity) {
    BY_HANDLE_FILE_INFORMATION info;
    const BY_HANDLE_FILE_INFORMATION& planted = userProbeFiles.planted;
    if (userProbeFiles.swapped && GetFileInformationByHandle(file, &info) &&
        info.dwVolumeSerialNumber == planted.dwVolumeSerialNumber && info.nFileIndexHigh == planted.nFileIndexHigh &&
        info.nFileIndexLow == planted.nFileIndexLow) {
        return userSid(owner, capacity);
    }
    wchar_t name[MAX_PATH * 2];
    const DWORD length = GetFinalPathNameByHandleW(file, name, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    const std::wstring& folder = userProbeFiles.folder;
    if (!folder.empty() && length > folder.size() && length < MAX_PATH * 2 &&
        _wcsnicmp(name, folder.c_str(), folder.size()) == 0 && name[folder.size()] == L'\\') {
        return userSid(owner, capacity);
    }
    return systemHandleOwner(file, owner, capacity);
}

// The user's program at the moment the probe is made: the probe goes aside by its Linux
// name (which no Windows share mode stops) and a file of the user's takes its name.
void swapOwnerProbe(const wchar_t* path) {
    char narrow[MAX_PATH * 2];
    if (!WideCharToMultiByte(932, 0, path, -1, narrow, sizeof narrow, nullptr, nullptr)) return;
    const std::string unixName = unixPathOf(narrow);
    if (unixName.empty() || !runLinux({"/bin/mv", unixName, unixName + ".aside"})) return;
    userProbeFiles.names.push_back(path);
    userProbeFiles.names.push_back(std::wstring(path) + L".aside");
    UniqueHandle planted(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    userProbeFiles.swapped = planted && GetFileInformationByHandle(planted.get(), &userProbeFiles.planted);
}

}  // namespace

// The owner this run's own new files get is read from a file the run itself makes, through
// the handle it made it with: neither a file of the user's put at the probe's name the
// moment it is made, nor a temporary folder the user's environment points at, makes the
// repair take the user's forged journal and staged file as its own.
TEST_F(Update, RepairLearnsItsOwnFilesOwnerFromNoFileTheUserCanSwap) {
    struct Case {
        const char* what;
        bool swapAtTheName;
        bool temporaryFolderTheUsers;
    };
    const Case cases[] = {
        {"the probe swapped at its name once made", true, false},
        {"the temporary folder one whose files read as the user's", false, true},
    };
    TempFolder usersTemp("user-temp");
    wchar_t keptTmp[MAX_PATH] = {}, keptTemp[MAX_PATH] = {};
    const bool hadTmp = GetEnvironmentVariableW(L"TMP", keptTmp, MAX_PATH) > 0;
    const bool hadTemp = GetEnvironmentVariableW(L"TEMP", keptTemp, MAX_PATH) > 0;
    systemOwner = readFileOwner;
    systemHandleOwner = readHandleOwner;
    readFileOwner = ownerAsPlanted;
    readHandleOwner = handleOwnerAsPlanted;
    const std::string planted = "a user's program";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        userProbeFiles = UserProbeFiles();
        afterOwnerProbeMade = c.swapAtTheName ? swapOwnerProbe : nullptr;
        if (c.temporaryFolderTheUsers) {
            const std::wstring folder = fromShiftJis(usersTemp.path());
            ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", folder.c_str()));
            ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", folder.c_str()));
            userProbeFiles.folder = L"\\\\?\\" + folder;
        }
        useLists({"Velmora.exe", "grd.pac"}, {});
        userPlanted = {L"\\update.~journal", L"\\Velmora.exe.~new"};
        installOld("Velmora.exe", "old Velmora.exe");
        installOld("grd.pac", "old grd.pac");
        ASSERT_TRUE(writeFile(install_ / "Velmora.exe.~new", planted));
        ASSERT_TRUE(setFileTimes(install_ / "Velmora.exe.~new", kNewWritten, kNewWritten, kNewWritten));
        const std::string journal = "commit\r\nR " + stampText(planted, kNewWritten) +
                                    stampText("old Velmora.exe", kOld) + "Velmora.exe\r\n";
        ASSERT_TRUE(writeFile(install_ / "update.~journal", journal));

        engine_.update.state.repairChangedFiles = false;
        engine_.update.recoverInterrupted();
        afterOwnerProbeMade = nullptr;
        SetEnvironmentVariableW(L"TMP", hadTmp ? keptTmp : nullptr);
        SetEnvironmentVariableW(L"TEMP", hadTemp ? keptTemp : nullptr);
        EXPECT_EQ(readFile(install_ / "Velmora.exe"), "old Velmora.exe");
        EXPECT_EQ(readFile(install_ / "Velmora.exe.~new"), planted);
        EXPECT_TRUE(exists(install_ / "update.~journal")) << "the journal is left as it stands";
        EXPECT_FALSE(engine_.update.state.repairChangedFiles);
        if (c.swapAtTheName) EXPECT_TRUE(userProbeFiles.swapped) << "the test's own swap did not happen";
        for (const char* name : {"update.~journal", "Velmora.exe.~new", "Velmora.exe.~old"}) {
            DeleteFileA((install_ / name).c_str());
        }
        for (const std::wstring& name : userProbeFiles.names) DeleteFileW(name.c_str());
    }
    userPlanted.clear();
    readFileOwner = systemOwner;
    readHandleOwner = systemHandleOwner;
}

namespace {

// Swaps the install's movie folder for a symbolic link to another folder once the
// update has checked it, before anything is made in it.
struct MovieSwap {
    std::string folder;
    std::string target;
    bool swapped = false;
};
MovieSwap* pendingMovieSwap = nullptr;

void swapMovieFolder(const wchar_t* path) {
    MovieSwap* swap = pendingMovieSwap;
    const size_t length = std::wcslen(path);
    if (!swap || swap->swapped || length < 5 || _wcsicmp(path + length - 5, L"movie") != 0) return;
    swap->swapped = true;
    const std::string unixFolder = unixPathOf(swap->folder);
    swap->swapped = runLinux({"/bin/mv", unixFolder, unixFolder + ".away"}) &&
                    runLinux({"/bin/ln", "-s", unixPathOf(swap->target), unixFolder});
}

}  // namespace

// The game's movie folder swapped for a link to another folder between its check and
// the staging in it: no staged file is left in the other folder, none of its files
// changes, and the update keeps every game file old.
TEST_F(Update, AFolderSwappedForALinkAfterItsCheckGetsNoStagedFileOutside) {
    useLists({"Velmora.exe", "movie/movie01.mpg", "movie/movie02.mpg"}, {});
    ASSERT_TRUE(CreateDirectoryA((install_ / "movie").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((updateFolder_ + "\\movie").c_str(), nullptr));
    installAndShip({"Velmora.exe", "movie\\movie01.mpg", "movie\\movie02.mpg"});
    TempFolder outside("outside");
    for (const char* name : {"movie01.mpg", "movie02.mpg"}) ASSERT_TRUE(writeFile(outside / name, "another's"));
    MovieSwap swap{install_ / "movie", outside.path()};
    pendingMovieSwap = &swap;
    afterFolderChecked = swapMovieFolder;
    auto [caption, text] = runUpdate();
    afterFolderChecked = nullptr;
    pendingMovieSwap = nullptr;
    EXPECT_TRUE(swap.swapped) << "the folder was never swapped";
    EXPECT_EQ(caption, L"確認") << utf8(text);
    EXPECT_EQ(leftovers(outside.path()), std::vector<std::string>{}) << "a staged file was left outside the game";
    for (const char* name : {"movie01.mpg", "movie02.mpg"}) EXPECT_EQ(readFile(outside / name), "another's") << name;
    if (swap.swapped) {
        const std::string unixFolder = unixPathOf(install_ / "movie");
        ASSERT_TRUE(runLinux({"/bin/rm", unixFolder}));
        ASSERT_TRUE(runLinux({"/bin/mv", unixFolder + ".away", unixFolder}));
    }
    for (const std::string& name : {"Velmora.exe", "movie\\movie01.mpg", "movie\\movie02.mpg"}) {
        EXPECT_EQ(readFile(install_ / name), "old " + name) << name;
    }
}

namespace {

// Swaps the movie folder for a link as the commit's first rename (Velmora.exe going
// aside) is asked for: every file is staged and the journal written, and what the
// commit renames next lies in the swapped folder. Every call goes on to the one the
// program had.
MovieSwap* pendingCommitSwap = nullptr;
FileInformationCall callBeforeSwap = nullptr;

BOOL WINAPI swapAtFirstRename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    MovieSwap* swap = pendingCommitSwap;
    if (swap && !swap->swapped && kind == FileRenameInfo) {
        const FILE_RENAME_INFO* rename = static_cast<const FILE_RENAME_INFO*>(info);
        const std::wstring target(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
        if (target.size() >= 16 && _wcsicmp(target.c_str() + target.size() - 16, L"Velmora.exe.~old") == 0) {
            swap->swapped = true;
            const std::string unixFolder = unixPathOf(swap->folder);
            swap->swapped = runLinux({"/bin/mv", unixFolder, unixFolder + ".away"}) &&
                            runLinux({"/bin/ln", "-s", unixPathOf(swap->target), unixFolder});
        }
    }
    return callBeforeSwap(file, kind, info, size);
}

}  // namespace

// The movie folder swapped for a link to another folder after the staging, while the
// commit renames: no file of the other folder is renamed, replaced or moved aside, even
// where that folder holds a file at a staged name.
TEST_F(Update, AFolderSwappedForALinkDuringTheCommitGetsNoRenameOutside) {
    useLists({"Velmora.exe", "movie/movie01.mpg"}, {});
    ASSERT_TRUE(CreateDirectoryA((install_ / "movie").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((updateFolder_ + "\\movie").c_str(), nullptr));
    installAndShip({"Velmora.exe", "movie\\movie01.mpg"});
    TempFolder outside("outside");
    ASSERT_TRUE(writeFile(outside / "movie01.mpg", "another's"));
    ASSERT_TRUE(writeFile(outside / "movie01.mpg.~new", "planted"));
    MovieSwap swap{install_ / "movie", outside.path()};
    pendingCommitSwap = &swap;
    callBeforeSwap = setFileInformation;
    setFileInformation = swapAtFirstRename;
    auto [caption, text] = runUpdate();
    setFileInformation = callBeforeSwap;
    pendingCommitSwap = nullptr;
    EXPECT_TRUE(swap.swapped) << "the folder was never swapped";
    EXPECT_EQ(caption, L"確認") << utf8(text);
    EXPECT_EQ(readFile(outside / "movie01.mpg"), "another's");
    EXPECT_EQ(readFile(outside / "movie01.mpg.~new"), "planted");
    EXPECT_FALSE(exists(outside / "movie01.mpg.~old")) << "a file outside the game was moved aside";
    if (swap.swapped) {
        const std::string unixFolder = unixPathOf(install_ / "movie");
        ASSERT_TRUE(runLinux({"/bin/rm", unixFolder}));
        ASSERT_TRUE(runLinux({"/bin/mv", unixFolder + ".away", unixFolder}));
    }
    EXPECT_EQ(readFile(install_ / "movie\\movie01.mpg"), "old movie\\movie01.mpg");
    // What the cut-short commit left is the next start's to settle.
    repairAsTheNextStartDoes();
}
