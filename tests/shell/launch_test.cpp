// Launching through the real shell: a recorder program stands in for the game and for
// the program associated with .txt files, and tells what it was started with.
#include <gtest/gtest.h>

#include <direct.h>

#include <cstring>
#include <string>

#include "engine/setup_engine.h"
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
        std::strcpy(engine_.installDir, installDir().c_str());
        std::strcpy(engine_.sourceDir, sourceDir().c_str());
        const char* names[] = {"Velmora.exe", nullptr};
        engine_.mainFiles = SetupEngine::copyList(nullptr, names);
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
    EXPECT_TRUE(engine_.launchProduct());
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
    EXPECT_TRUE(engine_.launchProduct());  // no Velmora.exe there
    char cwd[MAX_PATH];
    EXPECT_EQ(std::string(_getcwd(cwd, sizeof cwd)), savedCwd_);
    EXPECT_TRUE(engine_.runProgram((folder_ / "nothing.xyz").c_str(), ""));
}

TEST_F(Launch, ReadmeComesFromTheInstallFolderOnceInstalledElseFromTheSource) {
    associateTextFilesWithRecorder();
    for (int installed : {1, 0}) {
        DeleteFileA(record_.c_str());
        std::string folder = installed ? installDir() : sourceDir();
        writeFile(folder + "\\readme.txt", "readme");
        engine_.installed = installed;
        EXPECT_TRUE(engine_.openReadme());
        std::string record = waitForRecord();
        EXPECT_NE(record.find(folder + "\\readme.txt"), std::string::npos) << installed << ": " << record;
        EXPECT_EQ(openedBy(record), "explorer.exe") << installed << ": not started by the desktop's shell";
        DeleteFileA((folder + "\\readme.txt").c_str());
    }
}

}  // namespace
