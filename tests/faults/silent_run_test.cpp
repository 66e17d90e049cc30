// The real VelmoraSetup.exe and VelmoraUpdate.exe started with a command line, as a
// deployment tool starts them: no window, no box, an exit code that says what happened,
// and a UTF-8 log with a line per step. Every case reads the program's exit code and
// its log, and looks at the files, the record and the Start-menu group it left.
#include <gtest/gtest.h>

#include <cstdio>
#include <share.h>
#include <string>
#include <vector>

#include "app/product_profile.h"
#include "faults/game_image.h"
#include "faults/program_run.h"
#include "support/install_fixture.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const int kBoundMs = 60000;

std::wstring wide(const std::string& text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], length);
    out.resize(out.size() - 1);
    return out;
}

// A program started with a command line in the system's wide form, as a tool starts it.
class CommandRun {
public:
    ~CommandRun() {
        if (info_.hProcess) {
            if (!ended()) TerminateProcess(info_.hProcess, 1);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }
    bool start(const std::string& exe, const std::string& arguments) {
        std::wstring line = L"\"" + wide(exe) + L"\" " + wide(arguments);
        std::wstring folder = wide(exe.substr(0, exe.rfind('\\')));
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                              &info_) != 0;
    }
    bool ended() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }
    // The exit code, or -1 when the program did not end within the bound (it is killed).
    int waitForExit(int boundMs = kBoundMs) {
        if (WaitForSingleObject(info_.hProcess, boundMs) != WAIT_OBJECT_0) {
            TerminateProcess(info_.hProcess, 1);
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<int>(code);
    }
    DWORD id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_ = {};
};

int runToEnd(const std::string& exe, const std::string& arguments) {
    CommandRun run;
    if (!run.start(exe, arguments)) return -2;
    return run.waitForExit();
}

// The log as text, after its byte-order mark; empty when it is missing or has no mark.
std::wstring logText(const std::string& path) {
    std::string bytes = readFile(path);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0) return L"";
    bytes.erase(0, 3);
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.c_str(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    std::wstring out(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), static_cast<int>(bytes.size()), &out[0], length);
    return out;
}

// Every line starts with the local time, "YYYY-MM-DD HH:MM:SS ".
bool everyLineStamped(const std::wstring& log) {
    if (log.empty()) return false;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find(L"\r\n", start);
        if (end == std::wstring::npos) return false;
        std::wstring line = log.substr(start, end - start);
        const wchar_t* shape = L"dddd-dd-dd dd:dd:dd ";
        if (line.size() <= std::wcslen(shape)) return false;
        for (size_t i = 0; shape[i]; ++i) {
            if (shape[i] == L'd' ? !iswdigit(line[i]) : line[i] != shape[i]) return false;
        }
        start = end + 2;
    }
    return true;
}

#define EXPECT_LOGGED(log, part) \
    EXPECT_NE((log).find(part), std::wstring::npos) << "log lacks \"" << utf8(part) << "\":\n" << utf8(log)

std::string recordDir() {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!readRawValue("Dir", type, data)) return "";
    return std::string(data.begin(), data.end()).c_str();
}

struct WindowSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM data) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->found = true;
    return !search->found;
}

