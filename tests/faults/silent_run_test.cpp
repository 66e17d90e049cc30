// The real VelmoraSetup.exe and VelmoraUpdate.exe started with a command line, as a
// deployment tool starts them: no window, no box, an exit code that says what happened,
// and a UTF-8 log with a line per step. Every case reads the program's exit code and
// its log, and looks at the files, the record and the Start-menu group it left.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <set>
#include <share.h>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "app/product_profile.h"
#include "app/update_key.h"
#include "engine/unique_handle.h"
#include "engine/update_crypto.h"
#include "engine/update_manifest.h"
#include "faults/game_image.h"
#include "faults/held_worker.h"
#include "faults/program_run.h"
#include "support/cleanup_copies.h"
#include "support/install_fixture.h"
#include "support/installed_programs.h"
#include "support/test_support.h"
#include "support/unix_side.h"

namespace {

using namespace testing_support;

const int kBoundMs = 60000;

std::wstring wide(const std::string& text) { return fromShiftJis(text); }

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
    bool start(const std::string& exe, const std::string& arguments) { return start(exe, wide(arguments)); }
    bool start(const std::string& exe, const std::wstring& arguments) { return start(wide(exe), arguments); }
    bool start(const std::wstring& exe, const std::wstring& arguments) {
        std::wstring line = L"\"" + exe + L"\" " + arguments;
        std::wstring folder = exe.substr(0, exe.rfind(L'\\'));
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

template <typename Exe, typename Arguments>
int runToEnd(const Exe& exe, const Arguments& arguments) {
    CommandRun run;
    if (!run.start(exe, arguments)) return -2;
    return run.waitForExit();
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// A log's bytes as text, after its byte-order mark; empty when there is no mark.
std::wstring logFromBytes(std::string bytes) {
    if (bytes.compare(0, 3, kByteOrderMark) != 0) return L"";
    bytes.erase(0, 3);
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.c_str(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    std::wstring out(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), static_cast<int>(bytes.size()), &out[0], length);
    return out;
}

// The whole log as text; empty when it is missing or has no mark.
std::wstring wholeLog(const std::string& path) { return logFromBytes(readFile(path)); }

// Where each run's part of a log begins: the line after the time that names a program.
std::vector<size_t> runStarts(const std::wstring& log) {
    std::vector<size_t> starts;
    const size_t stamp = std::wcslen(L"dddd-dd-dd dd:dd:dd ");
    for (size_t start = 0; start < log.size();) {
        for (const wchar_t* program : {L"VelmoraSetup.exe ", L"VelmoraUpdate.exe "}) {
            if (log.compare(start + stamp, std::wcslen(program), program) == 0) starts.push_back(start);
        }
        size_t end = log.find(L"\r\n", start);
        if (end == std::wstring::npos) break;
        start = end + 2;
    }
    return starts;
}

// The last run's part of the log: a log is appended to, run after run.
std::wstring logText(const std::string& path) {
    std::wstring log = wholeLog(path);
    std::vector<size_t> starts = runStarts(log);
    return starts.empty() ? log : log.substr(starts.back());
}

std::string defaultLogOf(bool setup) {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return "";
    return std::string(temp) + (setup ? "VelmoraSetup.log" : "VelmoraUpdate.log");
}

// Wine's CreateSymbolicLink makes nothing: the link is made on the Unix side, by ln.
bool makeSymbolicLink(const std::string& link, const std::string& target) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    char* linkName = unixName(wide(link).c_str());
    char* targetName = unixName(wide(target).c_str());
    std::string command = std::string("/bin/ln -s \"") + (targetName ? targetName : "") + "\" \"" +
                          (linkName ? linkName : "") + "\"";
    bool named = linkName && targetName;
    HeapFree(GetProcessHeap(), 0, linkName);
    HeapFree(GetProcessHeap(), 0, targetName);
    // Unix names are UTF-8, whatever the system's code page is.
    std::wstring wideCommand(command.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &wideCommand[0],
                                     static_cast<int>(wideCommand.size()));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!named || length <= 0 ||
        !CreateProcessW(nullptr, &wideCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return false;
    }
    // Wine hands back no handle to wait on for a Unix program: the link is waited for.
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
    return driver::waitUntil([&] { return exists(link); }, kBoundMs);
}

// Every file under a folder with its bytes, by name.
std::map<std::string, std::string> contentsOf(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : faults::allFiles(folder)) contents[name] = readFile(folder + "\\" + name);
    return contents;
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

// The record's Dir as the wide functions read it, up to its terminator.
std::wstring recordDirAsWritten() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
    wchar_t value[600] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    const bool read = RegQueryValueExW(key, L"Dir", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return read ? value : L"";
}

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
        removeEntry();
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
    EXPECT_LOGGED(log, L"フォルダを作成します。 コピー元: ");
    EXPECT_LOGGED(log, L" よろしいですか？ -> yes");
    EXPECT_LOGGED(log, L"copied " + wide(game) + L"\\grd.pac (" + std::to_wstring(mediumBytes("grd.pac").size()) + L" bytes)");
    EXPECT_LOGGED(log, L"record written: HKLM\\SOFTWARE\\Zarvik\\Velmora, Dir " + wide(game));
    EXPECT_LOGGED(log, L"group made: " + wide(groupFolder()));
    EXPECT_LOGGED(log, L"インストールが完了しました。 -> OK");
    EXPECT_LOGGED(log, L"exit code 0:");

    // The setup stays with the game, in a folder of its own that only administrators may
    // change: the game's folder is as its base lets users change it.
    EXPECT_TRUE(readFile(installedSetup()) == readFile(setupExe())) << "no copy of the setup";
    EXPECT_FALSE(exists(game + "\\VelmoraSetup.exe")) << "the setup the entry names is in the game's folder";
    EXPECT_LOGGED(log, L"copied " + wide(installedSetup()) + L" (");

    // Over an installation a second run changes nothing and still ends with 0; one made
    // before the install kept its setup gets it.
    ASSERT_TRUE(writeFile(game + "\\readme.txt", "the player's notes"));
    ASSERT_TRUE(DeleteFileA((installedSetup()).c_str()));
    const int gameFiles = mediumFilesIn(game);
    {
        // A copy that cannot be made there is a failure, never "nothing changed".
        ImmutableFile frozen(installedSetupFolder());
        ASSERT_TRUE(frozen.marked());
        EXPECT_EQ(runToEnd(setupExe(), "/S"), 1603) << utf8(logText(defaultLogOf(true)));
        EXPECT_FALSE(exists(installedSetup()));
    }
    EXPECT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "elsewhere" + "\"" + logOption()), 0);
    EXPECT_LOGGED(logText(logPath()), L"the game is installed in " + wide(game));
    EXPECT_LOGGED(logText(logPath()), L"/DIR=" + wide(root_ / "elsewhere") + L" is not used: the game is installed in " +
                                          wide(game) + L" already");
    EXPECT_LOGGED(logText(logPath()), L"added " + wide(installedSetup()) + L" (");
    EXPECT_TRUE(readFile(installedSetup()) == readFile(setupExe())) << "no copy of the setup";
    EXPECT_EQ(mediumFilesIn(game), gameFiles);
    EXPECT_EQ(readFile(game + "\\readme.txt"), "the player's notes");
    EXPECT_FALSE(exists(root_ / "elsewhere"));
    EXPECT_EQ(recordDir(), game);
    // A file at the installed setup's name that the install did not copy is never kept.
    ASSERT_TRUE(writeFile(installedSetup(), "MZ a planted program"));
    EXPECT_EQ(runToEnd(setupExe(), "/S"), 0) << utf8(logText(defaultLogOf(true)));
    EXPECT_TRUE(readFile(installedSetup()) == readFile(setupExe())) << "the planted setup stayed";
    // An entry an earlier version wrote names a setup in the game's folder, which any user
    // may replace: a later run makes it, and the group's link, name the installed setup.
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        const std::string earlier = "\"" + game + "\\VelmoraSetup.exe\" /UNINSTALL";
        RegSetValueExA(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(earlier.c_str()),
                       static_cast<DWORD>(earlier.size() + 1));
        RegCloseKey(key);
    }
    ASSERT_TRUE(writeFile(game + "\\VelmoraSetup.exe", "MZ a planted program"));
    ASSERT_TRUE(DeleteFileW(fromShiftJis(groupFolder() + "\\アンインストール.lnk").c_str()));
    EXPECT_EQ(runToEnd(setupExe(), "/S"), 0) << utf8(logText(defaultLogOf(true)));
    EXPECT_EQ(entryValue(L"UninstallString"), L"\"" + wide(installedSetup()) + L"\" /UNINSTALL");
    EXPECT_EQ(entryValue(L"QuietUninstallString"), L"\"" + wide(installedSetup()) + L"\" /S /UNINSTALL");
    EXPECT_TRUE(exists(groupFolder() + "\\アンインストール.lnk"));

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
    EXPECT_FALSE(exists(installedSetup()));
    EXPECT_FALSE(exists(installedSetupFolder()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_LOGGED(log, L"のアンインストールを開始します。 開始してもよろしいですか？ -> yes");
    EXPECT_LOGGED(log, L"record removed: HKLM\\SOFTWARE\\Zarvik\\Velmora");
    EXPECT_LOGGED(log, L"exit code 0:");
    // In the order it happened: the files, the group and the record go before the box says so.
    const size_t filesGone = log.find(L"files removed from ");
    const size_t groupGone = log.find(L"group removed: ");
    const size_t recordGone = log.find(L"record removed: ");
    const size_t doneBox = log.find(L"アンインストールが完了しました。 -> OK");
    EXPECT_LT(filesGone, groupGone);
    EXPECT_LT(groupGone, recordGone);
    EXPECT_LT(recordGone, doneBox);
    EXPECT_NE(doneBox, std::wstring::npos) << utf8(log);

    // Every run appended to the one log: the earlier runs' lines stand, in order, after
    // the one byte-order mark the first run wrote.
    const std::string bytes = readFile(logPath());
    EXPECT_EQ(bytes.find(kByteOrderMark), 0u);
    EXPECT_EQ(bytes.find(kByteOrderMark, 1), std::string::npos) << "a later run wrote a second byte-order mark";
    const std::wstring whole = wholeLog(logPath());
    EXPECT_TRUE(everyLineStamped(whole)) << utf8(whole);
    const std::vector<size_t> starts = runStarts(whole);
    ASSERT_EQ(starts.size(), 4u) << utf8(whole);
    const wchar_t* runs[] = {L"VelmoraSetup.exe", L"VelmoraSetup.exe", L"VelmoraUpdate.exe", L"VelmoraSetup.exe"};
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(whole.compare(starts[i] + 20, std::wcslen(runs[i]), runs[i]), 0) << i;
        EXPECT_NE(whole.find(L"exit code 0:", starts[i]), std::wstring::npos) << i;
    }
    EXPECT_LT(whole.find(L"copied " + wide(game) + L"\\grd.pac"), starts[1]);
}

// The list of installed programs as Wine's own reader of it prints it names the game from
// its install to its uninstall, with the version of the game's program as it stands after
// each run; every run's log names the game's version before and after it.
TEST_F(SilentRuns, TheListOfInstalledProgramsNamesTheGameUntilItsUninstall) {
    const std::wstring listed = L"Velmora|||Velmora";
    const std::wstring before = installedProgramsList();
    ASSERT_NE(before, L"<not run>");
    EXPECT_EQ(before.find(listed), std::wstring::npos) << utf8(before);
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\versioned-game\\1.0.0.0\\Velmora.exe").c_str(),
                          (setupFolder() + "\\Velmora\\Velmora.exe").c_str(), FALSE));

    const std::string game = installInto(root_ / "games");
    std::wstring list = installedProgramsList();
    EXPECT_NE(list.find(listed), std::wstring::npos) << utf8(list);
    EXPECT_EQ(entryValue(L"DisplayVersion"), L"1.0.0.0");
    EXPECT_EQ(entryValue(L"InstallLocation"), wide(game));
    std::wstring log = logText(logPath());
    EXPECT_LOGGED(log, L"entry written: HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora");
    EXPECT_LOGGED(log, L"game version before: none, no game installed");
    EXPECT_LOGGED(log, L"game version after: 1.0.0.0");

    ASSERT_TRUE(CopyFileA((exeFolder() + "\\versioned-game\\1.0.1.1\\Velmora.exe").c_str(),
                          (updateFolder() + "\\Velmora\\Velmora.exe").c_str(), FALSE));
    ASSERT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_EQ(entryValue(L"DisplayVersion"), L"1.0.1.1");
    log = logText(logPath());
    EXPECT_LOGGED(log, L"game version before: 1.0.0.0");
    EXPECT_LOGGED(log, L"game version after: 1.0.1.1");

    ASSERT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    list = installedProgramsList();
    EXPECT_NE(list, L"<not run>");
    EXPECT_EQ(list.find(listed), std::wstring::npos) << utf8(list);
    EXPECT_FALSE(keyExists(kEntryKey));
    log = logText(logPath());
    EXPECT_LOGGED(log, L"entry removed: HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora");
    EXPECT_LOGGED(log, L"game version before: 1.0.1.1");
    EXPECT_LOGGED(log, L"game version after: none, no game installed");
}

// An install over an installation without a whole entry (one made before the entry
// existed, or one a run killed while writing it left) writes the entry whole and
// changes nothing else; over a whole entry it changes nothing.
TEST_F(SilentRuns, AnInstallOverAnInstallationWithoutAWholeEntryWritesItAndNothingElse) {
    const std::string game = installInto(root_ / "games");
    // The values as the install wrote them; the date is the one a rewrite may move on.
    const auto withoutDate = [] {
        std::map<std::wstring, std::wstring> values = entryValues();
        EXPECT_EQ(values[L"InstallDate"].size(), 8u);
        values.erase(L"InstallDate");
        return values;
    };
    const std::map<std::wstring, std::wstring> whole = withoutDate();
    ASSERT_EQ(whole.count(L"NoRepair"), 1u);
    struct Case {
        const char* what;
        bool seed;  // else: no entry at all
        std::map<std::wstring, std::wstring> left;
        const wchar_t* madeNumber;  // a text value a hand's edit made a number
        bool sizeAsText = false;    // the size written as text, the other numbers as numbers
    };
    // Every value as the install wrote it, the numbers made numbers below.
    std::map<std::wstring, std::wstring> texts = whole;
    for (const wchar_t* number : {L"EstimatedSize", L"NoModify", L"NoRepair"}) texts.erase(number);
    texts[L"InstallDate"] = L"20000101";
    std::map<std::wstring, std::wstring> sizeAsText = texts;
    sizeAsText[L"EstimatedSize"] = whole.at(L"EstimatedSize").substr(std::wstring(L"dword:").size());
    const Case cases[] = {
        {"no entry", false, {}, nullptr},
        {"an entry cut off after its uninstall command", true,
         {{L"DisplayName", L"Velmora"}, {L"UninstallString", whole.at(L"UninstallString")}}, nullptr},
        {"an entry whose uninstall command a hand made a number", true, texts, L"UninstallString"},
        {"an entry whose size was written as text", true, sizeAsText, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeEntry();
        if (c.seed) seedEntry(c.left);
        if (c.madeNumber) {
            for (const wchar_t* number : {L"EstimatedSize", L"NoModify", L"NoRepair", c.madeNumber}) {
                ASSERT_TRUE(setEntryNumber(number, 1));
            }
        }
        if (c.sizeAsText) {
            for (const wchar_t* number : {L"NoModify", L"NoRepair"}) ASSERT_TRUE(setEntryNumber(number, 1));
        }
        ASSERT_TRUE(writeFile(game + "\\readme.txt", "the player's notes"));
        EXPECT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "elsewhere" + "\"" + logOption()), 0);
        EXPECT_LOGGED(logText(logPath()), L"the game is installed in " + wide(game) +
                                              L" (record HKLM\\SOFTWARE\\Zarvik\\Velmora): its entry in the list of "
                                              L"installed programs was written, nothing else changed");
        EXPECT_EQ(withoutDate(), whole);
        EXPECT_EQ(readFile(game + "\\readme.txt"), "the player's notes");
        EXPECT_FALSE(exists(root_ / "elsewhere"));
        EXPECT_EQ(recordDir(), game);
    }
    EXPECT_EQ(runToEnd(setupExe(), "/S" + logOption()), 0);
    EXPECT_LOGGED(logText(logPath()), L"the game is installed in " + wide(game) +
                                          L" (record HKLM\\SOFTWARE\\Zarvik\\Velmora): nothing changed");
    EXPECT_EQ(withoutDate(), whole);
}

