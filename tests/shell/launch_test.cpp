// Launching through the real shell: a recorder program stands in for the game and for
// the program associated with .txt files, and tells what it was started with.
#include <gtest/gtest.h>

#include <direct.h>

#include <cstring>
#include <string>

#include <windows.h>
#include <tlhelp32.h>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "shell/launch.h"
#include "support/open_record.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

std::string recorder() { return exeFolder() + "\\velmora_open_recorder.exe"; }

// File associations live in HKLM\Software\Classes here: Wine's HKEY_CLASSES_ROOT does
// not take per-user classes into account.
std::string getDefault(const std::string& subkey) {
    char value[MAX_PATH] = {};
    LONG size = sizeof value;
    if (RegQueryValueA(HKEY_LOCAL_MACHINE, subkey.c_str(), value, &size) != ERROR_SUCCESS) return "";
    return value;
}

void setDefault(const std::string& subkey, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[MAX_PATH];
        _getcwd(cwd, sizeof cwd);
        savedCwd_ = cwd;
        record_ = folder_ / "opened.txt";
        setOpenRecord(record_);
        CreateDirectoryA(installDir().c_str(), nullptr);
        CreateDirectoryA(sourceDir().c_str(), nullptr);
        std::strcpy(engine_.installation.installDir, installDir().c_str());
        std::strcpy(engine_.installation.sourceDir, sourceDir().c_str());
        const char* names[] = {"Velmora.exe", nullptr};
        engine_.installation.mainFiles = Installation::copyList(nullptr, names);
    }
    void TearDown() override {
        setOpenRecord("");
        _chdir(savedCwd_.c_str());
        if (!savedTextClass_.empty()) setDefault("Software\\Classes\\.txt", savedTextClass_);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Classes\\velmora.testtext");
    }
    std::string installDir() const { return folder_ / "installed"; }
    std::string sourceDir() const { return folder_ / "source"; }
    // The recorder's lines: its current folder, its command line and who started it.
    // A record is never empty once whole, yet one has been seen to read empty just as it
    // appeared, while the recorder was still putting it in place: the wait goes on then.
    std::string waitForRecord() {
        std::string record;
        for (int waited = 0; waited < 15000 && (record = readFile(record_)).empty(); waited += 50) Sleep(50);
        return record;
    }
    void associateTextFilesWithRecorder() {
        savedTextClass_ = getDefault("Software\\Classes\\.txt");
        setDefault("Software\\Classes\\.txt", "velmora.testtext");
        setDefault("Software\\Classes\\velmora.testtext\\shell\\open\\command", "\"" + recorder() + "\" \"%1\"");
    }

    TempFolder folder_{"launch"};
    std::string record_;
    std::string savedCwd_;
    std::string savedTextClass_;
    SetupEngine engine_;
};

TEST_F(Launch, ProductStartsInItsInstallFolder) {
    ASSERT_TRUE(CopyFileA(recorder().c_str(), (installDir() + "\\Velmora.exe").c_str(), FALSE));
    EXPECT_TRUE(launchProduct(engine_));
    std::string record = waitForRecord();
    EXPECT_EQ(record.substr(0, record.find('\n')), installDir());
    EXPECT_NE(record.find("Velmora.exe"), std::string::npos) << record;
    EXPECT_EQ(openedBy(record), "explorer.exe") << "not started by the desktop's shell";
    // The shell is handed the folder: this process never enters it (Windows enters no
    // folder deeper than 258 characters, and the one entered is held).
    char cwd[MAX_PATH];
    EXPECT_EQ(std::string(_getcwd(cwd, sizeof cwd)), savedCwd_);
}

TEST_F(Launch, FailedLaunchStillReportsTrueAndLeavesTheCurrentFolderAsItWas) {
    EXPECT_TRUE(launchProduct(engine_));  // no Velmora.exe there
    char cwd[MAX_PATH];
    EXPECT_EQ(std::string(_getcwd(cwd, sizeof cwd)), savedCwd_);
    EXPECT_TRUE(runProgram(engine_, (folder_ / "nothing.xyz").c_str(), ""));
}

TEST_F(Launch, ReadmeComesFromTheInstallFolderOnceInstalledElseFromTheSource) {
    associateTextFilesWithRecorder();
    for (int installed : {1, 0}) {
        DeleteFileA(record_.c_str());
        std::string folder = installed ? installDir() : sourceDir();
        writeFile(folder + "\\readme.txt", "readme");
        engine_.installation.installed = installed;
        EXPECT_TRUE(openReadme(engine_));
        std::string record = waitForRecord();
        EXPECT_NE(record.find(folder + "\\readme.txt"), std::string::npos) << installed << ": " << record;
        EXPECT_EQ(openedBy(record), "explorer.exe") << installed << ": not started by the desktop's shell";
        DeleteFileA((folder + "\\readme.txt").c_str());
    }
}

bool noDesktopShell(const wchar_t*, const wchar_t*, const wchar_t*) { return false; }

class WithoutDesktopShell {
public:
    WithoutDesktopShell() { openThroughDesktopShell = noDesktopShell; }
    ~WithoutDesktopShell() { openThroughDesktopShell = saved_; }

private:
    DesktopShellOpen saved_ = openThroughDesktopShell;
};

// A process this one started that still runs, by its program's name.
bool childRuns(const wchar_t* name) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); snapshot && more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, name) == 0) return true;
    }
    return false;
}

// Where no desktop shell answers (an administrator's password typed at a standard user's
// desktop), whatever this elevated program started would have its rights: nothing is
// started, and the player is told where to start it. A start from here would be done by
// the time the call returns: the process runs still, or has left its record.
TEST_F(Launch, WithoutADesktopShellNothingStartsAndThePlayerIsToldWhere) {
    associateTextFilesWithRecorder();
    ASSERT_TRUE(CopyFileA(recorder().c_str(), (installDir() + "\\Velmora.exe").c_str(), FALSE));
    writeFile(installDir() + "\\readme.txt", "readme");
    engine_.installation.installed = 1;
    std::strcpy(engine_.installation.makerFolder, "Zarvik");
    std::strcpy(engine_.installation.productTitle, "Velmora");
    struct Case {
        const char* what;
        bool game;
        const wchar_t* told;
    };
    const Case cases[] = {
        {"the game", true, L"スタートメニューの「Zarvik」→「Velmora」から起動してください。"},
        {"the readme", false, L"エクスプローラーで次のファイルを開いてください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(record_.c_str());
        WithoutDesktopShell none;
        MessageBoxAnswerer answerer({L"確認"});
        const bool started = c.game ? launchProduct(engine_) : openReadme(engine_);
        const bool ran = childRuns(c.game ? L"Velmora.exe" : L"velmora_open_recorder.exe") || exists(record_);
        EXPECT_TRUE(answerer.wait()) << utf8(answerer.unexpected());
        EXPECT_NE(answerer.text().find(c.told), std::wstring::npos) << utf8(answerer.text());
        if (!c.game) EXPECT_NE(answerer.text().find(fromShiftJis(installDir() + "\\readme.txt")), std::wstring::npos);
        EXPECT_FALSE(ran) << "started with this program's rights";
        if (c.game) {
            EXPECT_FALSE(started) << "the dialog would end as if the game had started";
        }
        if (ran) waitForRecord();
    }
}

}  // namespace