bool visibleWindowOf(DWORD processId) {
    WindowSearch search = {processId, false};
    EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class SilentRuns : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        for (const std::string& folder : {setupFolder(), updateFolder(), setupFolder() + "\\Velmora",
                                          updateFolder() + "\\Velmora", updateFolder() + "\\Velmora\\movie"}) {
            CreateDirectoryA(folder.c_str(), nullptr);
        }
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraSetup.exe").c_str(), setupExe().c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), updateExe().c_str(), FALSE));
        fillMedium(setupFolder() + "\\Velmora");
    }
    void TearDown() override { clean(); }
    void clean() {
        removeRecord();
        removeGroup();
        removeTree("F:\\Zarvik");
    }

    std::string setupFolder() const { return root_ / "setup"; }
    std::string setupExe() const { return root_ / "setup\\VelmoraSetup.exe"; }
    std::string updateFolder() const { return root_ / "update"; }
    std::string updateExe() const { return root_ / "update\\VelmoraUpdate.exe"; }
    std::string logPath() const { return root_ / "run.log"; }
    std::string gameIn(const std::string& base) const { return base + "\\Zarvik\\Velmora"; }
    std::string logOption() const { return " /LOG=\"" + logPath() + "\""; }

    // A silent install of every item into base; asserted to end with 0.
    std::string installInto(const std::string& base) {
        EXPECT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + base + "\"" + logOption()), 0) << utf8(logText(logPath()));
        return gameIn(base);
    }
    // New versions of these names in the update folder, with a time of their own.
    void shipUpdate(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            std::string path = updateFolder() + "\\Velmora\\" + name;
            ASSERT_TRUE(writeFile(path, "update copy of " + name));
            FILETIME t = fileTimeOf(2026, 12, 1, 9, 0);
            ASSERT_TRUE(setFileTimes(path, t, t, t));
        }
    }
    // The listed files of the medium that the folder holds with their medium bytes.
    int mediumFilesIn(const std::string& game) const {
        int count = 0;
        for (const std::string& name : productMainNames()) count += readFile(game + "\\" + name) == mediumBytes(name);
        return count;
    }

    TempFolder root_{"silent"};
};

TEST_F(SilentRuns, InstallTwiceThenUpdateThenUninstall) {
    const std::string game = gameIn(root_ / "games");
    ASSERT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "games" + "\" /ITEMS=grd,mus /TYPE=full" + logOption()), 0)
        << utf8(logText(logPath()));
    std::wstring log = logText(logPath());
    EXPECT_TRUE(everyLineStamped(log)) << utf8(log);
    for (const std::string& name : productMainNames()) {
        if (name == "vic.pac") {
            EXPECT_FALSE(exists(game + "\\" + name)) << "an item left out was installed";
        } else {
            EXPECT_EQ(readFile(game + "\\" + name), mediumBytes(name)) << name;
        }
    }
    EXPECT_EQ(recordDir(), game);
    DWORD type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(readRawValue("InstType", type, data));
    EXPECT_EQ(data, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    EXPECT_LOGGED(log, L"フォルダを作成します。 よろしいですか？ -> yes");
    EXPECT_LOGGED(log, L"copied " + wide(game) + L"\\grd.pac (" + std::to_wstring(mediumBytes("grd.pac").size()) + L" bytes)");
    EXPECT_LOGGED(log, L"record written: HKLM\\SOFTWARE\\Zarvik\\Velmora, Dir " + wide(game));
    EXPECT_LOGGED(log, L"group made: " + wide(groupFolder()));
    EXPECT_LOGGED(log, L"インストールが完了しました。 -> OK");
    EXPECT_LOGGED(log, L"exit code 0:");

    // Over an installation a second run changes nothing and still ends with 0.
    ASSERT_TRUE(writeFile(game + "\\readme.txt", "the player's notes"));
    EXPECT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "elsewhere" + "\"" + logOption()), 0);
    EXPECT_LOGGED(logText(logPath()), L"the game is installed in " + wide(game));
    EXPECT_EQ(readFile(game + "\\readme.txt"), "the player's notes");
    EXPECT_FALSE(exists(root_ / "elsewhere"));
    EXPECT_EQ(recordDir(), game);

    shipUpdate({"Velmora.exe", "grd.pac", "grd_2.pac", "movie\\movie01.mpg", "srp_3.pac"});
    ASSERT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    log = logText(logPath());
    for (const char* name : {"Velmora.exe", "grd.pac", "grd_2.pac", "movie\\movie01.mpg", "srp_3.pac"}) {
        EXPECT_EQ(readFile(game + "\\" + name), "update copy of " + std::string(name)) << name;
        FILETIME created, accessed, written;
        ASSERT_TRUE(getFileTimes(game + "\\" + name, created, accessed, written));
        EXPECT_TRUE(sameTime(written, fileTimeOf(2026, 12, 1, 9, 0))) << name;
    }
    EXPECT_EQ(readFile(game + "\\mus.pac"), mediumBytes("mus.pac"));
    EXPECT_LOGGED(log, L"replaced " + wide(game) + L"\\grd_2.pac (" +
                           std::to_wstring(std::string("update copy of grd_2.pac").size()) + L" bytes)");
    // srp_3.pac comes only with updates: the game had none before.
    EXPECT_LOGGED(log, L"added " + wide(game) + L"\\srp_3.pac (" +
                           std::to_wstring(std::string("update copy of srp_3.pac").size()) + L" bytes)");
    EXPECT_LOGGED(log, L"アップデートが完了しました。 -> OK");
    EXPECT_LOGGED(log, L"exit code 0:");

    ASSERT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    log = logText(logPath());
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(game + "\\" + name)) << name;
    EXPECT_FALSE(exists(game + "\\grd_2.pac"));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_LOGGED(log, L"のアンインストールを開始します。 開始してもよろしいですか？ -> yes");
    EXPECT_LOGGED(log, L"record removed: HKLM\\SOFTWARE\\Zarvik\\Velmora");
    EXPECT_LOGGED(log, L"exit code 0:");
}

