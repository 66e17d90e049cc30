// End to end: each program started from a folder that also holds look-alikes of the
// system libraries it loads, as a download folder may, with Wine told to prefer a library
// found beside the program (what Windows' search order does for a library off its known
// list). Driven until each of those libraries has been loaded (the setup through its
// dialog, the folder picker, a whole install and its readme; the updater through its
// dialog and Update), neither program may have loaded a look-alike.
//
// The look-alikes are built in tests/CMakeLists.txt under the names that either program
// loads once it runs; the names Wine takes from places no program can choose are left
// out there, with the reason.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/unique_handle.h"
#include "gui/driver.h"
#include "support/open_record.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::Box;
using driver::UpdaterProcess;

const wchar_t* const kCaption = L"Velmora Updata";
const wchar_t* const kSelectionCaption = L"インストールする項目の選択";
// What the setup finds beside itself to install; the main list's other names are not
// on this medium.
const char* const kMedium[] = {"Velmora.exe", "grd.pac", "vic.pac", "mus.pac", "readme.txt", "uninst.exe"};

// Paths here are ASCII, but a CP932 trail byte may look like an upper-case letter:
// only the system's lowering knows the difference.
std::string lowered(std::string text) {
    if (!text.empty()) CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// Whether Wine's overrides for this process, which the programs it starts inherit, put
// a library found beside a program first for the name ("name=n,b"). Wine reads them from
// the Unix environment only (cmake/wine-run adds these); a change made from inside
// Wine would be overwritten in the started program.
bool nativeFirst(const std::string& name) {
    char overrides[4096];
    DWORD length = GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
    if (length == 0 || length >= sizeof overrides) return false;
    std::string all = lowered(overrides);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(start, end - start);
        start = end + 1;
        size_t equals = entry.find('=');
        if (equals == std::string::npos || entry.compare(equals + 1, 1, "n") != 0) continue;
        std::string names = "," + entry.substr(0, equals) + ",";
        if (names.find("," + name + ",") != std::string::npos) return true;
    }
    return false;
}

struct SnapshotTraits {
    using T = HANDLE;
    static T none() { return INVALID_HANDLE_VALUE; }
    static bool valid(T h) { return h != INVALID_HANDLE_VALUE; }
    static void close(T h) { CloseHandle(h); }
};

// The paths of the modules mapped into the process, lowered; false when they cannot be
// listed.
bool modulePaths(DWORD processId, std::vector<std::string>& paths) {
    Unique<SnapshotTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot) return false;
    MODULEENTRY32 module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32First(snapshot.get(), &module); more; more = Module32Next(snapshot.get(), &module)) {
        paths.push_back(lowered(module.szExePath));
    }
    return true;
}

std::string systemFolder() {
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, sizeof folder);
    return lowered(folder);
}

class PlantedLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        CreateDirectoryA(download().c_str(), nullptr);
        plantLookAlikes();
    }
    void TearDown() override {
        clean();
        setOpenRecord("");
        if (textClassSaved_) {
            RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.txt", REG_SZ, savedTextClass_.c_str(),
                         static_cast<DWORD>(savedTextClass_.size()));
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Classes\\velmora.plantedtext");
        }
    }
    // Text files open in the recorder, which writes the record when it runs.
    void openTextFilesInRecorder(const std::string& record) {
        char value[MAX_PATH] = {};
        LONG size = sizeof value;
        if (RegQueryValueA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.txt", value, &size) == ERROR_SUCCESS) {
            savedTextClass_ = value;
        }
        textClassSaved_ = true;
        const std::string command = "\"" + exeFolder() + "\\velmora_open_recorder.exe\" \"%1\"";
        RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Classes\\.txt", REG_SZ, "velmora.plantedtext", 19);
        RegSetValueA(HKEY_LOCAL_MACHINE, "Software\\Classes\\velmora.plantedtext\\shell\\open\\command", REG_SZ,
                     command.c_str(), static_cast<DWORD>(command.size()));
        setOpenRecord(record);
    }
    static void clean() {
        removeRecord();
        removeTree("c:\\Program Files\\Zarvik");
        char programs[MAX_PATH] = {};
        if (SHGetSpecialFolderPathA(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE)) {
            removeTree(std::string(programs) + "\\Zarvik");
        }
    }

    // Every look-alike the build made, copied beside where the programs will stand.
    void plantLookAlikes() {
        const std::string from = exeFolder() + "\\..\\look-alikes";
        WIN32_FIND_DATAA found;
        UniqueFind search(FindFirstFileA((from + "\\*").c_str(), &found));
        ASSERT_TRUE(search) << "no look-alikes in " << from;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            ASSERT_TRUE(CopyFileA((from + "\\" + found.cFileName).c_str(), (download() + "\\" + found.cFileName).c_str(), FALSE));
            planted_.push_back(lowered(found.cFileName));
            // Without it the program would take the system's library whatever it did.
            ASSERT_TRUE(nativeFirst(overrideName(planted_.back())))
                << "Wine is not told to prefer " << found.cFileName << " beside a program: run through ctest";
        } while (FindNextFileA(search.get(), &found));
        for (const char* needed : {"comctl32.dll", "shell32.dll", "winmm.dll", "oleaut32.dll"}) {
            ASSERT_NE(std::find(planted_.begin(), planted_.end(), needed), planted_.end()) << needed << " is not planted";
        }
    }
    // Wine's overrides name a library without ".dll", any other kind with its extension.
    static std::string overrideName(const std::string& file) {
        const size_t dll = file.size() - 4;
        return file.size() > 4 && file.compare(dll, 4, ".dll") == 0 ? file.substr(0, dll) : file;
    }
    std::string download() const { return root_ / "download"; }
    std::string program(const char* name) const {
        std::string path = download() + "\\" + name;
        EXPECT_TRUE(CopyFileA((exeFolder() + "\\" + name).c_str(), path.c_str(), FALSE));
        return path;
    }

    // Every look-alike that was loaded, by its mark, and every module still mapped from
    // the program's folder other than the program.
    void expectNoneLoaded(UpdaterProcess& process, const std::string& exe, const char* when) {
        for (const std::string& name : planted_) {
            EXPECT_FALSE(exists(download() + "\\" + name + ".loaded")) << "the look-alike " << name << " ran " << when;
        }
        // A program that has ended leaves only its marks to look at.
        if (process.ended()) return;
        std::vector<std::string> modules;
        ASSERT_TRUE(modulePaths(process.id(), modules)) << "the modules of the program could not be listed";
        const std::string folder = lowered(download() + "\\");
        for (const std::string& module : modules) {
            if (module.compare(0, folder.size(), folder) == 0 && module != lowered(exe)) {
                ADD_FAILURE() << module << " is mapped " << when;
            }
        }
    }
    // The drive reached each of these libraries: the program has it mapped, from the
    // system folder.
    static void expectLoadedFromSystem(UpdaterProcess& process, std::initializer_list<const char*> names) {
        std::vector<std::string> modules;
        ASSERT_TRUE(modulePaths(process.id(), modules)) << "the modules of the program could not be listed";
        for (const char* name : names) {
            const std::string wanted = systemFolder() + "\\" + name;
            EXPECT_NE(std::find(modules.begin(), modules.end(), wanted), modules.end()) << name << " was never loaded";
        }
    }
    void answer(UpdaterProcess& process, const wchar_t* caption, int button) {
        HWND box = process.waitForBox({L"確認", L"終了"}, 60000);
        ASSERT_NE(box, nullptr) << "no box came";
        Box seen;
        ASSERT_TRUE(process.answerBox(box, seen, button));
        EXPECT_EQ(seen.caption, caption) << utf8(seen.text);
    }

    TempFolder root_{"planted"};
    std::vector<std::string> planted_;
    std::string savedTextClass_;
    bool textClassSaved_ = false;
};