// A folder Shift-JIS cannot name ("Édition", chosen in the picker and so given by its
// 8.3 form) is named in the log by its real name, on any system, and in the record's Dir
// where every reader on the system can read that name (a Western one: a Japanese system's
// ANSI functions would read "?dition", so the 8.3 form stays there). The uninstall finds
// the game through that record.
TEST_F(SilentRuns, TheLogNamesAFolderShiftJisCannotHoldByItsRealName) {
    const std::wstring longBase = wide(root_.path()) + L"\\Jeux\\\u00C9dition";
    ASSERT_TRUE(CreateDirectoryW((wide(root_.path()) + L"\\Jeux").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(longBase.c_str(), nullptr));
    wchar_t shortBase[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(longBase.c_str(), shortBase, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::string base = toShiftJis(shortBase);
    ASSERT_FALSE(base.empty());
    ASSERT_EQ(runToEnd(setupExe(), "/S \"/DIR=" + base + "\"" + logOption()), 0) << utf8(logText(logPath()));
    const std::wstring folder = longBase + L"\\Zarvik\\Velmora";
    EXPECT_LOGGED(logText(logPath()), folder + L"\\Velmora.exe");
    BOOL lost = FALSE;
    const bool systemHoldsTheName = GetACP() == CP_UTF8 ||
                                    (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00C9", -1, nullptr, 0,
                                                         nullptr, &lost) > 0 &&
                                     !lost);
    EXPECT_EQ(recordDirAsWritten(), systemHoldsTheName ? folder : shortBase + std::wstring(L"\\Zarvik\\Velmora"));
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0);
    EXPECT_LOGGED(logText(logPath()), L"files removed from " + folder);
}

// A Japanese base on any system: the files, the record, the update and the uninstall
// find the same folder, and the log names it in Japanese.
TEST_F(SilentRuns, AJapaneseBaseIsInstalledUpdatedAndUninstalled) {
    const std::string game = installInto(root_ / "ゲーム");
    std::wstring log = logText(logPath());
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
    EXPECT_EQ(recordDir(), game);
    EXPECT_LOGGED(log, L"copied " + wide(root_.path()) + L"\\ゲーム\\Zarvik\\Velmora\\Velmora.exe");
    EXPECT_LOGGED(log, L"インストールが完了しました。 -> OK");

    shipUpdate({"grd.pac"});
    ASSERT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    log = logText(logPath());
    EXPECT_EQ(readFile(game + "\\grd.pac"), "update copy of grd.pac");
    EXPECT_LOGGED(log, L"replaced " + wide(game) + L"\\grd.pac");
    EXPECT_LOGGED(log, L"アップデートが完了しました。 -> OK");

    ASSERT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    log = logText(logPath());
    for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(game + "\\" + name)) << name;
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_LOGGED(log, L"のアンインストールを開始します。 開始してもよろしいですか？ -> yes");
    EXPECT_LOGGED(log, L"exit code 0:");
}

// A Western player unpacks the update under a profile folder whose name code page 932
// cannot hold (José), with the temporary folder under it too: the update still replaces
// the game's files, and its default log lands in that temporary folder, in UTF-8.
TEST_F(SilentRuns, AnUpdateFolderUnderAFolderNamedWithAnAccentUpdatesTheGame) {
    const std::string game = installInto(root_ / "games");
    const std::wstring profile = wide(root_.path()) + L"\\Jos\u00e9";
    const std::wstring update = profile + L"\\Downloads\\update";
    const std::wstring temp = profile + L"\\Temp";
    for (const std::wstring& folder : {profile, profile + L"\\Downloads", update, update + L"\\Velmora", temp}) {
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    ASSERT_TRUE(CopyFileW(wide(exeFolder() + "\\VelmoraUpdate.exe").c_str(), (update + L"\\VelmoraUpdate.exe").c_str(),
                          FALSE));
    const std::string newBytes = "update copy of grd.pac";
    {
        UniqueHandle file(CreateFileW((update + L"\\Velmora\\grd.pac").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file && WriteFile(file.get(), newBytes.data(), static_cast<DWORD>(newBytes.size()), &written,
                                      nullptr) && written == newBytes.size());
    }

    // The program takes its temporary folder from the environment it inherits.
    wchar_t savedTmp[MAX_PATH] = {}, savedTemp[MAX_PATH] = {};
    const bool hadTmp = GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH) > 0;
    const bool hadTemp = GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH) > 0;
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    const int code = runToEnd(update + L"\\VelmoraUpdate.exe", std::wstring(L"/S"));
    SetEnvironmentVariableW(L"TMP", hadTmp ? savedTmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", hadTemp ? savedTemp : nullptr);

    std::string logBytes;
    {
        UniqueHandle file(CreateFileW((temp + L"\\VelmoraUpdate.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        char chunk[4096];
        DWORD got = 0;
        while (file && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) logBytes.append(chunk, got);
    }
    const std::wstring log = logFromBytes(logBytes);
    EXPECT_EQ(code, 0) << utf8(log);
    EXPECT_EQ(readFile(game + "\\grd.pac"), newBytes);
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()) - 1);
    EXPECT_LOGGED(log, L"replaced " + wide(game) + L"\\grd.pac");
    EXPECT_LOGGED(log, L"アップデートが完了しました。 -> OK");
}

// Install bases as a tool writes them: each must land in <base>\Zarvik\Velmora.
TEST_F(SilentRuns, InstallBasesAsWritten) {
    struct Base {
        const char* what;
        std::string arguments;
        std::string base;
        std::vector<std::string> leftOut = {};
    };
    const Base bases[] = {
        // 表 ends in the byte 0x5C, right before the closing quote.
        {"a Japanese base", "/S /DIR=\"" + root_ / "表" + "\"", root_ / "表"},
        {"a quoted base with spaces", "/S /DIR=\"" + root_ / "Game Folder" + "\"", root_ / "Game Folder"},
        {"-s and a lower-case -dir", "-s -dir=" + root_ / "plain", root_ / "plain"},
        {"a drive root in quotes", "/S /DIR=\"F:\\\"", "F:"},
        {"a drive as the picker leaves it", "/S /DIR=F:", "F:"},
        {"no optional items", "/S /ITEMS= /DIR=" + root_ / "none", root_ / "none", {"grd.pac", "vic.pac", "mus.pac"}},
    };
    for (const Base& b : bases) {
        SCOPED_TRACE(b.what);
        removeRecord();
        removeGroup();
        removeTree("F:\\Zarvik");
        ASSERT_EQ(runToEnd(setupExe(), b.arguments + logOption()), 0) << utf8(logText(logPath()));
        const std::string game = gameIn(b.base);
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size() - b.leftOut.size()));
        for (const std::string& name : b.leftOut) EXPECT_FALSE(exists(game + "\\" + name)) << name;
        EXPECT_EQ(recordDir(), game);
        EXPECT_LOGGED(logText(logPath()), L"copied " + wide(game) + L"\\Velmora.exe");
    }
}