// Install bases as a tool writes them: each must land in <base>\Zarvik\Velmora.
TEST_F(SilentRuns, InstallBasesAsWritten) {
    struct Base {
        const char* what;
        std::string arguments;
        std::string base;
    };
    const Base bases[] = {
        // 表 ends in the byte 0x5C, right before the closing quote.
        {"a Japanese base", "/S /DIR=\"" + root_ / "表" + "\"", root_ / "表"},
        {"a quoted base with spaces", "/S /DIR=\"" + root_ / "Game Folder" + "\"", root_ / "Game Folder"},
        {"-s and a lower-case -dir", "-s -dir=" + root_ / "plain", root_ / "plain"},
        {"a drive root in quotes", "/S /DIR=\"F:\\\"", "F:"},
    };
    for (const Base& b : bases) {
        SCOPED_TRACE(b.what);
        removeRecord();
        removeGroup();
        ASSERT_EQ(runToEnd(setupExe(), b.arguments + logOption()), 0) << utf8(logText(logPath()));
        const std::string game = gameIn(b.base);
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        EXPECT_EQ(recordDir(), game);
        EXPECT_LOGGED(logText(logPath()), L"copied " + wide(game) + L"\\Velmora.exe");
    }
}

// A command line that is refused touches nothing: the installation made first, and the
// folder a refused line names, are as they were.
TEST_F(SilentRuns, RefusedCommandLinesEndWith87) {
    const std::string game = installInto(root_ / "games");
    const std::string other = root_ / "other";
    struct Refused {
        bool setup;
        std::string arguments;
        const wchar_t* logged;
    };
    const Refused cases[] = {
        {true, "/S /BOGUS", L"unknown option: /BOGUS"},
        {true, "/S /TYPE=half", L"bad value for /TYPE (full or partial): /TYPE=half"},
        {true, "/S /ITEMS=grd,bgm", L"bad value for /ITEMS (grd, vic, mus, comma-separated): /ITEMS=grd,bgm"},
        {true, "/S /DIR=games", L"bad value for /DIR"},
        {true, "/DIR=" + other, L"an argument without /S: /DIR="},
        {true, "/UNINSTALL", L"/UNINSTALL needs /S"},
        {true, "/S /UNINSTALL /DIR=" + other, L"/UNINSTALL takes no /DIR, /ITEMS or /TYPE"},
        {false, "/S /DIR=" + other, L"unknown option: /DIR="},
        {false, "/S /S", L"option given twice: /S"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.arguments);
        DeleteFileA(logPath().c_str());
        EXPECT_EQ(runToEnd(c.setup ? setupExe() : updateExe(), c.arguments + logOption()), 87);
        std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, std::wstring(L"command line refused, nothing done: ") + c.logged);
        EXPECT_LOGGED(log, L"exit code 87:");
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        EXPECT_EQ(recordDir(), game);
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        EXPECT_FALSE(exists(other));
    }

    // Without /LOG the log goes to the temporary folder.
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const std::string defaultLog = std::string(temp) + "VelmoraSetup.log";
    DeleteFileA(defaultLog.c_str());
    EXPECT_EQ(runToEnd(setupExe(), "/X"), 87);
    EXPECT_LOGGED(logText(defaultLog), L"command line refused, nothing done: unknown option: /X");
    DeleteFileA(defaultLog.c_str());
}