TEST_F(PlantedLibraries, TheSetupLoadsNoneThroughItsDialogThePickerAndAnInstall) {
    const std::string exe = program("VelmoraSetup.exe");
    CreateDirectoryA((download() + "\\Velmora").c_str(), nullptr);
    for (const char* name : kMedium) ASSERT_TRUE(writeFile(download() + "\\Velmora\\" + name, name));
    UpdaterProcess process;
    ASSERT_TRUE(process.start(exe));
    HWND dialog = process.waitForDialog(kCaption);
    expectNoneLoaded(process, exe, "by the time the dialog is open");
    ASSERT_NE(dialog, nullptr) << "the setup dialog did not open";

    process.press(dialog, 1003);
    HWND picker = process.waitForPicker();
    ASSERT_NE(picker, nullptr) << "the folder picker did not open";
    PostMessageW(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(driver::waitUntil([&] { return !IsWindow(picker); }));
    expectNoneLoaded(process, exe, "after the folder picker");

    process.press(dialog, 1000);
    HWND selection = process.waitForDialog(kSelectionCaption, 10000);
    ASSERT_NE(selection, nullptr) << "the item selection did not open";
    process.press(selection, 1012);
    answer(process, L"確認", IDYES);
    answer(process, L"終了", IDOK);
    EXPECT_TRUE(exists("c:\\Program Files\\Zarvik\\Velmora\\grd.pac")) << "the install did not copy";
    expectNoneLoaded(process, exe, "after an install");
    expectLoadedFromSystem(process, {"comctl32.dll", "shell32.dll", "winmm.dll"});

    // The readme goes through the desktop's shell, over COM's automation.
    const std::string record = root_ / "opened.txt";
    openTextFilesInRecorder(record);
    process.press(dialog, 1006);
    ASSERT_TRUE(driver::waitUntil([&] { return exists(record); }, 15000)) << "the readme did not open";
    expectNoneLoaded(process, exe, "after the readme");
    expectLoadedFromSystem(process, {"oleaut32.dll"});

    process.press(dialog, IDCANCEL);
    EXPECT_EQ(process.waitForExit(), 0);
}

TEST_F(PlantedLibraries, TheUpdaterLoadsNoneThroughItsDialogAndAnUpdate) {
    const std::string exe = program("VelmoraUpdate.exe");
    // An installed game and an update that ships its program: the update's progress bar
    // brings comctl32 in.
    const std::string game = "c:\\Program Files\\Zarvik\\Velmora";
    ASSERT_TRUE(CreateDirectoryA("c:\\Program Files\\Zarvik", nullptr) && CreateDirectoryA(game.c_str(), nullptr));
    ASSERT_TRUE(writeFile(game + "\\Velmora.exe", "old"));
    CreateDirectoryA((download() + "\\Velmora").c_str(), nullptr);
    ASSERT_TRUE(writeFile(download() + "\\Velmora\\Velmora.exe", "new"));
    const DWORD type = 1;
    seedRecord({game.c_str(), "d:\\Velmora", &type});

    UpdaterProcess process;
    ASSERT_TRUE(process.start(exe));
    HWND dialog = process.waitForDialog(kCaption);
    expectNoneLoaded(process, exe, "by the time the dialog is open");
    ASSERT_NE(dialog, nullptr) << "the update dialog did not open";
    process.press(dialog, 1008);
    HWND box = process.waitForBox({L"終了", L"確認"}, 60000);
    ASSERT_NE(box, nullptr) << "the update never ended";
    expectNoneLoaded(process, exe, "after the update");
    expectLoadedFromSystem(process, {"comctl32.dll"});
    Box seen;
    ASSERT_TRUE(process.answerBox(box, seen));
    EXPECT_EQ(seen.text, L"アップデートが完了しました。");
    EXPECT_EQ(readFile(game + "\\Velmora.exe"), "new");
    EXPECT_EQ(process.waitForExit(), 0);
}

// The help's box is the first window of a run with /?: it too comes after the search
// is restricted.
TEST_F(PlantedLibraries, NeitherHelpBoxLoadsAny) {
    for (const char* name : {"VelmoraSetup.exe", "VelmoraUpdate.exe"}) {
        SCOPED_TRACE(name);
        const std::string exe = program(name);
        UpdaterProcess process;
        ASSERT_TRUE(process.startWith(exe, L"/?"));
        HWND box = process.waitForBox({fromShiftJis(name) + L" のヘルプ"});
        ASSERT_NE(box, nullptr) << "the help box did not open";
        expectNoneLoaded(process, exe, "while the help box is open");
        Box seen;
        ASSERT_TRUE(process.answerBox(box, seen));
        EXPECT_EQ(process.waitForExit(), 0);
        expectNoneLoaded(process, exe, "after the help box");
    }
}

}  // namespace