// A command line that is refused touches nothing: the installation made first, the
// folder a refused line names, and every file under the test's folder are as they were;
// the log is the one thing written. A /LOG that names anything but a log of these
// programs is itself refused and left as it was, and the refusal goes to the default log.
TEST_F(SilentRuns, RefusedCommandLinesEndWith87) {
    const std::string game = installInto(root_ / "games");
    const std::string other = root_ / "other";
    shipUpdate({"grd.pac"});
    const std::string save = root_ / "save.dat";
    ASSERT_TRUE(writeFile(save, "the player's save"));
    CreateDirectoryA((root_ / "logs").c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA((root_ / "logs\\folder.log").c_str(), nullptr));
    ASSERT_TRUE(writeFile(root_ / "logs\\folder.log\\inside.txt", "a file in the folder"));
    ASSERT_TRUE(CreateHardLinkA((root_ / "logs\\hard.log").c_str(), save.c_str(), nullptr));
    ASSERT_TRUE(makeSymbolicLink(root_ / "logs\\symbolic.log", save));
    ASSERT_TRUE(writeFile(root_ / "logs\\read-only.log", "notes kept read-only"));
    ASSERT_TRUE(SetFileAttributesA((root_ / "logs\\read-only.log").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(writeFile(root_ / "logs\\empty.txt", ""));
    const std::string longBase = "C:\\" + std::string(502, 'd');
    const std::string tightBase = root_ / std::string(250 - root_.path().size() - 1, 't');
    struct Refused {
        bool setup;
        std::string arguments;
        const wchar_t* logged;
        // A /LOG of the row's own in place of the test's log (wide: it may hold what the
        // code page cannot); the refusal is then read from the default log.
        std::wstring log = L"";
        const wchar_t* logRefused = nullptr;  // what the refusal says of that /LOG
        std::wstring more = L"";              // a further argument, wide
    };
    const Refused cases[] = {
        {true, "/S /BOGUS", L"unknown option: /BOGUS"},
        {true, "/S /TYPE=half", L"bad value for /TYPE (full or partial): /TYPE=half"},
        {true, "/S /ITEMS=grd,bgm", L"bad value for /ITEMS (grd, vic, mus, comma-separated): /ITEMS=grd,bgm"},
        {true, "/S /DIR=games", L"bad value for /DIR"},
        {true, "/DIR=" + other, L"an argument without /S: /DIR="},
        {true, "/UNINSTALL /DIR=" + other, L"/UNINSTALL takes no /DIR, /ITEMS or /TYPE"},
        {true, "/CLEANUP=1c," + game, L"/CLEANUP takes /S and /LOG alone"},
        {true, "/S /UNINSTALL /CLEANUP=1c," + game, L"/CLEANUP takes /S and /LOG alone"},
        // A handle is at most eight hexadecimal digits, leading zeros too.
        {true, "/S /CLEANUP=100000000," + game,
         L"bad value for /CLEANUP (<process>,<install folder>): /CLEANUP=100000000,"},
        {true, "/S /CLEANUP=00000001c," + game,
         L"bad value for /CLEANUP (<process>,<install folder>): /CLEANUP=00000001c,"},
        {true, "/S /UNINSTALL /DIR=" + other, L"/UNINSTALL takes no /DIR, /ITEMS or /TYPE"},
        {false, "/S /DIR=" + other, L"unknown option: /DIR="},
        {false, "/S /S", L"option given twice: /S"},
        {true, "/S /DIR=" + longBase,
         L"bad value for /DIR (the base is 505 bytes, over the 259 a folder path may have): /DIR=C:\\ddd"},
        {true, "/S /DIR=" + tightBase,
         L"bad value for /DIR (the install folder <base>\\Zarvik\\Velmora would be 265 bytes, over the 259 a folder "
         L"path may have, so the base may have at most 244): /DIR=C:\\"},
        {true, "/S", L"an argument holds a character Shift-JIS (code page 932) cannot hold", L"", nullptr,
         L"/DIR=" + wide(other) + L"\\한"},
        {true, "/S", L"an argument holds a character Shift-JIS (code page 932) cannot hold", wide(root_.path()) + L"\\한.log"},
        // The log's own refusal is said beside the first reason.
        {false, "/BOGUS", L"unknown option: /BOGUS", wide(game + "\\grd.pac"),
         L"a file that is not a log of these programs"},
        {false, "/S", L"bad value for /LOG (a file that is not a log of these programs; left as it was): ",
         wide(updateFolder() + "\\Velmora\\grd.pac"), L"a file that is not a log of these programs"},
        {true, "/S /DIR=" + other, L"bad value for /LOG (a folder", wide(root_ / "logs\\folder.log"), L"a folder"},
        {false, "/S", L"bad value for /LOG (a file with more than one link", wide(root_ / "logs\\hard.log"),
         L"a file with more than one link (a hard link)"},
        // Wine opens a symbolic link as its target, which is then no log; on Windows the
        // link is opened itself and refused as a reparse point.
        {true, "/S /DIR=" + other, L"bad value for /LOG (", wide(root_ / "logs\\symbolic.log"), L""},
        {true, "/S /DIR=" + other, L"bad value for /LOG (a file that is not a log of these programs",
         wide(root_ / "logs\\read-only.log"), L"a file that is not a log of these programs"},
        // An empty file is no log: a game's own file may start empty.
        {false, "/BOGUS", L"unknown option: /BOGUS", wide(root_ / "logs\\empty.txt"), L"an empty file"},
        // The setup that stays with the game is no log either.
        {true, "/S /UNINSTALL", L"bad value for /LOG (a file that is not a log of these programs; left as it was): ",
         wide(installedSetup()), L"a file that is not a log of these programs"},
        // A log at the journal's name would block every later update.
        {false, "/S", L"bad value for /LOG (a name of the files the setup and the updater work with",
         wide(game + "\\update.~journal"), L"a name of the files"},
        {true, "/S /DIR=" + other, L"bad value for /LOG (a name of the files", wide(game + "\\grd.pac.~OLD"),
         L"a name of the files"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.arguments + " " + utf8(c.more) + " " + utf8(c.log));
        const std::string log = c.log.empty() ? logPath() : defaultLogOf(c.setup);
        DeleteFileA(log.c_str());
        std::map<std::string, std::string> before = contentsOf(root_.path());
        std::wstring arguments = wide(c.arguments) + (c.more.empty() ? L"" : L" \"" + c.more + L"\"") +
                                 (c.log.empty() ? wide(logOption()) : L" \"/LOG=" + c.log + L"\"");
        EXPECT_EQ(runToEnd(c.setup ? setupExe() : updateExe(), arguments), 87);
        std::wstring text = logText(log);
        EXPECT_LOGGED(text, std::wstring(L"command line refused, nothing done: ") + c.logged);
        if (c.logRefused) {
            EXPECT_LOGGED(text, std::wstring(L"bad value for /LOG (") + c.logRefused);
        }
        EXPECT_LOGGED(text, L"exit code 87:");
        std::map<std::string, std::string> after = contentsOf(root_.path());
        before.erase("run.log");
        after.erase("run.log");
        for (const auto& [name, bytes] : before) {
            EXPECT_TRUE(after.count(name) && after[name] == bytes) << "a refused command line changed " << name;
        }
        EXPECT_EQ(after.size(), before.size()) << "a refused command line made a file";
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        EXPECT_EQ(recordDir(), game);
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        EXPECT_FALSE(exists(other));
        DeleteFileA(defaultLogOf(c.setup).c_str());
    }
    EXPECT_EQ(readFile(save), "the player's save");

    // Without /LOG the log goes to the temporary folder, by the same rules: a file there
    // that is no log of these programs is left as it was, and the run has no log.
    const std::string defaultLog = defaultLogOf(true);
    DeleteFileA(defaultLog.c_str());
    EXPECT_EQ(runToEnd(setupExe(), "/X"), 87);
    EXPECT_LOGGED(logText(defaultLog), L"command line refused, nothing done: unknown option: /X");
    ASSERT_TRUE(writeFile(defaultLog, "someone else's notes"));
    EXPECT_EQ(runToEnd(setupExe(), "/X"), 87);
    EXPECT_EQ(readFile(defaultLog), "someone else's notes");
    DeleteFileA(defaultLog.c_str());
}

// A /LOG is written only where its whole path leads: a symbolic link at its name or at
// a folder above it (which Wine opens as what it leads to, with no reparse attribute) is
// refused with 87 and leaves what it leads to as it was, as do the names of the update's
// own working files. The refusal goes to the default log.
TEST_F(SilentRuns, ALogIsWrittenOnlyWhereItsWholePathLeads) {
    const std::string game = installInto(root_ / "games");
    const std::string logs = root_ / "logs";
    const std::string elsewhere = root_ / "elsewhere";
    const std::string other = root_ / "other";
    ASSERT_TRUE(CreateDirectoryA(logs.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    // A log of these programs, which a link then leads to.
    const std::string realLog = elsewhere + "\\real.log";
    ASSERT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "games" + "\" /LOG=\"" + realLog + "\""), 0);
    const std::string realBytes = readFile(realLog);
    ASSERT_FALSE(realBytes.empty());
    ASSERT_TRUE(makeSymbolicLink(logs + "\\to-log.log", realLog));
    // A link to nothing: made to a file that then goes.
    ASSERT_TRUE(writeFile(elsewhere + "\\made-through-link.log", "gone"));
    ASSERT_TRUE(makeUnixSymbolicLink(logs + "\\dangling.log", elsewhere + "\\made-through-link.log"));
    ASSERT_TRUE(DeleteFileA((elsewhere + "\\made-through-link.log").c_str()));
    ASSERT_TRUE(makeUnixSymbolicLink(logs + "\\linked", elsewhere));
    struct Case {
        bool setup;
        std::string log;
        const wchar_t* refused;  // what the refusal says of the /LOG
    };
    const Case cases[] = {
        {true, logs + "\\to-log.log", L"a link"},
        {false, logs + "\\to-log.log", L"a link"},
        {true, logs + "\\dangling.log", L""},
        {false, logs + "\\linked\\through.log", L"a link"},
        {true, logs + "\\linked\\real.log", L"a link"},
        {false, game + "\\update.~journal.~draft", L"a name of the files the setup and the updater work with"},
        {true, game + "\\grd.pac.~new", L"a name of the files the setup and the updater work with"},
        {false, game + "\\grd.pac.~kept", L"a name of the files the setup and the updater work with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        const std::string defaultLog = defaultLogOf(c.setup);
        DeleteFileA(defaultLog.c_str());
        std::map<std::string, std::string> before = contentsOf(root_.path());
        EXPECT_EQ(runToEnd(c.setup ? setupExe() : updateExe(),
                           std::string(c.setup ? "/S /DIR=\"" + other + "\"" : "/S") + " \"/LOG=" + c.log + "\""),
                  87);
        const std::wstring text = logText(defaultLog);
        EXPECT_LOGGED(text, std::wstring(L"bad value for /LOG (") + c.refused);
        EXPECT_LOGGED(text, L"exit code 87:");
        std::map<std::string, std::string> after = contentsOf(root_.path());
        before.erase("run.log");
        after.erase("run.log");
        for (const auto& [name, bytes] : before) {
            EXPECT_TRUE(after.count(name) && after[name] == bytes) << "a refused /LOG changed " << name;
        }
        EXPECT_EQ(after.size(), before.size()) << "a refused /LOG made a file";
        EXPECT_FALSE(exists(elsewhere + "\\made-through-link.log"));
        EXPECT_FALSE(exists(elsewhere + "\\through.log"));
        EXPECT_EQ(readFile(realLog), realBytes);
        EXPECT_FALSE(exists(other));
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        DeleteFileA(defaultLog.c_str());
    }
    EXPECT_TRUE(removeUnixSymbolicLink(logs + "\\linked"));
    EXPECT_TRUE(removeUnixSymbolicLink(logs + "\\dangling.log"));
}

// A run cut off mid-line leaves a log without its last line break: the next run's
// header starts a line of its own, and every line keeps its stamp.
TEST_F(SilentRuns, ARunAfterALogCutOffMidLineStartsOnALineOfItsOwn) {
    EXPECT_EQ(runToEnd(updateExe(), "/S /X" + logOption()), 87);
    std::string bytes = readFile(logPath());
    ASSERT_FALSE(bytes.empty());
    bytes += "2026-12-19 09:00:00 copied C:\\cut";
    ASSERT_TRUE(writeFile(logPath(), bytes));
    EXPECT_EQ(runToEnd(setupExe(), "/S /X" + logOption()), 87);
    const std::string after = readFile(logPath());
    EXPECT_EQ(after.compare(0, bytes.size(), bytes), 0) << "the log was not appended to";
    const std::wstring log = wholeLog(logPath());
    EXPECT_EQ(runStarts(log).size(), 2u) << utf8(log);
    EXPECT_NE(log.find(L"C:\\cut\r\n"), std::wstring::npos) << utf8(log);
    EXPECT_TRUE(everyLineStamped(log)) << utf8(log);
}

// A silent run that shares the /LOG of a run still working finds that log held: it ends
// with 1618 (the other copy runs), not 87, and writes nothing into the other's log.
TEST_F(SilentRuns, ASecondRunSharingARunningRunsLogEndsWith1618AndLeavesIt) {
    installInto(root_ / "games");
    shipUpdate({"grd.pac"});
    faults::HeldWorkerRun run(updateExe(), "/S" + logOption());
    ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << utf8(logText(logPath()));
    const std::string held = readFile(logPath());
    for (bool setup : {true, false}) {
        SCOPED_TRACE(setup ? "setup" : "updater");
        EXPECT_EQ(runToEnd(setup ? setupExe() : updateExe(), std::string(setup ? "/S /UNINSTALL" : "/S") + logOption()),
                  1618);
        EXPECT_EQ(readFile(logPath()), held) << "the second run wrote into the running run's log";
    }
    run.release();
    EXPECT_EQ(run.waitForExit(kBoundMs), 0) << utf8(logText(logPath()));
    EXPECT_LOGGED(logText(logPath()), L"exit code 0:");
}

// A record whose Dir names the game's folder is an installation whatever its other
// values hold: a silent install over it says so and installs no second copy into the
// default base, and the uninstall takes the game away.
TEST_F(SilentRuns, ARecordWithAUsableDirIsAnInstallationWhateverItsOtherValues) {
    struct Spoilt {
        const char* what;
        const char* name;
        DWORD type;
        std::string data;
    };
    const Spoilt cases[] = {
        {"InstType as text", "InstType", REG_SZ, std::string("full\0", 5)},
        {"InstType as 2 bytes", "InstType", REG_BINARY, std::string("\x02\x00", 2)},
        {"CD as a number", "CD", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
    };
    const std::string defaultGame = "C:\\Program Files\\Zarvik\\Velmora";
    for (const Spoilt& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(exists(defaultGame)) << "the default base holds a game already";
        const std::string game = installInto(root_ / "games");
        ASSERT_TRUE(seedRawValue(c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size())));
        EXPECT_EQ(runToEnd(setupExe(), "/S" + logOption()), 0);
        EXPECT_LOGGED(logText(logPath()), L"the game is installed in " + wide(game));
        EXPECT_FALSE(exists(defaultGame)) << "a second copy was installed";
        if (exists(defaultGame)) removeTree("C:\\Program Files\\Zarvik");
        EXPECT_EQ(recordDir(), game);
        EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
        EXPECT_FALSE(exists(game + "\\Velmora.exe"));
        EXPECT_EQ(recordDir(), "");
        removeRecord();
        removeEntry();
    }
}

// A clean-up run whose handle names no uninstall ends at once with 1603 and removes
// nothing: ffffffff is this process itself, whose end it would wait for for ever.
TEST_F(SilentRuns, ACleanupRunNotStartedByAnUninstallEndsAtOnceWith1603) {
    const std::string game = installInto(root_ / "games");
    for (const char* handle : {"ffffffff", "FFFFFFFF"}) {
        SCOPED_TRACE(handle);
        DeleteFileA(logPath().c_str());
        EXPECT_EQ(runToEnd(setupExe(), std::string("/S /CLEANUP=") + handle + "," + game + logOption()), 1603);
        EXPECT_LOGGED(logText(logPath()), L"not started by an uninstall of the installed setup: nothing done");
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        EXPECT_TRUE(exists(installedSetup()));
        EXPECT_EQ(recordDir(), game);
    }
}

// The clean-up copy's folder is the user's to rename once nothing in it is open, and a link
// on the way to it (a temporary folder named through a junction) the user's to retarget at
// any time: the copy must not find its own file again by the name it was started by. The
// copy is started suspended, as the uninstall starts it, from a clean-up folder of its
// own; its folder is then swapped for a link to another folder holding a file of that
// name, and it follows an uninstall that has ended. The other folder's file neither moves
// nor waits for the restart's removal; the copy's folder is left for the next start.
TEST_F(SilentRuns, ACleanupCopyWhoseFolderBecameALinkMovesNothingItLeadsTo) {
    RestartLeftovers leftovers;
    const std::vector<std::wstring> pendingBefore = pendingRenames();
    const std::string folder = toShiftJis(temporaryFolder()) + "VelmoraSetup." + std::string(32, 'c');
    const std::string outside = root_ / "outside";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(setupExe().c_str(), (folder + "\\VelmoraSetup.exe").c_str(), TRUE));
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
    ASSERT_TRUE(writeFile(outside + "\\VelmoraSetup.exe", "a player's own file"));

    // An uninstall that has ended, for the copy to follow.
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::string ended = std::string("\"") + system + "\\cmd.exe\" /c exit 0";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION uninstall = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &ended[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &uninstall));
    UniqueHandle uninstallThread(uninstall.hThread);
    UniqueHandle uninstallProcess(uninstall.hProcess);
    ASSERT_EQ(WaitForSingleObject(uninstall.hProcess, kBoundMs), WAIT_OBJECT_0);
    HANDLE inherited = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), uninstall.hProcess, GetCurrentProcess(), &inherited,
                                SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0));
    UniqueHandle ownInherited(inherited);

    char handle[16];
    std::snprintf(handle, sizeof handle, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(inherited)));
    const std::string program = folder + "\\VelmoraSetup.exe";
    std::string line = "\"" + program + "\" /S \"/CLEANUP=" + handle + "," + (root_ / "nogame") + "\"" + logOption();
    PROCESS_INFORMATION copy = {};
    ASSERT_TRUE(CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &copy));
    UniqueHandle copyThread(copy.hThread);
    UniqueHandle copyProcess(copy.hProcess);
    const bool swapped = MoveFileA(folder.c_str(), (folder + ".aside").c_str()) && makeUnixSymbolicLink(folder, outside);
    ResumeThread(copy.hThread);
    EXPECT_EQ(WaitForSingleObject(copy.hProcess, kBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(swapped) << "the test's own swap did not happen";

    const std::wstring log = logText(logPath());
    EXPECT_EQ(readFile(outside + "\\VelmoraSetup.exe"), "a player's own file") << utf8(log);
    std::vector<std::wstring> asked = pendingRenames();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(std::min(asked.size(), pendingBefore.size())));
    EXPECT_EQ(asked, std::vector<std::wstring>{}) << utf8(log);
    EXPECT_LOGGED(log, L"left for the next start of the setup or the updater to remove: ");
    // What moved into the system's temporary folder is put back before anything is removed.
    for (size_t i = 0; i + 1 < asked.size(); i += 2) {
        if (asked[i].compare(0, 4, L"\\??\\") == 0) MoveFileW(asked[i].substr(4).c_str(), fromShiftJis(outside + "\\VelmoraSetup.exe").c_str());
    }
    removeUnixSymbolicLink(folder);
    removeTree(folder + ".aside");
    removeTree(outside);
}

// /? or /HELP with /S: the help's text goes to the log, line by line, and the run ends
// with 0 whatever else the line holds, doing nothing else: the installation, the group,
// the update beside the updater and a folder the line names stay as they were. A /LOG
// that names no log is left as it was; the help then goes to the default log.
TEST_F(SilentRuns, HelpGoesToTheLogAndNothingElseIsDone) {
    const std::string game = installInto(root_ / "games");
    shipUpdate({"grd.pac"});
    const std::string other = root_ / "other";
    struct Help {
        ProgramKind program;
        std::string arguments;
        std::string log = "";  // a /LOG of the row's own that is refused
    };
    const Help cases[] = {
        {ProgramKind::Setup, "/S /?"},
        {ProgramKind::Setup, "-s -HELP /DIR=" + other},
        {ProgramKind::Setup, "/S /UNINSTALL /help"},
        {ProgramKind::Setup, "/S /? /S /TYPE=half"},
        {ProgramKind::Update, "/S /?"},
        {ProgramKind::Update, "-S /BOGUS -Help"},
        {ProgramKind::Setup, "/S /?", game + "\\grd.pac"},
    };
    for (const Help& c : cases) {
        const bool setup = c.program == ProgramKind::Setup;
        SCOPED_TRACE((setup ? "setup " : "updater ") + c.arguments + " " + c.log);
        const std::string log = c.log.empty() ? logPath() : defaultLogOf(setup);
        DeleteFileA(log.c_str());
        const std::string logArgument = c.log.empty() ? logOption() : " /LOG=\"" + c.log + "\"";
        EXPECT_EQ(runToEnd(setup ? setupExe() : updateExe(), c.arguments + logArgument), 0);
        const std::wstring text = logText(log);
        EXPECT_TRUE(everyLineStamped(text)) << utf8(text);
        if (!c.log.empty()) EXPECT_LOGGED(text, L"bad value for /LOG (a file that is not a log of these programs");
        size_t at = text.find(L"help asked for: nothing else is done");
        EXPECT_NE(at, std::wstring::npos) << utf8(text);
        // Every line of the box's text, in its order.
        const std::wstring help = wide(helpText(c.program));
        for (size_t start = 0; start < help.size();) {
            size_t end = help.find(L'\n', start);
            if (end == std::wstring::npos) end = help.size();
            const std::wstring line = help.substr(start, end - start);
            start = end + 1;
            if (line.empty() || at == std::wstring::npos) continue;
            at = text.find(line + L"\r\n", at);
            EXPECT_NE(at, std::wstring::npos) << "the log lacks \"" << utf8(line) << "\":\n" << utf8(text);
        }
        EXPECT_LOGGED(text, L"exit code 0:");
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        EXPECT_EQ(recordDir(), game);
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        EXPECT_FALSE(exists(other));
        DeleteFileA(defaultLogOf(setup).c_str());
    }
}

// Each failure ends with its own code, says why in the log, and leaves every file as
// it was.
// A file of the given size with no bytes written: sparse on the Linux side, so that a size
// past what the copier takes costs no disk.
bool makeSparse(const std::string& path, uint64_t size) {
    UniqueHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}
constexpr uint64_t kFourGibibytes = 1ull << 32;  // one byte past what the copier takes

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

    // A shipped file of 4 GiB: refused as too large before any copy, every file old.
    ASSERT_TRUE(makeSparse(updateFolder() + "\\Velmora\\grd.pac", kFourGibibytes));
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1603) << utf8(logText(logPath()));
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
    EXPECT_TRUE(faults::leftovers(game).empty());
    EXPECT_LOGGED(logText(logPath()), L"更新のファイル grd.pac は大きすぎるため、コピーできません");
    EXPECT_EQ(logText(logPath()).find(L"ゲームを終了"), std::wstring::npos) << utf8(logText(logPath()));
    EXPECT_LOGGED(logText(logPath()), L"exit code 1603:");
    shipUpdate({"grd.pac"});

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
        // The file the link stands beside is missing: the start-up repair puts an old file
        // back into such a place.
        const char* missing = nullptr;
    };
    const Case cases[] = {
        {"grd.pac.~old", true}, {"Velmora.exe.~new", true}, {"update.~journal.~draft", true},
        {"grd.pac.~old", false}, {"Velmora.exe.~new", false}, {"update.~journal.~draft", false},
        {"grd.pac.~old", false, "grd.pac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hard ? "a hard link as " : "a symbolic link as ") + c.name +
                     (c.missing ? std::string(" beside a missing ") + c.missing : std::string()));
        ASSERT_TRUE(writeFile(save, saved));
        if (c.missing) {
            ASSERT_TRUE(DeleteFileA((game + "\\" + c.missing).c_str()));
        }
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
        } else if (std::string(c.name) != "update.~journal.~draft") {
            // The start-up repair found a leftover it could not clear, and says so; the
            // update names it, never a game to close.
            const std::wstring log = logText(logPath());
            EXPECT_LOGGED(log, L"repair: " + wide(link));
            if (!c.missing) {
                EXPECT_EQ(code, 1603);
                EXPECT_LOGGED(log, L"前回のアップデートで残ったファイルがあります。 " + wide(link));
                EXPECT_EQ(log.find(L"ゲームを終了してから"), std::wstring::npos) << utf8(log);
            }
        }
        ASSERT_TRUE(writeFile(save, "the target stands while its link goes"));
        EXPECT_TRUE(removeUnixSymbolicLink(link));
        DeleteFileA(save.c_str());
    }
}