// Each failure ends with its own code, says why in the log, and leaves every file as
// it was.
TEST_F(SilentRuns, FailuresEndWithTheirCodes) {
    // No installation.
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1605);
    EXPECT_LOGGED(logText(logPath()), L"インストールがされてませんでした。 インストールを行ってからアップデートしてください。 -> OK");
    EXPECT_LOGGED(logText(logPath()), L"exit code 1605:");
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 1605);
    EXPECT_LOGGED(logText(logPath()), L"no installation: no record at HKLM\\SOFTWARE\\Zarvik\\Velmora");

    // A small disk: nothing is made on it.
    if (GetDriveTypeA("t:\\") != DRIVE_NO_ROOT_DIR) {
        EXPECT_EQ(runToEnd(setupExe(), "/S /DIR=t:\\" + logOption()), 112);
        EXPECT_LOGGED(logText(logPath()), L"ドライブの空き容量が足りません。");
        EXPECT_LOGGED(logText(logPath()), L"exit code 112:");
        EXPECT_FALSE(exists("t:\\Zarvik"));
        EXPECT_FALSE(keyExists(kRecordKey));
    } else {
        std::printf("  no small disk t: in this prefix: the 112 case is not run\n");
    }

    // A record naming a relative folder is no installation: nothing in the folder that
    // path leads to from where the updater starts is touched.
    {
        const std::string relative = updateFolder() + "\\Zarvik\\Velmora";
        ASSERT_TRUE(CreateDirectoryA((updateFolder() + "\\Zarvik").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(relative.c_str(), nullptr));
        ASSERT_TRUE(writeFile(relative + "\\grd.pac", "not the game's"));
        ASSERT_TRUE(writeFile(relative + "\\Velmora.exe.~old", "not the game's either"));
        ASSERT_TRUE(writeFile(relative + "\\update.~journal", "undo\r\nN grd.pac\r\n"));
        shipUpdate({"Velmora.exe", "grd.pac"});
        const DWORD type = 2;
        seedRecord({"Zarvik\\Velmora", "d:\\Velmora", &type});
        EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1605) << utf8(logText(logPath()));
        EXPECT_EQ(faults::allFiles(relative).size(), 3u);
        EXPECT_EQ(readFile(relative + "\\grd.pac"), "not the game's");
        EXPECT_EQ(readFile(relative + "\\Velmora.exe.~old"), "not the game's either");
        removeRecord();
        removeTree(updateFolder() + "\\Zarvik");
    }

    // A recorded folder of any other shape is not the game's: the start-up repair and the
    // update touch nothing there, and the update ends with 1603.
    {
        const std::string documents = root_ / "Documents";
        ASSERT_TRUE(CreateDirectoryA(documents.c_str(), nullptr));
        ASSERT_TRUE(writeFile(documents + "\\readme.txt", "the player's notes"));
        ASSERT_TRUE(writeFile(documents + "\\Setting.exe.~old", "a file of the player's"));
        ASSERT_TRUE(writeFile(documents + "\\update.~journal", "undo\r\nN 18 0 readme.txt\r\n"));
        shipUpdate({"Velmora.exe", "readme.txt"});
        const DWORD type = 2;
        seedRecord({documents.c_str(), "d:\\Velmora", &type});
        EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1603) << utf8(logText(logPath()));
        EXPECT_EQ(faults::allFiles(documents).size(), 3u);
        EXPECT_EQ(readFile(documents + "\\readme.txt"), "the player's notes");
        EXPECT_EQ(readFile(documents + "\\Setting.exe.~old"), "a file of the player's");
        EXPECT_EQ(readFile(documents + "\\update.~journal"), "undo\r\nN 18 0 readme.txt\r\n");
        EXPECT_LOGGED(logText(logPath()), L"インストール先のフォルダが、セットアップの作るフォルダではありません。");
        removeRecord();
        removeTree(documents);
        DeleteFileA((updateFolder() + "\\Velmora\\readme.txt").c_str());
    }

    // A silent update on a full disk ends with 112, every file old.
    if (GetDriveTypeA("t:\\") != DRIVE_NO_ROOT_DIR) {
        const std::string small = "t:\\Zarvik\\Velmora";
        CreateDirectoryA("t:\\Zarvik", nullptr);
        ASSERT_TRUE(CreateDirectoryA(small.c_str(), nullptr));
        ASSERT_TRUE(writeFile(small + "\\Velmora.exe", "old Velmora.exe"));
        ASSERT_TRUE(writeFile(updateFolder() + "\\Velmora\\Velmora.exe", patternBytes(6u << 20, 3)));
        const DWORD type = 2;
        seedRecord({small.c_str(), "d:\\Velmora", &type});
        EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 112) << utf8(logText(logPath()));
        EXPECT_EQ(readFile(small + "\\Velmora.exe"), "old Velmora.exe");
        EXPECT_TRUE(faults::leftovers(small).empty());
        removeRecord();
        removeTree("t:\\Zarvik");
        DeleteFileA((updateFolder() + "\\Velmora\\Velmora.exe").c_str());
    }

    // A file the game holds open during the update: every file stays old.
    const std::string game = installInto(root_ / "games");
    shipUpdate({"Velmora.exe", "grd.pac", "mus.pac"});
    {
        FILE* held = _fsopen((game + "\\mus.pac").c_str(), "rb", _SH_DENYWR);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 32);
        std::fclose(held);
    }
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
    EXPECT_TRUE(faults::leftovers(game).empty());
    EXPECT_LOGGED(logText(logPath()), L"mus.pac を更新できませんでした。");
    EXPECT_LOGGED(logText(logPath()), L"exit code 32:");

    // The journal cannot be written: no game is running, and the log says what failed.
    const std::string draft = game + "\\update.~journal.~draft";
    ASSERT_TRUE(CreateDirectoryA(draft.c_str(), nullptr));
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1603);
    RemoveDirectoryA(draft.c_str());
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
    EXPECT_TRUE(faults::leftovers(game).empty());
    EXPECT_LOGGED(logText(logPath()), L"アップデートの記録 " + wide(game) + L"\\update.~journal を書き込めませんでした。");
    EXPECT_EQ(logText(logPath()).find(L"ゲームを終了"), std::wstring::npos) << utf8(logText(logPath()));
    EXPECT_LOGGED(logText(logPath()), L"exit code 1603:");
}

// A hard or symbolic link planted beside the game files, at a name the update deletes or
// creates, to a file outside the game folder: that file keeps every byte.
TEST_F(SilentRuns, LinksAtTheUpdatesNamesLeaveWhatTheyLeadToAsItWas) {
    const std::string game = installInto(root_ / "games");
    const std::string save = root_ / "save.dat";
    const std::string saved = patternBytes(3u << 20, 5);
    struct Case {
        const char* name;
        bool hard;
    };
    const Case cases[] = {
        {"grd.pac.~old", true}, {"Velmora.exe.~new", true}, {"update.~journal.~draft", true},
        {"grd.pac.~old", false}, {"Velmora.exe.~new", false}, {"update.~journal.~draft", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hard ? "a hard link as " : "a symbolic link as ") + c.name);
        ASSERT_TRUE(writeFile(save, saved));
        const std::string link = game + "\\" + c.name;
        if (c.hard) {
            ASSERT_TRUE(CreateHardLinkA(link.c_str(), save.c_str(), nullptr));
        } else if (!makeUnixSymbolicLink(link, save)) {
            ADD_FAILURE() << "no symbolic link could be made";
            continue;
        }
        shipUpdate({"Velmora.exe", "grd.pac"});
        const int code = runToEnd(updateExe(), "/S" + logOption());
        EXPECT_TRUE(readFile(save) == saved) << "the file outside the game folder changed: " << readFile(save).size()
                                             << " bytes, exit code " << code << "\n" << utf8(logText(logPath()));
        // A hard link is only a name: it goes, and the update goes on.
        if (c.hard) {
            EXPECT_EQ(code, 0) << utf8(logText(logPath()));
            EXPECT_FALSE(exists(link));
        }
        ASSERT_TRUE(writeFile(save, "the target stands while its link goes"));
        EXPECT_TRUE(removeUnixSymbolicLink(link));
        DeleteFileA(save.c_str());
    }
}