// An install that cannot be made whole leaves nothing of itself, and says why; one from a
// source that lacks some listed files names each of them. Once the way is clear, an
// install makes it all.
TEST_F(SilentRuns, InstallsEndWholeOrTakenBackAndSayWhatTheSourceLacks) {
    const std::string medium = setupFolder() + "\\Velmora";
    const std::string blocker = commonProgramsFolder() + "\\Zarvik";
    const std::string game = gameIn(root_ / "games");
    struct Case {
        const char* what;
        void (*prepare)(const std::string& medium, const std::string& blocker, const std::string& root);
        int code;
        std::vector<std::wstring> logged;
    };
    const std::wstring lookIn = L"インストールするファイルが見つかりませんでした。 " + wide(medium) +
                                L" フォルダを確認してください。 -> OK";
    const Case cases[] = {
        {"a file named Zarvik where the group's folder goes",
         [](const std::string&, const std::string& blocker, const std::string&) { writeFile(blocker, "not a folder"); },
         1603, {L"Zarvik フォルダを作成できませんでした。 エラー 183: ", L"exit code 1603:"}},
        {"no Velmora folder beside the setup",
         [](const std::string& medium, const std::string&, const std::string&) { removeTree(medium); }, 1603,
         {lookIn, L"exit code 1603:"}},
        {"a Velmora folder without the game's program",
         [](const std::string& medium, const std::string&, const std::string&) {
             DeleteFileA((medium + "\\Velmora.exe").c_str());
         },
         1603, {lookIn, L"exit code 1603:"}},
        {"a file named Zarvik where the install folder goes",
         [](const std::string&, const std::string&, const std::string& root) {
             CreateDirectoryA((root + "\\games").c_str(), nullptr);
             writeFile(root + "\\games\\Zarvik", "not a folder");
         },
         1603, {L"failed: the folder " + wide(root_ / "games\\Zarvik") + L" could not be made: error 183: ",
                L"exit code 1603:"}},
        {"a source file of 4 GiB",
         [](const std::string& medium, const std::string&, const std::string&) {
             makeSparse(medium + "\\grd.pac", kFourGibibytes);
         },
         1603, {L"larger than the copier takes", L"exit code 1603:"}},
        {"a source holding part of the game",
         [](const std::string& medium, const std::string&, const std::string&) {
             DeleteFileA((medium + "\\vic.pac").c_str());
             DeleteFileA((medium + "\\movie\\movie20.mpg").c_str());
         },
         0, {L"not on the medium, passed over: " + wide(game) + L"\\vic.pac",
             L"not on the medium, passed over: " + wide(game) + L"\\movie/movie20.mpg", L"exit code 0:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(medium, blocker, root_.path());
        EXPECT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "games" + "\"" + logOption()), c.code);
        const std::wstring log = logText(logPath());
        for (const std::wstring& line : c.logged) EXPECT_LOGGED(log, line);
        if (c.code == 0) {
            EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()) - 2);
            EXPECT_EQ(recordDir(), game);
            EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        } else {
            for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(game + "\\" + name)) << name;
            EXPECT_TRUE(faults::leftovers(game).empty());
            EXPECT_FALSE(keyExists(kRecordKey));
            EXPECT_FALSE(exists(groupFolder()));
        }
        DeleteFileA(blocker.c_str());
        removeTree(root_ / "games");
        removeRecord();
        removeGroup();
        CreateDirectoryA(medium.c_str(), nullptr);
        fillMedium(medium);
    }

    // The way clear: the install stands, logged in the order it happened.
    installInto(root_ / "games");
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    const std::wstring log = logText(logPath());
    const size_t record = log.find(L"record written: ");
    const size_t group = log.find(L"group made: ");
    const size_t box = log.find(L"インストールが完了しました。 -> OK");
    EXPECT_LT(record, group);
    EXPECT_LT(group, box);
    EXPECT_NE(box, std::wstring::npos) << utf8(log);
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

HWND hiddenWindowOf(DWORD processId);

// A close request or the session's end while the install copies: the install is taken
// back as after an abort, and the run ends with 1602. The copy is held as it begins
// se.pac, with the files before it in place, while the request is made.
class CancelledInstalls : public SilentRuns {};

TEST_F(CancelledInstalls, CloseOrSessionEndTakesTheInstallBack) {
    // WM_QUERYENDSESSION: another installer's Restart Manager closes the program as it
    // does, asking first (answered yes, stopping nothing), then ending its session, then
    // closing its window.
    for (UINT request : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_QUERYENDSESSION)}) {
        SCOPED_TRACE(request == WM_CLOSE ? "WM_CLOSE" : "Restart Manager");
        const std::string game = gameIn(root_ / "games");
        DeleteFileA(logPath().c_str());
        faults::HeldWorkerRun run(setupExe(), "/S /DIR=" + root_ / "games" + logOption(),
                                  faults::copyBegins(L"\\se.pac.~new"));
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the copy never came to se.pac: " << utf8(logText(logPath()));
        // The copy under way: what comes before se.pac is in, se.pac and what follows is not.
        EXPECT_EQ(readFile(game + "\\grd.pac"), mediumBytes("grd.pac"));
        EXPECT_EQ(readFile(game + "\\vic.pac"), mediumBytes("vic.pac"));
        EXPECT_FALSE(exists(game + "\\se.pac"));
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(visibleWindowOf(run.processId())) << "a silent install showed a window";

        HWND hidden = hiddenWindowOf(run.processId());
        ASSERT_NE(hidden, nullptr);
        if (request == WM_CLOSE) {
            ASSERT_TRUE(PostMessageA(hidden, WM_CLOSE, 0, 0));
            EXPECT_TRUE(driver::waitUntil(
                [&] { return logText(logPath()).find(L"asked to close while working") != std::wstring::npos; },
                kBoundMs))
                << utf8(logText(logPath()));
        } else {
            DWORD_PTR answer = 0;
            ASSERT_NE(SendMessageTimeoutA(hidden, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                                          kBoundMs, &answer),
                      0);
            EXPECT_EQ(answer, 1u) << "a program without a window held the session";
            DWORD_PTR ignored = 0;
            ASSERT_NE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                                          kBoundMs, &ignored),
                      0);
            PostMessageA(hidden, WM_CLOSE, 0, 0);
        }
        run.release();
        EXPECT_EQ(run.waitForExit(kBoundMs), 1602) << utf8(logText(logPath()));

        for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(game + "\\" + name)) << name;
        EXPECT_TRUE(faults::leftovers(game).empty());
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(exists(groupFolder()));
        std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, L"asked to close: the work is taken back");
        if (request != WM_CLOSE) {
            EXPECT_LOGGED(log, L"asked to close while working (Restart Manager)");
        }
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
    EXPECT_EQ(entryValue(L"InstallLocation"), wide(game));
    EXPECT_LOGGED(logText(logPath()), L"exit code 32:");
}

// A listed file that stays after its delete fails the uninstall with 1603 and is named
// with the system's reason; the record stays, and a later run finishes.
TEST_F(SilentRuns, FileThatStaysAfterItsDeleteEndsTheUninstallWith1603) {
    const std::string game = installInto(root_ / "games");
    ImmutableFile stuck(game + "\\vic.pac");
    ASSERT_TRUE(stuck.marked()) << "chattr +i did not take";
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 1603);
    std::wstring log = logText(logPath());
    EXPECT_LOGGED(log, L"failed: " + wide(game) + L"\\vic.pac: error 5:");
    EXPECT_LOGGED(log, L"vic.pac を削除できませんでした。");
    // What stays is named in the log's own line and in the box's, every other file gone.
    EXPECT_LOGGED(log, L"still in " + wide(game) + L": vic.pac; the record, the entry and the group are kept");
    EXPECT_LOGGED(log, L"もう一度アンインストールを行ってください。 残っているファイル: vic.pac -> OK");
    EXPECT_LOGGED(log, L"exit code 1603:");
    EXPECT_EQ(log.find(L"record removed"), std::wstring::npos) << utf8(log);
    EXPECT_EQ(recordDir(), game);
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    stuck.release();
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(game));
}

// A record whose folder was deleted by hand is no installation: the updater says so, an
// install installs and writes a fresh record, and the uninstall of a record with the
// setup's shape removes the group and the record. One of another shape stays refused.
TEST_F(SilentRuns, RecordWhoseFolderIsGoneIsNoInstallation) {
    removeTree(installInto(root_ / "games"));
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1605);
    EXPECT_LOGGED(logText(logPath()), L"インストールがされてませんでした。");

    const std::string game = gameIn(root_ / "again");
    ASSERT_EQ(runToEnd(setupExe(), "/S /DIR=\"" + root_ / "again" + "\"" + logOption()), 0);
    EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size())) << utf8(logText(logPath()));
    EXPECT_EQ(recordDir(), game);
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));

    removeTree(game);
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_FALSE(exists(root_ / "again\\Zarvik")) << "the emptied maker's folder stayed";
    EXPECT_LOGGED(logText(logPath()), L"the recorded folder " + wide(game) + L" is gone");
    EXPECT_LOGGED(logText(logPath()), L"record removed: HKLM\\SOFTWARE\\Zarvik\\Velmora");

    for (const std::string& dir : {root_ / "gone", root_ / "gone\\Zarvik\\Other", std::string("Zarvik\\Velmora")}) {
        SCOPED_TRACE(dir);
        seedRecord({dir.c_str(), "d:\\Velmora", nullptr});
        DWORD type = 2;
        seedRawValue("InstType", REG_DWORD, &type, sizeof type);
        EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 1603);
        EXPECT_EQ(recordDir(), dir);
    }
}

// A /DIR at the deepest install folder that holds every path of the game (236 bytes, with
// "movie\\movie01.mpg.~new" beside it at 259) and one byte deeper, named in characters
// whose second byte is a backslash's, the last just before the folder's own separator:
// the first installs whole and uninstalls whole, the second ends with 1603 with nothing
// made, and the log says which name had no room.
TEST_F(SilentRuns, ADirAtTheDeepestFolderThatHoldsTheGameInstallsAndOneDeeperIsRefused) {
    for (size_t length : {size_t{236}, size_t{237}}) {
        SCOPED_TRACE(length);
        clean();
        const std::string above = root_ / "";
        const size_t room = length - std::strlen("\\Zarvik\\Velmora") - above.size();
        // Folders of at most 40 such characters: Linux holds a name of 255 UTF-8 bytes.
        std::string forty;
        for (int i = 0; i < 40; ++i) forty += "ソ";
        std::string name;
        while (room - name.size() > forty.size() + 1) name += forty + "\\";
        if ((room - name.size()) % 2) name += "x";
        while (name.size() < room) name += "ソ";
        const std::string base = above + name;
        const std::string game = gameIn(base);
        ASSERT_EQ(game.size(), length);
        DeleteFileA(logPath().c_str());
        const int code = runToEnd(setupExe(), "/S /DIR=\"" + base + "\"" + logOption());
        if (length == 236) {
            EXPECT_EQ(code, 0) << utf8(logText(logPath()));
            EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
            EXPECT_EQ(recordDir(), game);
            EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
            EXPECT_FALSE(exists(base + "\\Zarvik"));
            EXPECT_FALSE(keyExists(kRecordKey));
        } else {
            EXPECT_EQ(code, 1603) << utf8(logText(logPath()));
            EXPECT_FALSE(exists(base)) << "a folder was made";
            EXPECT_FALSE(keyExists(kRecordKey));
            EXPECT_LOGGED(logText(logPath()), L"leaves no room for the path of movie");
        }
        removeTree(base);
    }
}