// While a copy of either program runs, a silent run of either ends at once with 1618.
TEST_F(SilentRuns, AnotherCopyRunningEndsWith1618) {
    struct Pair {
        const char* what;
        std::string open;
        std::string silent;
        std::string arguments;
    };
    const Pair pairs[] = {
        {"setup open, silent update", setupExe(), updateExe(), "/S"},
        {"updater open, silent install", updateExe(), setupExe(), "/S /DIR=" + root_ / "games"},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        driver::UpdaterProcess open;
        ASSERT_TRUE(open.start(p.open));
        HWND dialog = open.waitForDialog(faults::kUpdateCaption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(runToEnd(p.silent, p.arguments + logOption()), 1618);
        EXPECT_LOGGED(logText(logPath()), L"another copy of the setup or the updater is running: nothing done");
        EXPECT_LOGGED(logText(logPath()), L"exit code 1618:");
        EXPECT_FALSE(exists(root_ / "games"));
        open.press(dialog, IDCANCEL);
        EXPECT_EQ(open.waitForExit(), 0);
    }
}

// A close request or the session's end while the install copies: the install is taken
// back as after an abort, and the run ends with 1602.
class CancelledInstalls : public SilentRuns {
protected:
    void SetUp() override {
        SilentRuns::SetUp();
        // Large enough that the copy is still running when the request is handled.
        ASSERT_TRUE(writeFile(setupFolder() + "\\Velmora\\grd.pac", patternBytes(64u << 20, 7)));
        ASSERT_TRUE(writeFile(setupFolder() + "\\Velmora\\vic.pac", patternBytes(64u << 20, 8)));
    }
};

TEST_F(CancelledInstalls, CloseOrSessionEndTakesTheInstallBack) {
    for (UINT request : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_QUERYENDSESSION)}) {
        SCOPED_TRACE(request == WM_CLOSE ? "WM_CLOSE" : "WM_QUERYENDSESSION");
        const std::string game = gameIn(root_ / "games");
        CommandRun run;
        ASSERT_TRUE(run.start(setupExe(), "/S /DIR=" + root_ / "games" + logOption()));
        ASSERT_TRUE(driver::waitUntil([&] { return exists(game + "\\grd.pac.~new") || run.ended(); }, kBoundMs));
        ASSERT_FALSE(run.ended()) << "the install ended before its copy was seen: " << utf8(logText(logPath()));
        EXPECT_FALSE(visibleWindowOf(run.id())) << "a silent install showed a window";

        HWND hidden = FindWindowA(productProfile.windowClassName, productProfile.title);
        ASSERT_NE(hidden, nullptr);
        DWORD owner = 0;
        GetWindowThreadProcessId(hidden, &owner);
        ASSERT_EQ(owner, run.id());
        if (request == WM_CLOSE) {
            ASSERT_TRUE(PostMessageA(hidden, WM_CLOSE, 0, 0));
        } else {
            DWORD_PTR answer = 1;
            ASSERT_NE(SendMessageTimeoutA(hidden, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, kBoundMs, &answer), 0);
            EXPECT_EQ(answer, 0u) << "the session was not asked to wait";
        }
        EXPECT_EQ(run.waitForExit(), 1602) << utf8(logText(logPath()));

        for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(game + "\\" + name)) << name;
        EXPECT_TRUE(faults::leftovers(game).empty());
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(exists(groupFolder()));
        std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, request == WM_CLOSE ? L"asked to close: the work is taken back"
                                               : L"the session ends: the work is taken back");
        EXPECT_LOGGED(log, L"exit code 1602:");
    }
}

// The uninstall refuses a held file whole: nothing removed, the record kept.
TEST_F(SilentRuns, HeldFileKeepsTheUninstallWhole) {
    const std::string game = installInto(root_ / "games");
    {
        FILE* held = _fsopen((game + "\\grd.pac").c_str(), "rb", _SH_DENYWR);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 32);
        std::fclose(held);
    }
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
    EXPECT_EQ(recordDir(), game);
    EXPECT_LOGGED(logText(logPath()), L"exit code 32:");
}

}  // namespace