// A record written where the system's code page holds the folder's real name (a Western
// one: "Édition") names the folder by it, which code page 932 cannot hold and which only
// the folder's own 8.3 form stood for. Once that folder was deleted by hand no 8.3 form is
// left to look up: the record is still the installation's, on that system and on a
// Japanese one alike, so the uninstall removes the group and the record and the updater
// says the game is not installed.
TEST_F(SilentRuns, RealNameRecordOfAFolderDeletedByHandIsUninstalled) {
    // The group and the entry of an installation, whose folder then went by hand.
    removeTree(installInto(root_ / "games"));
    ASSERT_TRUE(keyExists(kEntryKey));
    ASSERT_TRUE(exists(groupFolder()));
    const std::wstring gone = wide(root_ / "") + L"\u00C9dition\\Zarvik\\Velmora";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    // The record's format: the text, its terminator and one zero more.
    const std::wstring stored = gone + L'\0';
    const LSTATUS written = RegSetValueExW(key, L"Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                                           static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
    ASSERT_EQ(GetFileAttributesW(gone.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1605);
    EXPECT_TRUE(keyExists(kRecordKey));
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_LOGGED(logText(logPath()), L"record removed: HKLM\\SOFTWARE\\Zarvik\\Velmora");
}

// The hidden window of a silent run, once the run has made it.
HWND hiddenWindowOf(DWORD processId) {
    HWND hidden = nullptr;
    driver::waitUntil(
        [&] {
            hidden = FindWindowW(wide(productProfile.windowClassName).c_str(), wide(productProfile.title).c_str());
            DWORD owner = 0;
            if (hidden) GetWindowThreadProcessId(hidden, &owner);
            return hidden && owner == processId;
        },
        kBoundMs);
    return hidden;
}

// A close request while a silent run works is seen while it works, and taken only while
// the work can still be taken back: before the uninstall's first delete it ends the
// uninstall with nothing removed (1602); once the deletes or an update's commit have
// begun the work runs to its end, and the run ends with 0 and says that the work stands.
// A Restart Manager's close (its query, its end of the session with ENDSESSION_CLOSEAPP)
// is such a request. The query of a sign-out that is then cancelled stops nothing. The
// work is held at each point while the request is made.
TEST_F(SilentRuns, CloseRequestIsTakenOnlyWhileTheWorkCanBeTakenBack) {
    enum class Request { Close, RestartManager, SignOutCancelled };
    struct Case {
        const char* what;
        bool update;
        const char* heldAt;  // null: at the worker's start
        Request request;
        int exitCode;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"uninstall, closed before its deletes", false, nullptr, Request::Close, 1602,
         L"asked to close: the work is taken back"},
        {"uninstall, closed by a Restart Manager before its deletes", false, nullptr, Request::RestartManager, 1602,
         L"asked to close: the work is taken back"},
        {"uninstall, a sign-out asked for and cancelled before its deletes", false, nullptr,
         Request::SignOutCancelled, 0, L"the session's end was asked for: the work goes on"},
        {"uninstall, closed once its deletes began", false, "SetFileInformationByHandle", Request::Close, 0,
         L"asked to close after the work could no longer be taken back: the work stands"},
        {"uninstall, closed by a Restart Manager once its deletes began", false, "SetFileInformationByHandle",
         Request::RestartManager, 0, L"asked to close after the work could no longer be taken back: the work stands"},
        {"update, closed once its commit began", true, "MoveFileExW", Request::Close, 0,
         L"asked to close after the work could no longer be taken back: the work stands"},
        {"update, a sign-out asked for and cancelled before its staging", true, nullptr, Request::SignOutCancelled,
         0, L"the session's end was asked for: the work goes on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        removeTree(root_ / "games");
        const std::string game = installInto(root_ / "games");
        if (c.update) shipUpdate({"Velmora.exe", "grd.pac"});
        DeleteFileA(logPath().c_str());

        faults::HeldWorkerRun run(c.update ? updateExe() : setupExe(),
                                  std::string(c.update ? "/S" : "/S /UNINSTALL") + logOption(), c.heldAt);
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the work never ran on a worker: " << utf8(logText(logPath()));
        HWND hidden = hiddenWindowOf(run.processId());
        ASSERT_NE(hidden, nullptr);
        if (c.request == Request::Close) {
            ASSERT_TRUE(PostMessageA(hidden, WM_CLOSE, 0, 0));
            EXPECT_TRUE(driver::waitUntil(
                [&] { return logText(logPath()).find(L"asked to close while working") != std::wstring::npos; },
                kBoundMs))
                << utf8(logText(logPath()));
        } else {
            const LPARAM reason = c.request == Request::RestartManager ? ENDSESSION_CLOSEAPP : 0;
            DWORD_PTR answer = 0;
            ASSERT_NE(SendMessageTimeoutA(hidden, WM_QUERYENDSESSION, 0, reason, SMTO_ABORTIFHUNG, kBoundMs, &answer),
                      0)
                << "the request was not answered while the work was held";
            EXPECT_EQ(answer, 1u) << "a program without a window held the session";
            // A cancelled sign-out ends with WM_ENDSESSION FALSE; a Restart Manager's close
            // with TRUE and ENDSESSION_CLOSEAPP, then WM_CLOSE. Neither answer waits for the work.
            const bool ends = c.request == Request::RestartManager;
            DWORD_PTR ignored = 0;
            ASSERT_NE(SendMessageTimeoutA(hidden, WM_ENDSESSION, ends, reason, SMTO_ABORTIFHUNG, kBoundMs, &ignored),
                      0)
                << "the end's answer waited for the held work";
            if (ends) {
                ASSERT_TRUE(PostMessageA(hidden, WM_CLOSE, 0, 0));
            }
        }
        run.release();
        EXPECT_EQ(run.waitForExit(kBoundMs), c.exitCode) << utf8(logText(logPath()));

        const std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, c.logged);
        EXPECT_LOGGED(log, L"exit code " + std::to_wstring(c.exitCode) + L":");
        const bool stands = c.exitCode == 0;
        EXPECT_EQ(log.find(stands ? L": the work is taken back" : L"the work stands"), std::wstring::npos) << utf8(log);
        if (c.update) {
            EXPECT_EQ(readFile(game + "\\grd.pac"), "update copy of grd.pac");
            EXPECT_EQ(readFile(game + "\\Velmora.exe"), "update copy of Velmora.exe");
            EXPECT_TRUE(faults::leftovers(game).empty());
        } else {
            EXPECT_EQ(mediumFilesIn(game), stands ? 0 : static_cast<int>(productMainNames().size()));
            EXPECT_EQ(keyExists(kRecordKey), !stands);
            EXPECT_EQ(exists(groupFolder()), !stands);
        }
    }
}

// The session ends anyway while a silent update works: Windows ends the process once the
// hidden window has answered WM_ENDSESSION, so that answer waits until the work stands at
// a safe point. The work is held before it has staged anything, and goes on only once the
// answer waits for it: an answer that comes while it is still held did not wait. Once the
// answer has come the process is ended, as Windows ends it, with the game wholly old and
// nothing beside it, with no later start.
TEST_F(SilentRuns, SessionEndWaitsForTheWorkToStandWhole) {
    clean();
    removeTree(root_ / "games");
    const std::string game = installInto(root_ / "games");
    shipUpdate({"Velmora.exe", "grd.pac"});
    DeleteFileA(logPath().c_str());

    const faults::HoldAt answerWaits = faults::sessionEndWait();
    faults::HeldWorkerRun run(updateExe(), "/S" + logOption(), faults::HoldAt{nullptr, 0, nullptr}, &answerWaits);
    ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << utf8(logText(logPath()));
    HWND hidden = hiddenWindowOf(run.processId());
    ASSERT_NE(hidden, nullptr);
    // The query stops nothing and lets the session end: a window no one sees cannot hold it.
    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutA(hidden, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, kBoundMs, &answer), 0);
    EXPECT_EQ(answer, 1u) << "a program without a window held the session";

    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, kBoundMs, &ignored), 0)
        << "the session's end was not answered once the work stood";
    EXPECT_FALSE(run.stillHeld()) << "the session's end was answered while the work was held";
    run.release();
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, run.processId());
    if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    run.waitForExit(kBoundMs);

    EXPECT_EQ(readFile(game + "\\grd.pac"), mediumBytes("grd.pac"));
    EXPECT_EQ(readFile(game + "\\Velmora.exe"), mediumBytes("Velmora.exe"));
    EXPECT_TRUE(faults::leftovers(game).empty());
    EXPECT_LOGGED(logText(logPath()), L"the session ends: the work stopped at a safe point");
}

// The session ends once a silent update's commit has begun, and the commit does not come to
// its end within the time the answer may take (held here at its first rename). The answer
// still comes, the log says the work was not at a safe point and never that it was done,
// and once Windows has ended the process the next start makes the game wholly new from
// its journal, with nothing of the update left beside it.
TEST_F(SilentRuns, SessionEndDuringTheCommitIsAnsweredAndTheNextStartRepairsItWhole) {
    clean();
    removeTree(root_ / "games");
    const std::string game = installInto(root_ / "games");
    shipUpdate({"Velmora.exe", "grd.pac"});
    DeleteFileA(logPath().c_str());

    // The first rename by handle: the journal stands, and no file is moved yet.
    const faults::HoldAt firstRename{"SetFileInformationByHandle", 0, nullptr, 1, FileRenameInfo};
    faults::HeldWorkerRun run(updateExe(), "/S" + logOption(), firstRename);
    ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << utf8(logText(logPath()));
    ASSERT_TRUE(exists(game + "\\update.~journal")) << "held before the commit";
    HWND hidden = hiddenWindowOf(run.processId());
    ASSERT_NE(hidden, nullptr);
    DWORD_PTR ignored = 0;
    EXPECT_NE(SendMessageTimeoutA(hidden, WM_ENDSESSION, TRUE, 0, SMTO_BLOCK, kBoundMs, &ignored), 0)
        << "the session's end was never answered";
    EXPECT_TRUE(run.stillHeld()) << "the commit went on: nothing held the answer";
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, run.processId());
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 1);
    CloseHandle(process);
    run.waitForExit(kBoundMs);
    const std::wstring ended = logText(logPath());
    EXPECT_LOGGED(ended, L"the session ends: the work had not reached a safe point");
    for (const wchar_t* claim : {L"exit code", L"アップデートが完了しました", L"the work stopped at a safe point"}) {
        EXPECT_EQ(ended.find(claim), std::wstring::npos) << "claimed: " << utf8(claim) << "\n" << utf8(ended);
    }
    EXPECT_TRUE(exists(game + "\\update.~journal")) << "the commit left no journal for the next start";
    EXPECT_TRUE(exists(game + "\\grd.pac.~new") || exists(game + "\\Velmora.exe.~new")) << "nothing left to commit";

    DeleteFileA(logPath().c_str());
    const int code = runToEnd(updateExe(), "/S" + logOption());
    EXPECT_EQ(code, 0) << utf8(logText(logPath()));
    EXPECT_LOGGED(logText(logPath()), L"repair: the cut-off update was finished");
    EXPECT_EQ(readFile(game + "\\grd.pac"), "update copy of grd.pac");
    EXPECT_EQ(readFile(game + "\\Velmora.exe"), "update copy of Velmora.exe");
    EXPECT_TRUE(faults::leftovers(game).empty());
    EXPECT_FALSE(exists(game + "\\update.~journal"));
}

}  // namespace

// A hard or symbolic link planted where the install or the uninstall writes or deletes:
// a link of the Start-menu group, a file kept aside or half copied, a listed file itself.
// The file it leads to keeps every byte, and through a symbolic link its attributes; a
// hard link shares them, and the uninstall leaves them too (the install may clear a
// read-only one to take the name). A name that only
// Wine's delete of it could clear fails the run rather than the file it leads to.
TEST_F(SilentRuns, LinksAtTheSetupsNamesLeaveWhatTheyLeadToAsItWas) {
    const std::string save = root_ / "save.dat";
    const std::string saved = patternBytes(1u << 20, 7);
    const std::string game = gameIn(root_ / "games");
    struct Case {
        bool inGroup;
        const char* name;
        bool hard;
        bool uninstall;
        int code;
    };
    const Case cases[] = {
        {true, "Velmora.lnk", true, false, 0},     {true, "README.lnk", false, false, 1603},
        {false, "grd.pac.~kept", true, false, 0},  {false, "grd.pac.~new", false, false, 1603},
        {false, "readme.txt", true, true, 0},      {false, "grd.pac.~kept", true, true, 0},
        {false, "readme.txt", false, true, 1603},  {true, "README.lnk", false, true, 0},
        {false, "grd.pac.~kept", false, true, 0},  {true, "Velmora.lnk", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hard ? "a hard link as " : "a symbolic link as ") + c.name +
                     (c.uninstall ? " at the uninstall" : " at the install"));
        ASSERT_TRUE(writeFile(save, saved));
        SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        if (c.uninstall) installInto(root_ / "games");
        const std::string folder = c.inGroup ? groupFolder() : game;
        for (const std::string& made : c.inGroup ? std::vector<std::string>{commonProgramsFolder() + "\\Zarvik", folder}
                                                 : std::vector<std::string>{root_ / "games", root_ / "games\\Zarvik", game}) {
            CreateDirectoryA(made.c_str(), nullptr);
        }
        const std::string link = folder + "\\" + c.name;
        DeleteFileA(link.c_str());
        if (c.hard) {
            ASSERT_TRUE(CreateHardLinkA(link.c_str(), save.c_str(), nullptr));
        } else if (!makeUnixSymbolicLink(link, save)) {
            ADD_FAILURE() << "no symbolic link could be made";
            continue;
        }
        const int code = runToEnd(setupExe(), c.uninstall ? "/S /UNINSTALL" + logOption()
                                                          : "/S /DIR=\"" + root_ / "games" + "\"" + logOption());
        EXPECT_TRUE(readFile(save) == saved) << "the file outside the game folder changed: " << readFile(save).size()
                                             << " bytes, exit code " << code << "\n" << utf8(logText(logPath()));
        // The uninstall deletes a name and leaves the file its other names keep as it was.
        if (!c.hard || c.uninstall) {
            EXPECT_EQ(GetFileAttributesA(save.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                      static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        }
        EXPECT_EQ(code, c.code) << utf8(logText(logPath()));
        // A run that failed left the record as it found it.
        EXPECT_EQ(keyExists(kRecordKey), c.uninstall == (c.code != 0));
        SetFileAttributesA(save.c_str(), FILE_ATTRIBUTE_NORMAL);
        removeUnixSymbolicLink(link);
        DeleteFileA(link.c_str());
        DeleteFileA(save.c_str());
        removeTree(root_ / "games");
        removeRecord();
        removeGroup();
    }
}

// A folder of the installation that is a link to a folder of the player's: the uninstall
// deletes nothing through it and removes no folder it leads to. One that leads to files
// keeps the record and the group, and names why.
TEST_F(SilentRuns, UninstallDeletesNothingThroughALinkedFolder) {
    const std::string outside = root_ / "videos";
    struct Case {
        const char* what;
        const char* linked;  // below the install folder; empty for the install folder itself
        bool playerFiles;
        int code;
    };
    const Case cases[] = {
        {"the movie folder, to the player's videos", "\\movie", true, 1603},
        {"the install folder, to the player's folder", "", true, 1603},
        {"the movie folder, to an empty folder", "\\movie", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = installInto(root_ / "games");
        ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
        if (c.playerFiles) {
            ASSERT_TRUE(writeFile(outside + "\\movie01.mpg", "the player's own movie"));
            ASSERT_TRUE(writeFile(outside + "\\readme.txt", "the player's own readme"));
        }
        const std::string link = game + c.linked;
        removeTree(link);
        ASSERT_TRUE(makeUnixSymbolicLink(link, outside));
        EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), c.code) << utf8(logText(logPath()));
        EXPECT_TRUE(exists(outside)) << "the folder a link led to was removed";
        if (c.playerFiles) {
            EXPECT_EQ(readFile(outside + "\\movie01.mpg"), "the player's own movie");
            EXPECT_EQ(readFile(outside + "\\readme.txt"), "the player's own readme");
            EXPECT_EQ(recordDir(), game);
            EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        } else {
            EXPECT_FALSE(keyExists(kRecordKey));
        }
        removeUnixSymbolicLink(link);
        removeTree(root_ / "games");
        removeTree(outside);
        removeRecord();
        removeGroup();
    }
}

namespace {

// The single-instance mutex stands while any copy of the programs runs, the clean-up copy
// of an uninstall by the installed setup included.
bool mutexStands() {
    const std::wstring name = L"Global\\" + fromShiftJis(productProfile.windowClassName);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// A clean-up copy ends by itself: the mutex it holds goes with it.
bool cleanupCopyEnds() { return driver::waitUntil([] { return !mutexStands(); }, kBoundMs); }

std::string programsGroup() { return groupFolder(); }

}  // namespace

// The entry's QuietUninstallString, run as a deployment tool runs it: the installed setup
// with /S /UNINSTALL, started by its path with no disc anywhere. The tool sees the
// outcome's code from the process it started; once its clean-up copy has ended nothing of
// the game is left, and that copy's own file waits for the next restart, moved out of the
// user's temporary folder first: a removal at the restart by a name there could be led
// elsewhere by a link the user puts in the clean-up folder's place. Its folder goes at once.
// Whatever keeps the uninstall from standing keeps everything, the installed setup and
// the temporary folder included.
TEST_F(SilentRuns, QuietUninstallStringRunByAToolTakesTheGameOffWhole) {
    const std::string game = installInto(root_ / "games");
    const std::string setup = installedSetup();
    ASSERT_TRUE(readFile(setup) == readFile(setupExe())) << "no copy of the setup";
    const std::string defaultLog = defaultLogOf(true);
    DeleteFileA(defaultLog.c_str());
    RestartLeftovers leftovers;
    const std::vector<std::wstring> pendingBefore = pendingRenames();
    EXPECT_EQ(runToEnd(setup, std::string("/S /UNINSTALL")), 0) << utf8(wholeLog(defaultLog));
    ASSERT_TRUE(cleanupCopyEnds());
    const std::wstring log = wholeLog(defaultLog);
    EXPECT_FALSE(exists(setup));
    EXPECT_FALSE(exists(game));
    EXPECT_FALSE(exists(root_ / "games\\Zarvik"));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(programsGroup()));
    EXPECT_EQ(leftovers.madeSince(), std::vector<std::wstring>{}) << utf8(log);
    // What the run asked the restart for: one removal, of a copy of this setup in the
    // system's temporary folder, and no name in the user's.
    std::vector<std::wstring> asked = pendingRenames();
    const size_t earlier = std::min(asked.size(), pendingBefore.size());
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(earlier));
    char windows[MAX_PATH];
    ASSERT_GT(GetSystemWindowsDirectoryA(windows, MAX_PATH), 0u);
    const std::wstring systemTemp = L"\\??\\" + wide(std::string(windows) + "\\Temp\\VelmoraSetup.");
    const std::wstring userTemp = L"\\??\\" + temporaryFolder();
    for (const std::wstring& entry : asked) {
        EXPECT_NE(_wcsnicmp(entry.c_str(), userTemp.c_str(), userTemp.size()), 0) << utf8(entry);
    }
    ASSERT_EQ(asked.size(), 2u) << utf8(log);
    EXPECT_EQ(_wcsnicmp(asked[0].c_str(), systemTemp.c_str(), systemTemp.size()), 0) << utf8(asked[0]);
    EXPECT_TRUE(asked[1].empty()) << "a rename, not a removal";
    if (!asked.empty()) EXPECT_TRUE(readFile(toShiftJis(asked[0].substr(4))) == readFile(setupExe()));
    EXPECT_LOGGED(log, L"clean-up copy made: ");
    EXPECT_LOGGED(log, L"removed " + wide(setup));
    EXPECT_LOGGED(log, L"to be removed at the next restart: ");
    // The uninstall's run, then the clean-up copy's, each ending with 0.
    const std::vector<size_t> starts = runStarts(log);
    ASSERT_EQ(starts.size(), 2u) << utf8(log);
    EXPECT_NE(log.find(L"exit code 0:", starts[0]), std::wstring::npos);
    EXPECT_LT(log.find(L"exit code 0:", starts[0]), starts[1]);
    EXPECT_LOGGED(log.substr(starts[1]), L"exit code 0:");
    DeleteFileA(defaultLog.c_str());
}

TEST_F(SilentRuns, QuietUninstallStringThatCannotStandKeepsEverything) {
    struct Case {
        const char* what;
        bool holdGameFile;
        bool noTemporaryFolder;
        int code;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"a game file held by the running game", true, false, 32, L"を削除できませんでした。"},
        {"a temporary folder that does not exist", false, true, 1603,
         L"failed: the clean-up copy of the setup could not be made ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = installInto(root_ / "games");
        const std::string setup = installedSetup();
        RestartLeftovers leftovers;
        const std::vector<std::wstring> pendingBefore = pendingRenames();
        FILE* held = c.holdGameFile ? _fsopen((game + "\\grd.pac").c_str(), "rb", _SH_DENYWR) : nullptr;
        wchar_t savedTmp[MAX_PATH] = {}, savedTemp[MAX_PATH] = {};
        GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
        GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
        if (c.noTemporaryFolder) {
            const std::wstring missing = wide(root_ / "no such folder");
            SetEnvironmentVariableW(L"TMP", missing.c_str());
            SetEnvironmentVariableW(L"TEMP", missing.c_str());
        }
        EXPECT_EQ(runToEnd(setup, "/S /UNINSTALL" + logOption()), c.code);
        SetEnvironmentVariableW(L"TMP", savedTmp);
        SetEnvironmentVariableW(L"TEMP", savedTemp);
        if (held) std::fclose(held);
        const std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, c.logged);
        EXPECT_LOGGED(log, L"exit code " + std::to_wstring(c.code) + L":");
        // No copy is left running or waiting: the mutex went with the program.
        EXPECT_FALSE(mutexStands());
        EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
        EXPECT_TRUE(readFile(setup) == readFile(setupExe())) << "the installed setup changed";
        EXPECT_EQ(recordDir(), game);
        EXPECT_TRUE(exists(programsGroup() + "\\アンインストール.lnk"));
        EXPECT_EQ(leftovers.madeSince(), std::vector<std::wstring>{});
        EXPECT_EQ(pendingRenames(), pendingBefore);
        // Once the way is clear, the same command takes the game off.
        EXPECT_EQ(runToEnd(setup, "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
        ASSERT_TRUE(cleanupCopyEnds());
        EXPECT_FALSE(exists(game));
        EXPECT_FALSE(keyExists(kRecordKey));
    }
}

namespace {

struct LinkTarget {
    std::wstring path, arguments, folder;
};

// A link as the shell reads it: through the shell-link object's wide form.
bool readLink(const std::string& file, LinkTarget& target) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
    bool read = false;
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(fromShiftJis(file).c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH] = {};
        read = SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH));
        target.path = text;
        text[0] = L'\0';
        read = read && SUCCEEDED(link->GetArguments(text, MAX_PATH));
        target.arguments = text;
        text[0] = L'\0';
        read = read && SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH));
        target.folder = text;
    }
    if (persist) persist->Release();
    if (link) link->Release();
    CoUninitialize();
    return read;
}

using ProcessCall = LONG(NTAPI*)(HANDLE);
ProcessCall ntdllCall(const char* name) {
    return reinterpret_cast<ProcessCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

}  // namespace

// The group's links into a folder the session's ANSI code page cannot name (ゲーム in a
// Western session) still lead to the game's files: a link keeps its target in that code
// page too, and a name kept as "???" leads nowhere. The working folder, a wide field,
// carries the folder's real name.
TEST_F(SilentRuns, LinksIntoAJapaneseFolderLeadToTheGameInThisSession) {
    const std::string game = installInto(root_ / "ゲーム");
    const struct {
        const char* link;
        const char* target;
    } links[] = {{"Velmora.lnk", "Velmora.exe"}, {"README.lnk", "readme.txt"}, {"アンインストール.lnk", "VelmoraSetup.exe"}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.link);
        LinkTarget target;
        ASSERT_TRUE(readLink(groupFolder() + "\\" + l.link, target));
        EXPECT_EQ(target.path.find(L'?'), std::wstring::npos) << utf8(target.path);
        wchar_t longForm[MAX_PATH] = {};
        const DWORD length = GetLongPathNameW(target.path.c_str(), longForm, MAX_PATH);
        EXPECT_TRUE(length > 0 && length < MAX_PATH) << "the link leads nowhere: " << utf8(target.path);
        // The uninstall link leads to the installed setup, in its own folder.
        const std::string folder = std::string(l.target) == "VelmoraSetup.exe" ? installedSetupFolder() : game;
        EXPECT_EQ(std::wstring(longForm), wide(folder + "\\" + l.target));
        EXPECT_EQ(target.folder, wide(folder));
    }
}

// A visible box of any process but this one with this caption: the program that Wine's
// list starts is that list's child, not this test's.
struct AnyBoxSearch {
    const wchar_t* caption;
    HWND found;
};
BOOL CALLBACK findAnyBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<AnyBoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (owner == GetCurrentProcessId() || !IsWindowVisible(window) || std::wcscmp(className, L"#32770") != 0 ||
        testing_support::windowText(window) != search->caption) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}
HWND waitForAnyBox(const wchar_t* caption) {
    AnyBoxSearch search = {caption, nullptr};
    driver::waitUntil([&] {
        EnumWindows(findAnyBox, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, kBoundMs);
    return search.found;
}

// Wine's own list of installed programs, asked to remove the game, runs the entry's
// UninstallString as Settings › Apps does: the setup's confirmation and boxes from the
// installed copy, then its clean-up copy takes the installed setup and the folders away.
TEST_F(SilentRuns, TheListsOwnRemoveTakesTheGameOffWhole) {
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(exists(installedSetup()));
    ASSERT_NE(installedProgramsList().find(L"Velmora|||Velmora"), std::wstring::npos);
    RestartLeftovers leftovers;
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    driver::UpdaterProcess list;
    ASSERT_TRUE(list.startWith(std::string(system) + "\\uninstaller.exe", L"--remove Velmora"));
    driver::Box seen;
    HWND question = waitForAnyBox(L"確認");
    ASSERT_NE(question, nullptr) << "the list started no uninstall";
    ASSERT_TRUE(list.answerBox(question, seen, IDYES));
    EXPECT_EQ(seen.text, L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？");
    HWND done = waitForAnyBox(L"終了");
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(list.answerBox(done, seen, IDOK));
    EXPECT_EQ(seen.text, L"アンインストールが完了しました。");
    EXPECT_EQ(list.waitForExit(kBoundMs), 0);
    ASSERT_TRUE(cleanupCopyEnds());
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_FALSE(exists(programsGroup()));
    EXPECT_FALSE(exists(game)) << "the installed setup or its folder stays";
    EXPECT_FALSE(exists(root_ / "games\\Zarvik"));
    const std::wstring after = installedProgramsList();
    EXPECT_NE(after, L"<not run>");
    EXPECT_EQ(after.find(L"Velmora|||Velmora"), std::wstring::npos) << utf8(after);
    EXPECT_EQ(leftovers.madeSince(), std::vector<std::wstring>{})
        << "the clean-up folder goes once its copy has moved out";
}

// The partial install leaves out the disc's uninst.exe; its アンインストール link starts the
// installed setup, which uninstalls with the setup's boxes and ends with the outcome's
// code. Its clean-up copy holds the programs' mutex from its first moment: a second copy
// started while it is held at its work counts as another copy running. Let go, it
// removes what the uninstall left, and ends.
TEST_F(SilentRuns, PartialInstallsUninstallLinkUninstallsThroughTheInstalledSetup) {
    ASSERT_EQ(runToEnd(setupExe(), "/S /TYPE=partial /DIR=\"" + root_ / "games" + "\"" + logOption()), 0)
        << utf8(logText(logPath()));
    const std::string game = gameIn(root_ / "games");
    ASSERT_FALSE(exists(game + "\\uninst.exe"));
    LinkTarget target;
    ASSERT_TRUE(readLink(programsGroup() + "\\アンインストール.lnk", target));
    EXPECT_EQ(target.path, wide(installedSetup()));
    EXPECT_EQ(target.arguments, L"/UNINSTALL");
    ASSERT_TRUE(exists(toShiftJis(target.path)));
    RestartLeftovers leftovers;

    // Answered no, the uninstall ends with 1602, and its clean-up copy goes with it unrun.
    {
        driver::UpdaterProcess declined;
        ASSERT_TRUE(declined.start(target.path, target.arguments, target.folder));
        HWND question = declined.waitForBox({L"確認"});
        ASSERT_NE(question, nullptr);
        driver::Box seen;
        ASSERT_TRUE(declined.answerBox(question, seen, IDNO));
        EXPECT_EQ(declined.waitForExit(kBoundMs), 1602);
        EXPECT_FALSE(mutexStands());
        EXPECT_EQ(leftovers.madeSince(), std::vector<std::wstring>{});
        EXPECT_EQ(recordDir(), game);
        EXPECT_TRUE(exists(programsGroup() + "\\アンインストール.lnk"));
        EXPECT_TRUE(readFile(installedSetup()) == readFile(setupExe())) << "the installed setup changed";
    }

    driver::UpdaterProcess uninstall;
    ASSERT_TRUE(uninstall.start(target.path, target.arguments, target.folder));
    driver::Box seen;
    HWND question = uninstall.waitForBox({L"確認"});
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(uninstall.answerBox(question, seen, IDYES));
    EXPECT_EQ(seen.text, L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？");
    HWND done = uninstall.waitForBox({L"終了"});
    ASSERT_NE(done, nullptr);
    // The clean-up copy stands, suspended, until the uninstall's end: it is held there.
    UniqueHandle cleanup(childOf(uninstall.id()));
    ASSERT_TRUE(cleanup) << "no clean-up copy started by the uninstall";
    ASSERT_EQ(ntdllCall("NtSuspendProcess")(cleanup.get()), 0);
    ASSERT_TRUE(uninstall.answerBox(done, seen, IDOK));
    EXPECT_EQ(seen.text, L"アンインストールが完了しました。");
    EXPECT_EQ(uninstall.waitForExit(kBoundMs), 0);
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(programsGroup()));
    EXPECT_TRUE(exists(installedSetup()));

    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 1618);
    EXPECT_LOGGED(logText(logPath()), L"another copy of the setup or the updater is running: nothing done");

    ASSERT_EQ(ntdllCall("NtResumeProcess")(cleanup.get()), 0);
    ASSERT_EQ(WaitForSingleObject(cleanup.get(), kBoundMs), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(cleanup.get(), &code);
    EXPECT_EQ(code, 0u) << utf8(logText(defaultLogOf(true)));
    EXPECT_FALSE(exists(game));
    EXPECT_FALSE(exists(root_ / "games\\Zarvik"));
    EXPECT_EQ(leftovers.madeSince(), std::vector<std::wstring>{});
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 1605);
}

// The uninstall started from the installed setup killed at its confirmation or at its last
// box, as a tool's timeout or the task manager ends it: its clean-up copy, made before the
// question, must not outlive it holding the programs' mutex, or every later run of the
// setup or the updater counts it as another copy. Killed before the uninstall, the game
// stays whole and the same command takes it off afterwards.
TEST_F(SilentRuns, UninstallKilledAtABoxLeavesNoCopyHoldingTheMutex) {
    struct Case {
        const char* what;
        bool uninstalled;
    };
    const Case cases[] = {
        {"killed at the confirmation", false},
        {"killed at the box that says the uninstall is done", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = installInto(root_ / "games");
        const std::string setup = installedSetup();
        RestartLeftovers leftovers;
        driver::UpdaterProcess uninstall;
        ASSERT_TRUE(uninstall.start(wide(setup), L"/UNINSTALL", wide(game)));
        driver::Box seen;
        HWND box = uninstall.waitForBox({L"確認"});
        ASSERT_NE(box, nullptr);
        if (c.uninstalled) {
            ASSERT_TRUE(uninstall.answerBox(box, seen, IDYES));
            ASSERT_NE(uninstall.waitForBox({L"終了"}), nullptr);
        }
        ASSERT_TRUE(uninstall.kill());
        EXPECT_TRUE(cleanupCopyEnds()) << "a clean-up copy still holds the mutex";
        // The killed uninstall's clean-up folder, with the copy it never let go.
        const std::vector<std::wstring> killedFolders = leftovers.madeSince();
        ASSERT_EQ(killedFolders.size(), 1u);
        EXPECT_TRUE(exists(toShiftJis(killedFolders[0] + L"\\VelmoraSetup.exe")));
        EXPECT_EQ(keyExists(kRecordKey), !c.uninstalled);
        if (!c.uninstalled) {
            EXPECT_EQ(mediumFilesIn(game), static_cast<int>(productMainNames().size()));
            EXPECT_TRUE(readFile(setup) == readFile(setupExe())) << "the installed setup changed";
            EXPECT_EQ(runToEnd(setup, "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
            ASSERT_TRUE(cleanupCopyEnds());
            EXPECT_FALSE(exists(game));
        } else {
            // Killed once the record went, the installed setup is all that is left: its
            // own next uninstall removes it through a clean-up copy, as an uninstall would.
            EXPECT_TRUE(exists(setup));
            EXPECT_EQ(runToEnd(setup, "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
            ASSERT_TRUE(cleanupCopyEnds());
            EXPECT_FALSE(exists(setup)) << utf8(logText(logPath()));
            EXPECT_FALSE(exists(game));
        }
        // Settled by the next run, whatever it does.
        EXPECT_FALSE(exists(toShiftJis(killedFolders[0]))) << utf8(logText(logPath()));
        EXPECT_FALSE(keyExists(kRecordKey));
        if (c.uninstalled) removeTree(root_ / "games");
    }
}

// A signed update as a deployment tool runs it, with a key pair of the test's own put in
// place of the build's in a copy of the updater: applied, run again with nothing written,
// refused with one byte changed (the file named) and refused as a downgrade with 1638.
TEST_F(SilentRuns, ASignedUpdateIsAppliedOnceAndRefusedWithAByteChanged) {
    uint8_t publicKey[kPublicKeySize];
    uint8_t privateKey[kPrivateKeySize];
    ASSERT_TRUE(makeSigningKeys(publicKey, privateKey));
    {
        HANDLE resources = BeginUpdateResourceW(wide(updateExe()).c_str(), FALSE);
        ASSERT_TRUE(resources != nullptr);
        ASSERT_TRUE(UpdateResourceW(resources, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(IDR_UPDATE_KEY),
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), publicKey, sizeof publicKey));
        ASSERT_TRUE(EndUpdateResourceW(resources, FALSE));
    }
    const std::string game = installInto(root_ / "games");
    const std::vector<std::string> shipped = {"Velmora.exe", "grd.pac", "movie/movie01.mpg"};
    auto sign = [&]() {
        UpdateManifest manifest;
        std::strcpy(manifest.product, "Velmora");
        for (const std::string& name : shipped) {
            ManifestFile file = {};
            std::strcpy(file.name, name.c_str());
            std::wstring path = wide(updateFolder() + "\\Velmora\\" + name);
            ASSERT_TRUE(sha256OfFile(path.c_str(), file.sha256, &file.size)) << name;
            manifest.files.push_back(file);
        }
        const std::string body = manifestBody(manifest);
        uint8_t digest[kSha256Size];
        uint8_t signature[kSignatureSize];
        ASSERT_TRUE(sha256Of(body.data(), body.size(), digest));
        ASSERT_TRUE(signDigest(privateKey, sizeof privateKey, digest, signature));
        ASSERT_TRUE(writeFile(updateFolder() + "\\" + kManifestName, signedManifest(body, signature)));
    };
    shipUpdate({"Velmora.exe", "grd.pac", "movie\\movie01.mpg"});
    ASSERT_TRUE(writeFile(updateFolder() + "\\Velmora\\Thumbs.db", "Explorer's"));
    sign();

    ASSERT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    std::wstring log = logText(logPath());
    EXPECT_LOGGED(log, L"the update's manifest is signed by the maker: Velmora (no version), 3 files");
    EXPECT_LOGGED(log, L"replaced " + wide(game) + L"\\grd.pac (");
    for (const char* name : {"Velmora.exe", "grd.pac", "movie\\movie01.mpg"}) {
        EXPECT_EQ(readFile(game + "\\" + name), "update copy of " + std::string(name)) << name;
    }
    EXPECT_FALSE(exists(game + "\\Thumbs.db"));
    EXPECT_LOGGED(log, L"not in the update's manifest, passed over: Thumbs.db");

    // Again: every file is current, nothing is written, and the log says so.
    ASSERT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    log = logText(logPath());
    EXPECT_LOGGED(log, L"already current, not rewritten: " + wide(game) + L"\\grd.pac");
    EXPECT_LOGGED(log, L"already current, not rewritten: " + wide(game) + L"\\Velmora.exe");
    EXPECT_EQ(log.find(L"replaced "), std::wstring::npos) << utf8(log);
    EXPECT_LOGGED(log, L"アップデートが完了しました。 -> OK");

    // One byte of grd.pac changed after signing, over an installation with the disc's file.
    ASSERT_TRUE(writeFile(game + "\\grd.pac", mediumBytes("grd.pac")));
    std::string bytes = readFile(updateFolder() + "\\Velmora\\grd.pac");
    bytes[3] ^= 0x20;
    ASSERT_TRUE(writeFile(updateFolder() + "\\Velmora\\grd.pac", bytes));
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1603) << utf8(logText(logPath()));
    log = logText(logPath());
    EXPECT_LOGGED(log, L"更新のファイル grd.pac の内容が、一覧と合いません。");
    EXPECT_LOGGED(log, L"exit code 1603:");
    EXPECT_EQ(readFile(game + "\\grd.pac"), mediumBytes("grd.pac"));
    EXPECT_FALSE(exists(game + "\\grd.pac.~new"));

    // An older game program, without a manifest: refused, both versions named.
    ASSERT_TRUE(DeleteFileA((updateFolder() + "\\" + kManifestName).c_str()));
    ASSERT_TRUE(writeFile(game + "\\Velmora.exe", readFile(exeFolder() + "\\versioned-game\\1.0.1.1\\Velmora.exe")));
    ASSERT_TRUE(writeFile(updateFolder() + "\\Velmora\\Velmora.exe",
                          readFile(exeFolder() + "\\versioned-game\\1.0.0.0\\Velmora.exe")));
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 1638) << utf8(logText(logPath()));
    log = logText(logPath());
    EXPECT_LOGGED(log, L"この更新の Velmora.exe（1.0.0.0）は、インストールされている Velmora.exe（1.0.1.1）より古い版です。");
    EXPECT_LOGGED(log, L"exit code 1638:");
    EXPECT_EQ(readFile(game + "\\grd.pac"), mediumBytes("grd.pac"));
}

namespace {

// The stand-in game, started as a player starts a program, running until it is closed.
class RunningGame {
public:
    ~RunningGame() { close(); }
    // Runs exe (with library loaded first, when one is named) and waits for its window:
    // from then on its image and the library are in use.
    bool start(const std::string& exe, const std::string& library) {
        if (!program_.start(exe, library.empty() ? L"" : L"\"" + wide(library) + L"\"")) return false;
        const DWORD id = program_.id();
        return driver::waitUntil([&] { return visibleWindowOf(id) || program_.ended(); }, kBoundMs) &&
               !program_.ended();
    }
    DWORD id() const { return program_.id(); }
    // Closes its window as a player does; true once it has ended.
    bool close() {
        if (closed_) return true;
        closed_ = true;
        EnumWindows(postClose, static_cast<LPARAM>(program_.id()));
        return program_.waitForExit() == 0;
    }

private:
    static BOOL CALLBACK postClose(HWND window, LPARAM id) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == static_cast<DWORD>(id)) PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
    }
    CommandRun program_;
    bool closed_ = false;
};

}  // namespace

// A running program keeps its image and libraries held by no handle that a sharing check
// sees. While one runs from the install folder (the game), or has loaded a library of it
// (a program elsewhere using the game's codec), the update and the uninstall change
// nothing, end with 32 and log the program with its id; once it has ended, they go on.
// The quiet uninstall is the installed setup's own, which runs from the same folder.
TEST_F(SilentRuns, AProgramUsingTheGamesFilesKeepsTheUpdateAndTheUninstallWhole) {
    struct Case {
        const char* what;
        bool library;  // the program runs elsewhere and has loaded vorbis.dll of the folder
        bool update;
    };
    const Case cases[] = {
        {"the game runs: the update", false, true},
        {"the game runs: the quiet uninstall", false, false},
        {"a library of the game is loaded: the update", true, true},
        {"a library of the game is loaded: the quiet uninstall", true, false},
    };
    const std::string game = installInto(root_ / "games");
    const std::string elsewhere = root_ / "elsewhere";
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(),
                          (elsewhere + "\\Player.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_library.dll").c_str(),
                          (game + "\\vorbis.dll").c_str(), FALSE));
    shipUpdate({"Velmora.exe", "vorbis.dll", "grd.pac"});
    const std::map<std::string, std::string> before = contentsOf(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningGame running;
        ASSERT_TRUE(c.library ? running.start(elsewhere + "\\Player.exe", game + "\\vorbis.dll")
                              : running.start(game + "\\Velmora.exe", ""));
        const std::string used = c.library ? "vorbis.dll" : "Velmora.exe";
        EXPECT_EQ(c.update ? runToEnd(updateExe(), "/S" + logOption())
                           : runToEnd(installedSetup(), "/S /UNINSTALL" + logOption()),
                  32);
        const std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, wide(game) + L"\\" + wide(used) + L" is in use: process " + std::to_wstring(running.id()) +
                               L" runs ");
        // The box as the log answers it: the file, then the program by its image's name and id.
        const std::wstring program = std::wstring(L" 使用中のプログラム: ") + (c.library ? L"Player.exe" : L"Velmora.exe") +
                                     L"（プロセス ID " + std::to_wstring(running.id()) + L"） -> OK";
        EXPECT_LOGGED(log, wide(used) + (c.update ? L" を更新できませんでした。 ゲームを終了してから、もう一度アップデートを行ってください。"
                                                  : L" を削除できませんでした。 ゲームを終了してから、もう一度アンインストールを行ってください。") +
                               program);
        EXPECT_LOGGED(log, L"exit code 32:");
        EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
        EXPECT_EQ(recordDir(), game);
        EXPECT_EQ(entryValue(L"InstallLocation"), wide(game));
        EXPECT_TRUE(running.close());
        EXPECT_TRUE(cleanupCopyEnds());
    }
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_EQ(readFile(game + "\\grd.pac"), "update copy of grd.pac");
    EXPECT_EQ(runToEnd(installedSetup(), "/S /UNINSTALL" + logOption()), 0) << utf8(logText(logPath()));
    ASSERT_TRUE(cleanupCopyEnds());
    EXPECT_FALSE(exists(game));
    EXPECT_FALSE(keyExists(kRecordKey));
}

// The look for a running program goes on beside the update's reading of its folders:
// whatever else the update would have ended in, a game running from the folder has the
// first word, as when the look came first, and nothing of the game changes.
TEST_F(SilentRuns, AGameRunningHasTheFirstWordWhateverElseTheUpdateMeets) {
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    const std::string shipped = updateFolder() + "\\Velmora";
    struct Case {
        const char* what;
        void (*prepare)(const std::string& shipped);
    };
    const Case cases[] = {
        {"the update folder ships none of the game's files", [](const std::string& shipped) {
             CreateDirectoryA(shipped.c_str(), nullptr);
         }},
        {"a shipped file has a second name", [](const std::string& shipped) {
             writeFile(shipped + "\\grd.pac", "update copy of grd.pac");
             CreateHardLinkA((shipped + "\\grd-second-name.bin").c_str(), (shipped + "\\grd.pac").c_str(), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(shipped);
        c.prepare(shipped);
        const std::map<std::string, std::string> before = contentsOf(game);
        RunningGame running;
        ASSERT_TRUE(running.start(game + "\\Velmora.exe", ""));
        EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 32) << utf8(logText(logPath()));
        EXPECT_LOGGED(logText(logPath()), wide(game) + L"\\Velmora.exe is in use: process " +
                                              std::to_wstring(running.id()) + L" runs ");
        EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
        EXPECT_TRUE(running.close());
        // Without the game, the same folder ends in what it meets.
        EXPECT_NE(runToEnd(updateExe(), "/S" + logOption()), 32) << utf8(logText(logPath()));
    }
    removeTree(shipped);
}

// A program that ran before the update began, elsewhere, and loads a library of the game
// only once the update is under way (a player's program that takes the game's codec when
// it first plays a sound): the look right before the commit finds it, whenever it came
// after the first look went through that program. This test's own process is that
// program. The update ends with 32, logs it, and no file of the game changes.
TEST_F(SilentRuns, ALibraryOfTheGameLoadedDuringTheUpdateByAProgramThatRanBeforeStopsTheCommit) {
    struct Case {
        const char* what;
        faults::HoldAt at;
    };
    const Case cases[] = {
        {"loaded while the files are staged", faults::stagingBegins(L"\\grd.pac.~new")},
        {"loaded right before the commit", faults::lookForDeleteDenied(L"\\grd.pac", 0, 2).at},
    };
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_library.dll").c_str(),
                          (game + "\\vorbis.dll").c_str(), FALSE));
    shipUpdate({"Velmora.exe", "vorbis.dll", "grd.pac"});
    const std::map<std::string, std::string> before = contentsOf(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(logPath().c_str());
        faults::HeldWorkerRun run(updateExe(), "/S" + logOption(), c.at);
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the update never came to its point\n" << run.events();
        HMODULE library = LoadLibraryA((game + "\\vorbis.dll").c_str());
        ASSERT_NE(library, nullptr);
        run.release();
        const int exitCode = run.waitForExit(kBoundMs);
        FreeLibrary(library);
        const std::wstring log = logText(logPath());
        EXPECT_EQ(exitCode, 32) << utf8(log) << run.events();
        EXPECT_LOGGED(log, wide(game) + L"\\vorbis.dll is in use: process " + std::to_wstring(GetCurrentProcessId()) +
                               L" runs ");
        EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
        EXPECT_TRUE(faults::leftovers(game).empty());
        EXPECT_TRUE(cleanupCopyEnds());
    }
    // With the library let go, the same update goes in.
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_EQ(readFile(game + "\\vorbis.dll"), "update copy of vorbis.dll");
}

// The game started at each point of an update that found it not running: while the first
// look goes through the processes (held after it took their list), as the files are
// staged, as the last one is written through, and right before the commit. The update
// ends with 32 and names the game; no file of the game changes and nothing is left beside
// it.
TEST_F(SilentRuns, TheGameStartedAtAnyPointOfTheUpdateStopsItBeforeTheCommit) {
    struct Case {
        const char* what;
        faults::HoldAt at;
        bool lookHeld;  // the copies go on beside the held look, as far as the commit's wait for it
    };
    const Case cases[] = {
        {"while the first look goes through the processes", {"OpenProcess", 0, nullptr, -1, 0, 1, true}, true},
        {"as the files are staged", faults::stagingBegins(L"\\grd.pac.~new"), false},
        {"as the last file is written through", {"FlushFileBuffers", 0, nullptr, -1, 0, 2, true}, false},
        {"right before the commit", faults::lookForDeleteDenied(L"\\grd.pac", 0, 2).at, false},
    };
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    shipUpdate({"Velmora.exe", "grd.pac"});
    const std::map<std::string, std::string> before = contentsOf(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(logPath().c_str());
        faults::HeldWorkerRun run(updateExe(), "/S" + logOption(), c.at);
        ASSERT_TRUE(run.waitUntilHeld(kBoundMs)) << "the update never came to its point\n" << run.events();
        if (c.lookHeld) {
            EXPECT_TRUE(driver::waitUntil([&] { return faults::leftovers(game).size() == 2; }, kBoundMs))
                << "the files were not staged beside the look";
        }
        RunningGame running;
        ASSERT_TRUE(running.start(game + "\\Velmora.exe", ""));
        run.release();
        const int exitCode = run.waitForExit(kBoundMs);
        const std::wstring log = logText(logPath());
        EXPECT_EQ(exitCode, 32) << utf8(log) << run.events();
        EXPECT_LOGGED(log, wide(game) + L"\\Velmora.exe is in use: process " + std::to_wstring(running.id()) +
                               L" runs ");
        EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
        EXPECT_TRUE(faults::leftovers(game).empty());
        EXPECT_TRUE(running.close());
        EXPECT_TRUE(cleanupCopyEnds());
    }
}

// Every file under a folder with its bytes, attributes and times, by name.
std::map<std::string, std::string> stateOf(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const std::string& name : faults::allFiles(folder)) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA((folder + "\\" + name).c_str(), GetFileExInfoStandard, &data);
        char stamp[96];
        std::snprintf(stamp, sizeof stamp, "%lx %lx%08lx %lx%08lx ", data.dwFileAttributes,
                      data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime,
                      data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
        state[name] = stamp + readFile(folder + "\\" + name);
    }
    return state;
}

// Each way an update ends early, met while the game runs from the folder: the game has
// the word (32, the game named), and no file of the game, nor its attributes or times,
// changes; with the game closed the same folder ends in what it meets.
TEST_F(SilentRuns, EveryEarlyEndOfTheUpdateWhileTheGameRunsLeavesTheGameAsItWas) {
    uint8_t publicKey[kPublicKeySize];
    uint8_t privateKey[kPrivateKeySize];
    ASSERT_TRUE(makeSigningKeys(publicKey, privateKey));
    const std::string signedUpdater = root_ / "update\\VelmoraUpdateSigned.exe";
    ASSERT_TRUE(CopyFileA(updateExe().c_str(), signedUpdater.c_str(), FALSE));
    {
        HANDLE resources = BeginUpdateResourceW(wide(signedUpdater).c_str(), FALSE);
        ASSERT_TRUE(resources != nullptr);
        ASSERT_TRUE(UpdateResourceW(resources, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(IDR_UPDATE_KEY),
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), publicKey, sizeof publicKey));
        ASSERT_TRUE(EndUpdateResourceW(resources, FALSE));
    }
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    const std::string shipped = updateFolder() + "\\Velmora";
    const std::string manifest = updateFolder() + "\\" + kManifestName;
    auto sign = [&](const std::vector<std::string>& names) {
        UpdateManifest listed;
        std::strcpy(listed.product, "Velmora");
        for (const std::string& name : names) {
            ManifestFile file = {};
            std::strcpy(file.name, name.c_str());
            if (!sha256OfFile(wide(shipped + "\\" + name).c_str(), file.sha256, &file.size)) return false;
            listed.files.push_back(file);
        }
        const std::string body = manifestBody(listed);
        uint8_t digest[kSha256Size];
        uint8_t signature[kSignatureSize];
        return sha256Of(body.data(), body.size(), digest) &&
               signDigest(privateKey, sizeof privateKey, digest, signature) &&
               writeFile(manifest, signedManifest(body, signature));
    };
    UniqueHandle held;  // a file kept open as another program keeps it
    struct Case {
        const char* what;
        bool signedRun;
        // Makes the folders so; false when it could not.
        std::function<bool()> prepare;
        int alone;  // the exit code without the game
    };
    const Case cases[] = {
        {"no update folder", false, [&] { return true; }, 1603},
        {"a moved-aside file the repair removes", false,
         [&] { return CreateDirectoryA(shipped.c_str(), nullptr) &&
                      writeFile(shipped + "\\grd.pac", "update copy of grd.pac") &&
                      writeFile(game + "\\grd.pac.~old", "an earlier grd.pac"); },
         0},
        {"a manifest that is no manifest", false,
         [&] { return CreateDirectoryA(shipped.c_str(), nullptr) &&
                      writeFile(shipped + "\\grd.pac", "update copy of grd.pac") &&
                      writeFile(manifest, "not a manifest"); },
         1603},
        {"every shipped file already current, its times set apart", true,
         [&] {
             if (!CreateDirectoryA(shipped.c_str(), nullptr) ||
                 !writeFile(shipped + "\\grd.pac", "update copy of grd.pac") || !sign({"grd.pac"}) ||
                 !writeFile(game + "\\grd.pac", "update copy of grd.pac")) {
                 return false;
             }
             FILETIME t = fileTimeOf(2025, 3, 1, 9, 0);
             return SetFileAttributesA((game + "\\grd.pac").c_str(), FILE_ATTRIBUTE_READONLY) &&
                    setFileTimes(game + "\\grd.pac", t, t, t);
         },
         0},
        {"a file held open by another program", false,
         [&] {
             held.reset(CreateFileA((game + "\\grd.pac").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
             return held && CreateDirectoryA(shipped.c_str(), nullptr) &&
                    writeFile(shipped + "\\grd.pac", "update copy of grd.pac");
         },
         32},
        // Last: the link stays until the end.
        {"the update folder a link", false,
         [&] { return CreateDirectoryA((root_ / "elsewhere").c_str(), nullptr) &&
                      writeFile(root_ / "elsewhere\\grd.pac", "update copy of grd.pac") &&
                      makeUnixSymbolicLink(shipped, root_ / "elsewhere"); },
         1603},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(shipped);
        DeleteFileA(manifest.c_str());
        ASSERT_TRUE(c.prepare());
        const std::string updater = c.signedRun ? signedUpdater : updateExe();
        const std::map<std::string, std::string> before = stateOf(game);
        {
            RunningGame running;
            ASSERT_TRUE(running.start(game + "\\Velmora.exe", ""));
            EXPECT_EQ(runToEnd(updater, "/S" + logOption()), 32) << utf8(logText(logPath()));
            EXPECT_LOGGED(logText(logPath()), wide(game) + L"\\Velmora.exe is in use: process " +
                                                  std::to_wstring(running.id()) + L" runs ");
            EXPECT_TRUE(stateOf(game) == before) << "a file of the game, its attributes or times changed";
            EXPECT_TRUE(running.close());
        }
        EXPECT_EQ(runToEnd(updater, "/S" + logOption()), c.alone) << utf8(logText(logPath()));
        held.reset();
        DeleteFileA((game + "\\grd.pac.~old").c_str());
        SetFileAttributesA((game + "\\grd.pac").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    RemoveDirectoryA(shipped.c_str());
    DeleteFileA(shipped.c_str());
    removeTree(root_ / "elsewhere");
    DeleteFileA(manifest.c_str());
}

// "<size> <time> " of the file at path, as the update's journal writes it.
std::string journalStamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "?";
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const uint64_t written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime;
    return std::to_string(size) + " " + std::to_string(written) + " ";
}

// An update cut off in its commit, then the game started: the repair every start makes
// would move the running game's program aside. While the game runs, the repair waits
// with the rest: the update and the uninstall end with 32 and every file, the journal
// too, stays as it was; once the game has ended, the cut-off update is finished.
TEST_F(SilentRuns, TheRepairOfACutOffUpdateWaitsWhileTheGameRuns) {
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    ASSERT_TRUE(writeFile(game + "\\Velmora.exe.~new", "the staged Velmora.exe"));
    ASSERT_TRUE(writeFile(game + "\\update.~journal", "commit\r\nR " + journalStamp(game + "\\Velmora.exe.~new") +
                                                          journalStamp(game + "\\Velmora.exe") + "Velmora.exe\r\n"));
    shipUpdate({"Velmora.exe", "grd.pac"});
    const std::map<std::string, std::string> before = contentsOf(game);
    for (bool update : {true, false}) {
        SCOPED_TRACE(update ? "the update" : "the quiet uninstall");
        RunningGame running;
        ASSERT_TRUE(running.start(game + "\\Velmora.exe", ""));
        EXPECT_EQ(update ? runToEnd(updateExe(), "/S" + logOption())
                         : runToEnd(installedSetup(), "/S /UNINSTALL" + logOption()),
                  32)
            << utf8(logText(logPath()));
        EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
        EXPECT_TRUE(running.close());
        EXPECT_TRUE(cleanupCopyEnds());
    }
    EXPECT_EQ(runToEnd(updateExe(), "/S" + logOption()), 0) << utf8(logText(logPath()));
    EXPECT_FALSE(exists(game + "\\update.~journal"));
    EXPECT_FALSE(exists(game + "\\Velmora.exe.~old"));
    EXPECT_EQ(readFile(game + "\\grd.pac"), "update copy of grd.pac");
}

// The path with one of its folders, the first that has a short form of its own, given by
// that short form and the rest by their long names ("C:\\velmora-tests\\GAMES~1\\Zarvik\\…"), or
// empty when none has one.
std::string withOneShortFolder(const std::string& path) {
    for (size_t end = path.find('\\', 3); end != std::string::npos; end = path.find('\\', end + 1)) {
        const std::string head = path.substr(0, end);
        char shortHead[MAX_PATH] = {};
        const DWORD length = GetShortPathNameA(head.c_str(), shortHead, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return "";
        const std::string shortName = std::string(shortHead).substr(std::string(shortHead).rfind('\\'));
        const std::string longName = head.substr(head.rfind('\\'));
        if (shortName == longName) continue;
        return head.substr(0, head.rfind('\\')) + shortName + path.substr(end);
    }
    return "";
}

// The game started by a path the folder forms do not spell whole: one folder by its
// short name and the rest long, or the name in other letters' case. It is the same
// program in the same folder: the update and the uninstall change nothing and end with 32.
TEST_F(SilentRuns, TheGameStartedByAnotherSpellingOfItsFolderIsFound) {
    const std::string game = installInto(root_ / "a folder with a long name");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    shipUpdate({"Velmora.exe", "grd.pac"});
    const std::map<std::string, std::string> before = contentsOf(game);
    const std::string mixed = withOneShortFolder(game + "\\Velmora.exe");
    ASSERT_FALSE(mixed.empty()) << "no folder of " << game << " has a short form";
    std::string upper = game + "\\VELMORA.EXE";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& started : {mixed, upper}) {
        for (bool update : {true, false}) {
            SCOPED_TRACE(started + (update ? ": the update" : ": the quiet uninstall"));
            RunningGame running;
            ASSERT_TRUE(running.start(started, ""));
            EXPECT_EQ(update ? runToEnd(updateExe(), "/S" + logOption())
                             : runToEnd(installedSetup(), "/S /UNINSTALL" + logOption()),
                      32)
                << utf8(logText(logPath()));
            EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
            EXPECT_EQ(recordDir(), game);
            EXPECT_TRUE(running.close());
            EXPECT_TRUE(cleanupCopyEnds());
        }
    }
}

// The same with the dialogs: the update's and the disc setup's アンインストール tell the
// player which file the running game keeps and to end the game; nothing changes.
TEST_F(SilentRuns, TheDialogsTellThePlayerToEndTheRunningGameAndChangeNothing) {
    const std::string game = installInto(root_ / "games");
    ASSERT_TRUE(CopyFileA((exeFolder() + "\\velmora_stand_in_game.exe").c_str(), (game + "\\Velmora.exe").c_str(),
                          FALSE));
    shipUpdate({"Velmora.exe", "grd.pac"});
    const std::map<std::string, std::string> before = contentsOf(game);
    RunningGame running;
    ASSERT_TRUE(running.start(game + "\\Velmora.exe", ""));
    const std::wstring program = L"\n使用中のプログラム: Velmora.exe（プロセス ID " + std::to_wstring(running.id()) + L"）";

    const faults::UpdateEnd updated = faults::runUpdate(updateExe());
    EXPECT_EQ(updated.text, faults::notUpdated("Velmora.exe") + program);
    EXPECT_EQ(updated.exitCode, 0);
    EXPECT_TRUE(contentsOf(game) == before) << "the update changed a file of the game";

    driver::UpdaterProcess setup;
    ASSERT_TRUE(setup.start(setupExe()));
    HWND dialog = setup.waitForDialog(L"Velmora Updata");
    ASSERT_NE(dialog, nullptr);
    setup.press(dialog, 1014);
    driver::Box seen;
    HWND question = setup.waitForBox({L"確認"});
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(setup.answerBox(question, seen, IDYES));
    HWND told = setup.waitForBox({L"確認", L"終了"});
    ASSERT_NE(told, nullptr);
    ASSERT_TRUE(setup.answerBox(told, seen, IDOK));
    EXPECT_EQ(seen.text, L"Velmora.exe を削除できませんでした。\nゲームを終了してから、もう一度アンインストールを行ってください。" +
                             program);
    setup.press(dialog, IDCANCEL);
    EXPECT_EQ(setup.waitForExit(), 0);
    EXPECT_TRUE(contentsOf(game) == before) << "the uninstall changed a file of the game";
    EXPECT_EQ(recordDir(), game);
    EXPECT_TRUE(exists(programsGroup() + "\\アンインストール.lnk"));
    EXPECT_TRUE(running.close());
}

// Holders the held-file look must see: the installed setup held open while the uninstall
// runs from the disc, and a holder that grants every sharing, the delete's included. Both
// end with 32 and leave every file, the record and the group.
TEST_F(SilentRuns, HoldersOfEveryKindKeepTheUninstallWhole) {
    struct Case {
        const char* what;
        const char* held;
        DWORD sharing;
    };
    const Case cases[] = {
        {"the installed setup held, the uninstall from the disc", "VelmoraSetup.exe", FILE_SHARE_READ},
        {"a holder that grants delete sharing", "grd.pac", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    const std::string game = installInto(root_ / "games");
    const std::map<std::string, std::string> before = contentsOf(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const std::string heldPath =
                std::string(c.held) == "VelmoraSetup.exe" ? installedSetup() : game + "\\" + c.held;
            UniqueHandle held(CreateFileA(heldPath.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held);
            EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 32);
        }
        const std::wstring log = logText(logPath());
        EXPECT_LOGGED(log, wide(c.held) + L" を削除できませんでした。");
        EXPECT_LOGGED(log, L"exit code 32:");
        EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
        EXPECT_EQ(recordDir(), game);
        EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    }
}

// The maker's folder above the install folder made a link to another folder: the
// uninstall would delete through it. It changes nothing, keeps the record and says so.
TEST_F(SilentRuns, AMakersFolderThatIsALinkKeepsEverything) {
    const std::string base = root_ / "games";
    const std::string game = installInto(base);
    const std::string moved = root_ / "elsewhere";
    ASSERT_TRUE(MoveFileA((base + "\\Zarvik").c_str(), moved.c_str()));
    ASSERT_TRUE(makeUnixSymbolicLink(base + "\\Zarvik", moved));
    const std::map<std::string, std::string> before = contentsOf(moved);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(runToEnd(setupExe(), "/S /UNINSTALL" + logOption()), 1603);
    EXPECT_LOGGED(logText(logPath()), L"インストール先のフォルダが見つかりませんでした。");
    EXPECT_TRUE(contentsOf(moved) == before) << "a file behind the link changed or went";
    EXPECT_EQ(recordDir(), game);
    EXPECT_EQ(entryValue(L"InstallLocation"), wide(game));
    EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
    removeUnixSymbolicLink(base + "\\Zarvik");
}

// The system refusing the right to a listed file for half a second (a file another
// program is deleting, or a scanner's open that takes the right away) is waited for as
// a sharing violation is, about two seconds, at the update's first look, at its look
// right before the commit and at the uninstall's look: the work then ends whole. A
// refusal that never ends leaves everything as it was: the update ends refused (1603,
// the file and the error in the log), the uninstall as held (32). The half second is
// what is tested, against the two seconds of the retries.
TEST_F(SilentRuns, AnAccessDenialForAMomentIsWaitedForAndOneThatLastsChangesNothing) {
    struct Case {
        const char* what;
        bool update;
        int count;  // the look that is refused first
        int forMs;  // negative: for good
        int exitCode;
    };
    const Case cases[] = {
        {"update, refused for half a second at the first look", true, 1, 500, 0},
        {"update, refused for half a second right before the commit", true, 2, 500, 0},
        {"update, refused for good at the first look", true, 1, -1, 1603},
        {"update, refused for good right before the commit", true, 2, -1, 1603},
        {"uninstall, refused for half a second at its look", false, 1, 500, 0},
        {"uninstall, refused for good at its look", false, 1, -1, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        removeTree(root_ / "games");
        const std::string game = installInto(root_ / "games");
        if (c.update) shipUpdate({"Velmora.exe", "grd.pac"});
        const std::map<std::string, std::string> before = contentsOf(game);
        DeleteFileA(logPath().c_str());

        faults::HeldWorkerRun run(c.update ? updateExe() : setupExe(),
                                  std::string(c.update ? "/S" : "/S /UNINSTALL") + logOption(),
                                  faults::lookForDeleteDenied(L"\\grd.pac", c.forMs, c.count));
        const int exitCode = run.waitForExit(kBoundMs);
        const std::wstring log = logText(logPath());
        EXPECT_EQ(exitCode, c.exitCode) << utf8(log) << run.events();
        // Refused more than once: the program looked again while it was refused.
        EXPECT_GE(run.refusedCalls(), 2) << utf8(log);
        EXPECT_LOGGED(log, L"exit code " + std::to_wstring(c.exitCode) + L":");
        if (c.update) {
            const bool updated = c.exitCode == 0;
            for (const char* name : {"Velmora.exe", "grd.pac"}) {
                EXPECT_EQ(readFile(game + "\\" + name), updated ? "update copy of " + std::string(name)
                                                                : before.at(name))
                    << name;
            }
            if (!updated) {
                EXPECT_LOGGED(log, L"grd.pac を更新できませんでした。");
                EXPECT_LOGGED(log, L"\\grd.pac could not be moved: this program has no right to replace it: error 5:");
                EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed";
            }
            EXPECT_TRUE(faults::leftovers(game).empty());
        } else if (c.exitCode == 0) {
            EXPECT_FALSE(exists(game));
            EXPECT_FALSE(keyExists(kRecordKey));
            EXPECT_FALSE(exists(groupFolder()));
        } else {
            EXPECT_LOGGED(log, L"grd.pac を削除できませんでした。");
            EXPECT_TRUE(contentsOf(game) == before) << "a file of the game changed or went";
            EXPECT_EQ(recordDir(), game);
            EXPECT_TRUE(exists(groupFolder() + "\\Velmora.lnk"));
        }
    }
}
