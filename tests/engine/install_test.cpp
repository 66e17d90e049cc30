// The install on real folders, drives, registry and Start menu, with its message boxes
// answered as a player would.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>


#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/file_copier.h"
#include "engine/folders.h"
#include "engine/run_log.h"
#include "engine/protected_files.h"
#include "engine/setup_engine.h"
#include "support/box_script.h"
#include "support/install_fixture.h"
#include "support/installed_programs.h"
#include "support/refused_value_write.h"
#include "support/stand_in_dialog.h"
#include "support/cleanup_copies.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const wchar_t* const kDone = L"インストールが完了しました。";

std::wstring folderQuestion(const std::wstring& folder, const std::wstring& source) {
    return folder + L"\nフォルダを作成します。\nコピー元: " + source + L"\nよろしいですか？";
}
std::wstring folderFailed(const std::wstring& folder) { return folder + L" フォルダを作成できませんでした。"; }

std::wstring wide(const std::string& text) {
    wchar_t out[1024] = {};
    MultiByteToWideChar(932, 0, text.c_str(), -1, out, 1024);
    return out;
}

// The links (files, not folders) in a folder.
std::set<std::string> linksIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    UniqueFind search(FindFirstFileA((folder + "\\*.lnk").c_str(), &found));
    if (!search) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(found.cFileName);
    } while (FindNextFileA(search.get(), &found));
    return names;
}

std::string recordText(const char* name) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!readRawValue(name, type, data)) return "<missing>";
    return std::string(reinterpret_cast<const char*>(data.data()));
}

// The running program's bytes: what the install keeps in the install folder as its setup.
std::string runningProgramBytes() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? readFile(path) : "";
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        removeEntry();
        removeGroup();
        setUpAsProduct(engine_);
        fillMedium(medium_.path());
        std::strcpy(engine_.installation.sourceDir, medium_.path().c_str());
        engine_.install.state.requiredMegabytes = 1;
        useBase(base_.path() + "\\");
    }
    void TearDown() override {
        // The install leaves the process inside the folders it tested.
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeEntry();
        removeGroup();
    }
    void useBase(const std::string& base) { std::strcpy(engine_.installation.installBase, base.c_str()); }
    std::string installDir() const { return base_.path() + "\\Zarvik\\Velmora"; }
    // Runs the install with the boxes answered in this order; checks that no other came.
    bool installAnswering(std::vector<ExpectedBox> boxes, std::vector<std::wstring>* texts = nullptr) {
        BoxScript script(boxes);
        bool result = engine_.install.run();
        std::string seen;
        for (const std::wstring& text : script.texts()) seen += " [" + utf8(text) + "]";
        EXPECT_TRUE(script.asExpected()) << "unexpected or missing message boxes; seen:" << seen;
        if (texts) *texts = script.texts();
        return result;
    }
    void expectNothingListedIn(const std::string& folder) {
        for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(folder + "\\" + name)) << name;
    }

    TempFolder medium_{"medium"};
    TempFolder base_{"base"};
    SetupEngine engine_;
};

// What each folder of the installed setup is made with, in the security descriptor language.
std::vector<std::pair<std::string, std::wstring>> foldersMade;
BOOL WINAPI recordingFolderMaker(LPCWSTR folder, LPSECURITY_ATTRIBUTES attributes) {
    std::wstring given = L"(none)";
    wchar_t* text = nullptr;
    if (attributes && attributes->lpSecurityDescriptor &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr)) {
        given = text;
        LocalFree(text);
    }
    foldersMade.push_back({toShiftJis(folder), given});
    return CreateDirectoryW(folder, attributes);
}

// The entry and the Start menu start the installed setup with administrators' rights,
// and the game's folder is as its base lets users change it: the setup goes into a
// folder of its own, made so that only the system and administrators may change it.
// The system under the tests keeps no access list, so the test reads what the folders
// are made with.
TEST_F(Install, TheInstalledSetupGoesIntoAFolderOnlyAdministratorsMayChange) {
    DeleteFileA(installedSetup().c_str());
    RemoveDirectoryA(installedSetupFolder().c_str());
    const std::string maker = installedSetupFolder().substr(0, installedSetupFolder().rfind('\\'));
    RemoveDirectoryA(maker.c_str());
    ASSERT_FALSE(exists(maker)) << "the common folder holds something of Zarvik's";
    foldersMade.clear();
    ProtectedFolderMaker saved = makeProtectedFolder;
    makeProtectedFolder = recordingFolderMaker;
    StandInDialog dialog;
    const bool installed = installAnswering({{L"確認", IDYES}, {L"終了", IDOK}});
    makeProtectedFolder = saved;
    ASSERT_TRUE(installed);
    const std::vector<std::pair<std::string, std::wstring>> expected = {
        {maker, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
        {installedSetupFolder(), L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}};
    EXPECT_EQ(foldersMade, expected);
    EXPECT_TRUE(readFile(installedSetup()) == runningProgramBytes());
    EXPECT_FALSE(exists(installDir() + "\\VelmoraSetup.exe"));
}

TEST_F(Install, PutsTheSelectedFilesTheRecordAndTheGroupInPlace) {
    engine_.install.state.selection[2] = 0;  // "vic.pac" left out
    engine_.setInstallRange(2, 0, 9999);
    StandInDialog dialog;
    std::vector<std::wstring> texts;
    ASSERT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], folderQuestion(wide(installDir()), wide(engine_.installation.sourceDir)));
    EXPECT_EQ(texts[1], kDone);

    // The base lost its trailing backslash; the folders were made on the way down.
    EXPECT_EQ(std::string(engine_.installation.installBase), base_.path());
    EXPECT_EQ(std::string(engine_.installation.installDir), installDir());
    for (const std::string& name : productMainNames()) {
        if (name == "vic.pac") {
            EXPECT_FALSE(exists(installDir() + "\\vic.pac"));
        } else {
            EXPECT_EQ(readFile(installDir() + "\\" + name), mediumBytes(name)) << name;
        }
    }
    EXPECT_EQ(readFile(installDir() + "\\movie\\movie20.mpg"), mediumBytes("movie/movie20.mpg"));
    // The setup stays with the game, under its own name.
    const std::string program = runningProgramBytes();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(readFile(installedSetup()) == program) << "no copy of the running program";
    EXPECT_FALSE(exists(installDir() + "\\VelmoraSetup.exe")) << "the setup the entry names is in the game's folder";

    EXPECT_EQ(recordText("Dir"), installDir());
    EXPECT_EQ(recordText("CD"), medium_.path());
    DWORD type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(readRawValue("InstType", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, (std::vector<uint8_t>{2, 0, 0, 0}));
    for (const char* link : {"Velmora.lnk", "README.lnk", "アンインストール.lnk"}) {
        EXPECT_TRUE(exists(groupFolder() + "\\" + link)) << link;
    }
    EXPECT_EQ(engine_.installation.installed, 1);
    EXPECT_EQ(dialog.statusBytes(0), "");
    EXPECT_EQ(dialog.barPosition(), 1000);
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    const int count = text.empty() ? 0
                                   : MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                         &out[0], static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(count));
    return out;
}

// The game's program with a version resource, as the tests' build makes it.
std::string versionedGame(const char* version) { return exeFolder() + "\\versioned-game\\" + version + "\\Velmora.exe"; }

uint32_t word32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The versioned game whose resource directory says its version resource is `claimed`
// bytes long, far more than the file holds; empty when the built game is not as expected.
std::string gameClaimingVersionBytes(uint32_t claimed) {
    std::string bytes = readFile(versionedGame("1.0.0.0"));
    const wchar_t key[] = L"VS_VERSION_INFO";
    const size_t found = bytes.find(std::string(reinterpret_cast<const char*>(key), sizeof key - sizeof key[0]));
    if (found == std::string::npos || found < 6) return "";
    const size_t block = found - 6;  // wLength, wValueLength, wType before the key
    const size_t header = word32(bytes, 0x3c);
    const size_t sections = header + 24 + (word32(bytes, header + 20) & 0xFFFF);
    for (size_t i = 0, count = word32(bytes, header + 4) >> 16; i < count; ++i) {
        const size_t at = sections + 40 * i;
        const uint32_t address = word32(bytes, at + 12), rawSize = word32(bytes, at + 16), raw = word32(bytes, at + 20);
        if (block < raw || block >= raw + rawSize) continue;
        const uint32_t rva = static_cast<uint32_t>(block - raw + address);
        // The data entry: the block's address, then its size.
        for (size_t entry = raw; entry + 8 <= raw + rawSize; entry += 4) {
            if (word32(bytes, entry) != rva || word32(bytes, entry + 4) != (word32(bytes, block) & 0xFFFF)) continue;
            std::memcpy(&bytes[entry + 4], &claimed, 4);
            return bytes;
        }
    }
    return "";
}

// The versioned game with the fixed part's signature changed: no version resource of
// the system's kind; empty when the built game is not as expected.
std::string gameWithWrongFixedSignature() {
    std::string bytes = readFile(versionedGame("1.0.0.0"));
    const uint32_t signature = VS_FFI_SIGNATURE;
    const size_t found = bytes.find(std::string(reinterpret_cast<const char*>(&signature), 4));
    if (found == std::string::npos) return "";
    bytes[found] ^= 0x01;
    return bytes;
}

// The KiB of the main list's files in the folder, rounded up, each once.
std::wstring kilobytesOfMainFiles(const std::string& folder) {
    uint64_t bytes = 0;
    for (const std::string& name : productMainNames()) bytes += readFile(folder + "\\" + name).size();
    bytes += readFile(installedSetup()).size();
    return L"dword:" + std::to_wstring((bytes + 1023) / 1024);
}

// The entry in the list of installed programs names the installation as it stands, each
// text through the W forms with its terminator; the version is the one the game's
// program carries in its version resource, and no value says one when it carries none.
// An entry an earlier run left (its values, and a version the new game lacks) is
// replaced whole.
TEST_F(Install, WritesTheEntryInTheListOfInstalledPrograms) {
    struct Case {
        const char* what;
        const char* version;  // of the game's program on the medium; null: none
        uint32_t claimed;     // the version resource's length its directory claims; 0: as built
        bool wrongSignature = false;
    };
    for (const Case& c : {Case{"a game with version 1.0.0.0", "1.0.0.0", 0},
                          Case{"a game with version 1.2.3.4, every part another", "1.2.3.4", 0},
                          Case{"a game whose fixed part's signature is wrong", nullptr, 0, true},
                          Case{"a game without a version", nullptr, 0},
                          Case{"a game whose version resource claims 2 GiB", nullptr, 0x7FFFFFF0u},
                          Case{"a game whose version resource claims 16 MiB", nullptr, 0x01000000u}}) {
        SCOPED_TRACE(c.what);
        if (c.wrongSignature) {
            const std::string game = gameWithWrongFixedSignature();
            ASSERT_FALSE(game.empty());
            ASSERT_TRUE(writeFile(medium_ / "Velmora.exe", game));
        } else if (c.claimed) {
            const std::string game = gameClaimingVersionBytes(c.claimed);
            ASSERT_FALSE(game.empty());
            ASSERT_TRUE(writeFile(medium_ / "Velmora.exe", game));
        } else if (c.version) {
            ASSERT_TRUE(CopyFileA(versionedGame(c.version).c_str(), (medium_ / "Velmora.exe").c_str(), FALSE));
        } else {
            ASSERT_TRUE(writeFile(medium_ / "Velmora.exe", mediumBytes("Velmora.exe")));
        }
        seedEntry({{L"DisplayName", L"an earlier run's"}, {L"DisplayVersion", L"0.9.0.0"}, {L"Comments", L"stale"}});
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(installDir().c_str(), nullptr);
        const std::wstring before = todayAsInstallDate();
        ASSERT_TRUE(installAnswering({{L"終了", IDOK}}));
        const std::wstring after = todayAsInstallDate();

        std::map<std::wstring, std::wstring> values = entryValues();
        const std::wstring date = values[L"InstallDate"];
        EXPECT_TRUE(date == before || date == after) << utf8(date);
        values.erase(L"InstallDate");
        const std::wstring folder = wide(installDir());
        std::map<std::wstring, std::wstring> expected = {
            {L"DisplayName", L"Velmora"},
            {L"Publisher", L"Zarvik"},
            {L"DisplayIcon", folder + L"\\Velmora.exe"},
            {L"InstallLocation", folder},
            {L"InstallSource", wide(medium_.path())},
            {L"UninstallString", L"\"" + wide(installedSetup()) + L"\" /UNINSTALL"},
            {L"QuietUninstallString", L"\"" + wide(installedSetup()) + L"\" /S /UNINSTALL"},
            {L"EstimatedSize", kilobytesOfMainFiles(installDir())},
            {L"NoModify", L"dword:1"},
            {L"NoRepair", L"dword:1"},
        };
        if (c.version) expected[L"DisplayVersion"] = wide(c.version);
        EXPECT_EQ(values, expected);
        SetCurrentDirectoryA(exeFolder().c_str());
        removeTree(base_ / "Zarvik");
        removeRecord();
        removeGroup();
        engine_.installation.installed = 0;
    }
}

// A folder Shift-JIS cannot name ("Édition") is held inside by its 8.3 form; the entry
// and the boxes, which players and tools read, name it by its real name.
TEST_F(Install, TheEntryNamesAFolderShiftJisCannotHoldByItsRealName) {
    const std::wstring longBase = wide(base_.path()) + L"\\Jeux\\\u00C9dition";
    ASSERT_TRUE(CreateDirectoryW((wide(base_.path()) + L"\\Jeux").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(longBase.c_str(), nullptr));
    wchar_t shortBase[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(longBase.c_str(), shortBase, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::string base = toShiftJis(shortBase);
    ASSERT_FALSE(base.empty());
    useBase(base);
    std::vector<std::wstring> texts;
    ASSERT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, &texts));
    std::map<std::wstring, std::wstring> values = entryValues();
    const std::wstring folder = longBase + L"\\Zarvik\\Velmora";
    // The folder question names it as the player does.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], folderQuestion(folder, wide(engine_.installation.sourceDir)));
    EXPECT_EQ(values[L"InstallLocation"], folder);
    EXPECT_EQ(values[L"DisplayIcon"], folder + L"\\Velmora.exe");
    EXPECT_EQ(values[L"UninstallString"], L"\"" + wide(installedSetup()) + L"\" /UNINSTALL");
    EXPECT_EQ(values[L"QuietUninstallString"], L"\"" + wide(installedSetup()) + L"\" /S /UNINSTALL");
    EXPECT_EQ(values[L"InstallSource"], wide(medium_.path()));
    SetCurrentDirectoryA(exeFolder().c_str());
}

TEST_F(Install, ExistingFolderAsksNothingAndIsCopiedInto) {
    CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
    CreateDirectoryA(installDir().c_str(), nullptr);
    writeFile(installDir() + "\\grd.pac", "older grd");
    writeFile(installDir() + "\\saves.dat", "the player's");
    ASSERT_TRUE(installAnswering({{L"終了", IDOK}}));
    EXPECT_EQ(readFile(installDir() + "\\grd.pac"), mediumBytes("grd.pac"));
    EXPECT_EQ(readFile(installDir() + "\\saves.dat"), "the player's");
}

TEST_F(Install, BareDriveBaseInstallsBelowTheDriveRoot) {
    removeTree("F:\\Zarvik");
    useBase("F:");
    ASSERT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}));
    EXPECT_EQ(std::string(engine_.installation.installDir), "F:\\Zarvik\\Velmora");
    EXPECT_EQ(readFile("F:\\Zarvik\\Velmora\\Velmora.exe"), mediumBytes("Velmora.exe"));
    SetCurrentDirectoryA(exeFolder().c_str());
    removeTree("F:\\Zarvik");
}

TEST_F(Install, FolderThatCannotBeHadEndsWithTheFolderMessage) {
    struct Case {
        const char* what;
        std::string base;
        int answer;          // to the folder question
        bool makeBlocker;    // a file named Zarvik where the maker folder must go
    };
    const Case cases[] = {
        {"the player says No", base_.path(), IDNO, false},
        {"a file stands where a folder must go", base_.path(), IDYES, true},
        {"the drive does not exist", "Q:\\Games", IDYES, false},
        // The question and the warning are longer than a short message buffer, in the
        // deepest folder that holds the game's paths (236 characters).
        {"a long folder, answered No", base_.path() + "\\" + std::string(220 - base_.path().size(), 'L'), IDNO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useBase(c.base);
        if (c.makeBlocker) writeFile(base_ / "Zarvik", "not a folder");
        std::string folder = c.base + "\\Zarvik\\Velmora";
        std::vector<std::wstring> texts;
        EXPECT_FALSE(installAnswering({{L"確認", c.answer}, {L"確認", IDOK}}, &texts));
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], folderQuestion(wide(folder), wide(engine_.installation.sourceDir)));
        EXPECT_EQ(texts[1], folderFailed(wide(folder)));
        EXPECT_FALSE(exists(folder));
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_EQ(engine_.installation.installed, 0);
        DeleteFileA((base_ / "Zarvik").c_str());
    }
}

// What any user may plant in the common folder before the install: a file where the
// maker's folder goes, a link where the setup's folder or the setup goes. The install
// ends named as failed or puts the setup in a folder of its own; nothing is ever written
// through a link, and the box and the outcome say what the disk shows.
TEST_F(Install, WhatAUserPlantedAtTheInstalledSetupsPlaceIsNeverWrittenThrough) {
    const std::string folder = installedSetupFolder();
    const std::string maker = folder.substr(0, folder.rfind('\\'));
    TempFolder elsewhere("elsewhere");
    enum Plant { MakerIsAFile, FolderIsALink, SetupIsALink };
    for (Plant plant : {MakerIsAFile, FolderIsALink, SetupIsALink}) {
        SCOPED_TRACE(plant);
        DeleteFileA(installedSetup().c_str());
        RemoveDirectoryA(folder.c_str());
        RemoveDirectoryA(maker.c_str());
        ASSERT_FALSE(exists(maker));
        ASSERT_TRUE(writeFile(elsewhere / "VelmoraSetup.exe", "a user's file"));
        if (plant == MakerIsAFile) ASSERT_TRUE(writeFile(maker, "a user's file"));
        if (plant != MakerIsAFile) ASSERT_TRUE(CreateDirectoryA(maker.c_str(), nullptr));
        if (plant == FolderIsALink) ASSERT_TRUE(makeUnixSymbolicLink(folder, elsewhere.path()));
        if (plant == SetupIsALink) {
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
            ASSERT_TRUE(makeUnixSymbolicLink(installedSetup(), elsewhere / "VelmoraSetup.exe"));
        }
        StandInDialog dialog;
        BoxScript script({{L"確認", IDYES}, {L"確認", IDOK}});
        const bool installed = engine_.install.run();
        script.finish();
        const std::vector<std::wstring> texts = script.texts();
        std::string seen;
        for (const std::wstring& text : texts) seen += " [" + utf8(text) + "]";
        EXPECT_TRUE(readFile(elsewhere / "VelmoraSetup.exe") == "a user's file") << "written through the link";
        EXPECT_EQ(installed, keyExists(kRecordKey)) << seen;
        if (installed) {
            EXPECT_TRUE(readFile(installedSetup()) == runningProgramBytes()) << seen;
        } else {
            EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed) << seen;
            EXPECT_FALSE(exists(installDir() + "\\" + productMainNames()[0])) << seen;
            // The warning names the setup and the system's reason, never a success.
            ASSERT_EQ(texts.size(), 2u) << seen;
            EXPECT_EQ(texts[1].rfind(wide(installedSetup()) + L" をコピーできませんでした。\nエラー ", 0), 0u) << seen;
            EXPECT_EQ(texts[1].find(L"エラー 0:"), std::wstring::npos) << seen;
        }
        if (plant == MakerIsAFile) DeleteFileA(maker.c_str());
        if (plant == FolderIsALink) removeUnixSymbolicLink(folder);
        if (plant == SetupIsALink) removeUnixSymbolicLink(installedSetup());
        DeleteFileA(installedSetup().c_str());
        RemoveDirectoryA(folder.c_str());
        RemoveDirectoryA(maker.c_str());
        removeTree(installDir());
        removeRecord();
        removeEntry();
        removeGroup();
    }
}

TEST_F(Install, InstallFolderThatDoesNotFitIsNeverShortened) {
    std::string base = base_.path() + "\\" + std::string(250 - base_.path().size(), 'L');
    useBase(base);
    std::vector<std::wstring> texts;
    EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], folderFailed(wide(base + "\\Zarvik\\Velmora")));
    EXPECT_FALSE(exists(base));
}

// Windows makes a folder by its plain path only up to 248 characters (Wine makes one of
// any length), and enters none deeper than 258: the folder call is replaced by one that
// refuses a plain path as Windows does. An install folder of each length from 242 to
// the 259 the command line accepts, and its movie folder, are made through the "\\?\"
// form, and the process stays in the folder it was in.
struct WindowsFolderCall {
    static BOOL WINAPI make(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
        made.push_back(path);
        if (std::wcsncmp(path, L"\\\\?\\", 4) != 0 && std::wcslen(path) >= 248) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        return CreateDirectoryW(path, security);
    }
    static inline std::vector<std::wstring> made;
};

TEST_F(Install, DeepInstallFoldersAreMadeWholeThroughTheLongForm) {
    makeFolderCall = WindowsFolderCall::make;
    wchar_t before[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    const size_t above = base_.path().size() + 1 + std::strlen("\\Zarvik\\Velmora");
    for (size_t length = 242; length <= 259; ++length) {
        SCOPED_TRACE(length);
        ASSERT_LT(above, length);
        const std::string base = base_.path() + "\\" + std::string(length - above, 'L');
        const std::string folder = base + "\\Zarvik\\Velmora";
        ASSERT_EQ(folder.size(), length);
        WindowsFolderCall::made.clear();
        BoxScript script({{L"確認", IDYES}});
        bool questionClosed = true;
        EXPECT_TRUE(engine_.install.makeDirectoryPath(folder.c_str(), questionClosed));
        EXPECT_TRUE(script.asExpected());
        createSubfolders(folder.c_str(), "movie/movie01.mpg");
        EXPECT_TRUE(folderExists((folder + "\\movie").c_str())) << "the movie folder was not made";
        EXPECT_FALSE(WindowsFolderCall::made.empty());
        for (const std::wstring& made : WindowsFolderCall::made) {
            EXPECT_EQ(made.compare(0, 4, L"\\\\?\\"), 0) << utf8(made);
        }
        wchar_t now[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, now);
        EXPECT_STREQ(now, before) << "a folder was entered";
        SetCurrentDirectoryW(before);
        removeTree(base);
    }
    makeFolderCall = CreateDirectoryW;
}

// Every path the installation will hold is composed in the programs' path buffers: an
// install folder too deep for its longest listed name with a leftover's suffix beside it
// (movie\\movie01.mpg.~new) is refused with the folder's box before anything is made,
// and the deepest folder that holds them all installs whole and uninstalls whole.
TEST_F(Install, InstallFolderTooDeepForItsFilesIsRefusedBeforeAnythingIsMade) {
    const size_t deepest = 259 - std::strlen("\\movie/movie01.mpg.~new");
    const size_t above = base_.path().size() + 1 + std::strlen("\\Zarvik\\Velmora");
    for (size_t length : {deepest, deepest + 1, size_t{242}, size_t{259}}) {
        SCOPED_TRACE(length);
        const std::string base = base_.path() + "\\" + std::string(length - above, 'L');
        const std::string folder = base + "\\Zarvik\\Velmora";
        ASSERT_EQ(folder.size(), length);
        useBase(base);
        std::vector<std::wstring> texts;
        if (length == deepest) {
            ASSERT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, &texts));
            for (const std::string& name : productMainNames()) {
                EXPECT_EQ(readFile(folder + "\\" + name), mediumBytes(name)) << name;
            }
            BoxScript script({{L"確認", IDYES}, {L"終了", IDOK}});
            EXPECT_TRUE(engine_.uninstall.run());
            EXPECT_TRUE(script.asExpected());
            EXPECT_FALSE(exists(base + "\\Zarvik")) << "the uninstall left part of the game";
            EXPECT_FALSE(keyExists(kRecordKey));
        } else {
            EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], folderFailed(wide(folder)));
            EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
            EXPECT_FALSE(exists(base)) << "a folder was made";
            EXPECT_FALSE(keyExists(kRecordKey));
        }
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeEntry();
        removeGroup();
        removeTree(base);
    }
}

// Shift-JIS names whose second byte is 0x5C, the backslash's code: "表" is 95 5C and
// "ソ" 83 5C. Neither may be read as a separator anywhere on the install's way.
TEST_F(Install, FolderNamesWithABackslashTrailByteInstallWhole) {
    struct Case {
        std::string base;      // as the picker or the player gives it
        std::string expected;  // the base once its trailing backslash is gone
    };
    const Case cases[] = {
        {base_.path() + "\\表示\\ソフト\\", base_.path() + "\\表示\\ソフト"},
        {base_.path() + "\\ソフト\\表", base_.path() + "\\ソフト\\表"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        useBase(c.base);
        const std::string folder = c.expected + "\\Zarvik\\Velmora";
        std::vector<std::wstring> texts;
        ASSERT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, &texts));
        EXPECT_EQ(std::string(engine_.installation.installBase), c.expected);
        EXPECT_EQ(texts[0], folderQuestion(wide(folder), wide(engine_.installation.sourceDir)));
        EXPECT_EQ(std::string(engine_.installation.installDir), folder);
        EXPECT_EQ(readFile(folder + "\\Velmora.exe"), mediumBytes("Velmora.exe"));
        EXPECT_EQ(readFile(folder + "\\movie\\movie01.mpg"), mediumBytes("movie/movie01.mpg"));
        EXPECT_EQ(recordText("Dir"), folder);
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeGroup();
    }
}

// ---- free space ---------------------------------------------------------------------

class InstallOnSmallDisk : public Install {
protected:
    void SetUp() override {
        if (GetDriveTypeA("t:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no small disk t: in this prefix";
        Install::SetUp();
        removeTree("t:\\Zarvik");
        useBase("t:");
    }
    void TearDown() override {
        Install::TearDown();
        removeTree("t:\\Zarvik");
    }
};

TEST_F(InstallOnSmallDisk, SpaceCheckPassesWithExactlyEnoughAndStopsOneUnitShort) {
    const uint32_t free = engine_.install.freeMegabytes("t:");
    ASSERT_GE(free, 3u);  // a 4 MiB disk
    ASSERT_LE(free, 4u);

    // One unit short: the three lines of the space message, and nothing is made.
    engine_.install.state.requiredMegabytes = free + 1;
    std::vector<std::wstring> texts;
    EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"t:\\ ドライブの空き容量が足りません。\n今現在のドライブの容量は " + std::to_wstring(free) +
                            L"Mです。\nインストールするには 約" + std::to_wstring(free + 1) + L"Mの容量が必要です。");
    EXPECT_FALSE(exists("t:\\Zarvik"));

    // A folder name with a 0x5C trail byte ("表示") right after the root: the drive is
    // still its first three characters.
    useBase("t:\\表示");
    EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, 11), L"t:\\ ドライブの空き");
    useBase("t:");

    // Exactly enough passes on to the folder question.
    engine_.install.state.requiredMegabytes = free;
    EXPECT_FALSE(installAnswering({{L"確認", IDNO}, {L"確認", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], folderQuestion(L"t:\\Zarvik\\Velmora", wide(engine_.installation.sourceDir)));
}

TEST(FreeMegabytes, MeasuresTheNearestExistingFolderWithoutWrapping) {
    SetupEngine engine;
    ULARGE_INTEGER available, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    const uint32_t onC = engine.install.freeMegabytes("C:\\");
    // Other programs write to the same disk between the two readings.
    const uint32_t read = static_cast<uint32_t>(available.QuadPart >> 20);
    EXPECT_LE(onC > read ? onC - read : read - onC, 64u) << onC << " MiB against " << read;
    // A folder that does not exist yet is measured on the disk it will be made on.
    uint32_t deep = engine.install.freeMegabytes("C:\\velmora-tests\\not-yet\\Zarvik\\Velmora");
    EXPECT_LE(onC > deep ? onC - deep : deep - onC, 16u);
    // No folder on the path exists, not even its drive or share: unknown, which passes
    // every check. The walk up never leaves the root for the current drive.
    EXPECT_EQ(engine.install.freeMegabytes("Q:\\Games"), Installer::kFreeSpaceUnknown);
    EXPECT_EQ(engine.install.freeMegabytes("Q:"), Installer::kFreeSpaceUnknown);
    EXPECT_EQ(engine.install.freeMegabytes("\\\\nosuchserver\\games\\Zarvik"), Installer::kFreeSpaceUnknown);
    if (available.QuadPart <= (4ull << 30)) GTEST_SKIP() << "C: has no more than 4 GiB free";
    EXPECT_GT(onC, 4096u);
}

// ---- taking back ---------------------------------------------------------------------

// The dialog's abort while the worker is busy, made from the copy's own thread once 8 MiB
// of the run are copied: in the middle of the large srp.pac, whatever the machine's speed.
SetupEngine* abortedEngine = nullptr;
bool abortPastEightMiB(uint64_t copied) {
    if (copied >= (8u << 20)) abortedEngine->worker.cancel.request();
    return true;
}

TEST_F(Install, FailedCopyTakesBackEveryListedFileAndWritesNoRecord) {
    struct Case {
        const char* what;
        bool cancel;  // else: a folder stands where a listed file must go
    };
    for (const Case& c : {Case{"cancel in the middle of a large file", true}, Case{"a file that cannot be placed", false}}) {
        SCOPED_TRACE(c.what);
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(installDir().c_str(), nullptr);
        // Left by a crash beside names the stopped run never reaches.
        writeFile(installDir() + "\\uninst.exe.~new", "left by a crash");
        writeFile(installDir() + "\\grd_2.pac.~new", "left by a crash");
        writeFile(installDir() + "\\saves.dat", "the player's");
        writeFile(medium_ / "srp.pac", patternBytes(16u << 20, 7));
        if (!c.cancel) CreateDirectoryA((installDir() + "\\ogg.dll").c_str(), nullptr);

        abortedEngine = &engine_;
        afterChunk = c.cancel ? abortPastEightMiB : nullptr;
        EXPECT_FALSE(installAnswering({}));
        afterChunk = nullptr;
        if (c.cancel) EXPECT_EQ(engine_.report.result.outcome, Outcome::Cancelled);

        for (const std::string& name : productMainNames()) {
            if (!c.cancel && name == "ogg.dll") continue;
            EXPECT_FALSE(exists(installDir() + "\\" + name)) << name;
        }
        EXPECT_FALSE(exists(installDir() + "\\uninst.exe.~new"));
        EXPECT_FALSE(exists(installDir() + "\\grd_2.pac.~new"));
        EXPECT_EQ(readFile(installDir() + "\\saves.dat"), "the player's");
        EXPECT_TRUE(exists(installDir()));  // folders stay
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(exists(groupFolder()));
        EXPECT_EQ(engine_.installation.installed, 0);
        RemoveDirectoryA((installDir() + "\\ogg.dll").c_str());
    }
}

// A file as it stood before the install: bytes, times and attributes.
struct Snapshot {
    std::string path, bytes;
    FILETIME created, accessed, written;
    DWORD attributes;
};

Snapshot plant(const std::string& path, const std::string& bytes, DWORD attributes, int year) {
    Snapshot shot{path, bytes, fileTimeOf(year, 1, 2, 3, 4), fileTimeOf(year, 5, 6, 7, 8), fileTimeOf(year, 9, 10, 11, 12),
                  attributes};
    EXPECT_TRUE(writeFile(path, bytes)) << path;
    EXPECT_TRUE(setFileTimes(path, shot.created, shot.accessed, shot.written)) << path;
    SetFileAttributesA(path.c_str(), attributes);
    // As the platform keeps them (it may add the archive flag).
    shot.attributes = GetFileAttributesA(path.c_str());
    EXPECT_TRUE(getFileTimes(path, shot.created, shot.accessed, shot.written));
    return shot;
}

void expectAsItWas(const Snapshot& shot) {
    SCOPED_TRACE(shot.path);
    // The times before the bytes: reading moves the last-access time.
    FILETIME created, accessed, written;
    ASSERT_TRUE(getFileTimes(shot.path, created, accessed, written));
    EXPECT_TRUE(sameTime(created, shot.created));
    EXPECT_TRUE(sameTime(accessed, shot.accessed));
    EXPECT_TRUE(sameTime(written, shot.written));
    EXPECT_EQ(GetFileAttributesA(shot.path.c_str()), shot.attributes);
    // Compared whole but shown in part: a program's bytes would flood the report, and
    // hold texts the test runner reads as its own.
    const std::string bytes = readFile(shot.path);
    EXPECT_TRUE(bytes == shot.bytes) << "holds " << bytes.size() << " bytes, beginning " << bytes.substr(0, 64);
}

// Listed files in the folder, and what a run may have left beside them.
std::vector<std::string> leftBeside(const std::string& folder) {
    std::vector<std::string> left;
    for (const std::string& name : productMainNames()) {
        for (const char* suffix : {".~new", ".~old", ".~kept"}) {
            if (exists(folder + "\\" + name + suffix)) left.push_back(name + suffix);
        }
    }
    return left;
}

// A game folder whose record was lost: the game's own files, a patch the medium does not
// carry and the player's log survive an install that does not finish exactly as they
// were; the files the run made are gone.
TEST_F(Install, UnfinishedInstallPutsBackWhatItOverwroteAndRemovesOnlyWhatItMade) {
    enum class Stop { Cancel, FileInTheWay };
    struct Case {
        const char* what;
        Stop stop;
    };
    DeleteFileA((medium_ / "grd_2.pac").c_str());
    DeleteFileA((medium_ / "debuglog.txt").c_str());
    writeFile(medium_ / "srp.pac", patternBytes(16u << 20, 7));
    for (const Case& c : {Case{"aborted in the middle of a large file", Stop::Cancel},
                          Case{"a file that cannot be placed", Stop::FileInTheWay}}) {
        SCOPED_TRACE(c.what);
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(installDir().c_str(), nullptr);
        const std::string dir = installDir() + "\\";
        const Snapshot before[] = {
            plant(dir + "Velmora.exe", "the game, as patched", FILE_ATTRIBUTE_ARCHIVE, 2004),
            plant(dir + "grd.pac", "graphics, as patched", FILE_ATTRIBUTE_READONLY, 2005),
            plant(dir + "grd_2.pac", "the patch's graphics", FILE_ATTRIBUTE_ARCHIVE, 2006),
            plant(dir + "debuglog.txt", "the player's log", FILE_ATTRIBUTE_ARCHIVE, 2007),
        };
        if (c.stop == Stop::FileInTheWay) CreateDirectoryA((dir + "ogg.dll").c_str(), nullptr);

        abortedEngine = &engine_;
        afterChunk = c.stop == Stop::Cancel ? abortPastEightMiB : nullptr;
        EXPECT_FALSE(installAnswering({}));
        afterChunk = nullptr;
        EXPECT_EQ(engine_.report.result.outcome, c.stop == Stop::Cancel ? Outcome::Cancelled : Outcome::Failed);

        for (const Snapshot& shot : before) expectAsItWas(shot);
        for (const char* made : {"vic.pac", "se.pac", "sse.pac", "mus.pac", "srp.pac"}) {
            EXPECT_FALSE(exists(dir + made)) << made;
        }
        EXPECT_EQ(leftBeside(installDir()), std::vector<std::string>{});
        EXPECT_FALSE(keyExists(kRecordKey));
        RemoveDirectoryA((dir + "ogg.dll").c_str());
        removeTree(base_ / "Zarvik");
    }
}

// What an install killed part-way leaves is no update of any kind to the start-up repair,
// and the next install settles it: an old file whose place is empty comes back, one
// beside a file that came in goes.
TEST_F(Install, KeptFilesOfAKilledInstallAreNoUpdateAndTheNextInstallSettlesThem) {
    CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
    CreateDirectoryA(installDir().c_str(), nullptr);
    const std::string dir = installDir() + "\\";
    // Killed while grd.pac was copied, after Velmora.exe had come in.
    Snapshot oldGrd = plant(dir + "grd.pac.~kept", "graphics, as patched", FILE_ATTRIBUTE_READONLY, 2005);
    plant(dir + "Velmora.exe.~kept", "the game, as patched", FILE_ATTRIBUTE_ARCHIVE, 2004);
    Snapshot newGame = plant(dir + "Velmora.exe", "the game, from the killed run", FILE_ATTRIBUTE_ARCHIVE, 2010);

    std::strcpy(engine_.installation.installDir, installDir().c_str());
    engine_.update.recoverInterrupted();
    EXPECT_TRUE(exists(dir + "grd.pac.~kept"));
    EXPECT_FALSE(exists(dir + "grd.pac"));
    EXPECT_EQ(readFile(dir + "Velmora.exe.~kept"), "the game, as patched");
    EXPECT_TRUE(exists(dir + "Velmora.exe"));  // read only once, at the end: reading moves its access time

    // The next install fails at ogg.dll: it takes back only its own run.
    CreateDirectoryA((dir + "ogg.dll").c_str(), nullptr);
    EXPECT_FALSE(installAnswering({}));
    oldGrd.path = dir + "grd.pac";
    expectAsItWas(oldGrd);
    expectAsItWas(newGame);
    EXPECT_EQ(leftBeside(installDir()), std::vector<std::string>{});
    RemoveDirectoryA((dir + "ogg.dll").c_str());
}

// Every listed file already there, as after a lost record: each is replaced, and none of
// the old files the run kept aside stays beside its new one.
TEST_F(Install, WholeInstallOverExistingFilesKeepsNothingAside) {
    CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
    CreateDirectoryA(installDir().c_str(), nullptr);
    CreateDirectoryA((installDir() + "\\movie").c_str(), nullptr);
    for (const std::string& name : productMainNames()) writeFile(installDir() + "\\" + name, "older " + name);
    ASSERT_TRUE(installAnswering({{L"終了", IDOK}}));
    for (const std::string& name : productMainNames()) {
        EXPECT_EQ(readFile(installDir() + "\\" + name), mediumBytes(name)) << name;
    }
    EXPECT_EQ(leftBeside(installDir()), std::vector<std::string>{});
}

// A medium that turns unreadable while grd.pac, its first large file, is copied. Its
// chunks are the run's only whole ones: every file before it is smaller than a chunk.
int chunksOfTheRun = 0;
std::string mediumFolder;
HANDLE heldSource = INVALID_HANDLE_VALUE;
// A disc taken out of its drive: the stream copy breaks after the second chunk, and the
// medium's folder is gone for the platform's whole-file copy that the copier tries next.
bool takeTheMediumAway(uint64_t) {
    if (++chunksOfTheRun != 2) return true;
    EXPECT_TRUE(MoveFileA(mediumFolder.c_str(), (mediumFolder + "-gone").c_str())) << GetLastError();
    return false;
}
// Another program opens the medium's vic.pac for itself, before its copy's turn: the
// listed file is there but cannot be read.
bool holdTheNextSource(uint64_t) {
    if (++chunksOfTheRun != 2) return true;
    heldSource = CreateFileA((mediumFolder + "\\vic.pac").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(heldSource, INVALID_HANDLE_VALUE) << GetLastError();
    return true;
}

// Over the files of a lost installation, an unreadable source never costs the player a
// file: what it could not copy stays as it was, whether the install fails or goes on.
TEST_F(Install, SourceThatTurnsUnreadableMidCopyLeavesTheOldFiles) {
    struct Case {
        const char* what;
        ChunkHook hook;
        bool installs;
    };
    writeFile(medium_ / "grd.pac", patternBytes(6 * kCopyChunk + 5, 3));
    for (const Case& c : {Case{"vic.pac is held by another program when its turn comes", holdTheNextSource, true},
                          Case{"the medium is taken out during grd.pac", takeTheMediumAway, false}}) {
        SCOPED_TRACE(c.what);
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(installDir().c_str(), nullptr);
        const std::string dir = installDir() + "\\";
        const Snapshot game = plant(dir + "Velmora.exe", "the game, as patched", FILE_ATTRIBUTE_ARCHIVE, 2004);
        const Snapshot grd = plant(dir + "grd.pac", "graphics, as patched", FILE_ATTRIBUTE_ARCHIVE, 2005);
        const Snapshot vic = plant(dir + "vic.pac", "voices, as patched", FILE_ATTRIBUTE_READONLY, 2006);
        mediumFolder = medium_.path();
        chunksOfTheRun = 0;
        afterChunk = c.hook;
        std::vector<std::wstring> texts;
        bool installed = installAnswering(c.installs ? std::vector<ExpectedBox>{{L"終了", IDOK}} : std::vector<ExpectedBox>{}, &texts);
        afterChunk = nullptr;
        if (heldSource != INVALID_HANDLE_VALUE) CloseHandle(heldSource);
        heldSource = INVALID_HANDLE_VALUE;
        MoveFileA((mediumFolder + "-gone").c_str(), mediumFolder.c_str());

        EXPECT_EQ(installed, c.installs);
        // A run that goes on copies the setup it keeps after the listed files.
        EXPECT_EQ(chunksOfTheRun, c.installs ? 6 + static_cast<int>(runningProgramBytes().size() / kCopyChunk) : 2);
        expectAsItWas(vic);
        if (c.installs) {
            EXPECT_EQ(readFile(dir + "grd.pac"), patternBytes(6 * kCopyChunk + 5, 3));
            EXPECT_EQ(recordText("Dir"), installDir());
        } else {
            expectAsItWas(game);
            expectAsItWas(grd);
            EXPECT_FALSE(keyExists(kRecordKey));
        }
        EXPECT_EQ(leftBeside(installDir()), std::vector<std::string>{});
        SetCurrentDirectoryA(exeFolder().c_str());
        removeTree(base_ / "Zarvik");
        removeRecord();
        removeGroup();
    }
}

TEST_F(Install, FailedRecordWriteTakesBackTheFilesAndTheProductsKey) {
    // A complete record stands, and the install's second value write is refused.
    DWORD type = 1;
    seedRecord({"C:\\Games\\Zarvik\\Velmora", "d:\\Velmora", &type});
    seedEntry({{L"DisplayName", L"Velmora"}});
    ASSERT_TRUE(keyExists(kRecordKey));
    CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
    CreateDirectoryA(installDir().c_str(), nullptr);
    const Snapshot log = plant(installDir() + "\\debuglog.txt", "the player's log", FILE_ATTRIBUTE_ARCHIVE, 2007);
    // An older installed setup comes back as it was.
    CreateDirectoryA(installedSetupFolder().substr(0, installedSetupFolder().rfind('\\')).c_str(), nullptr);
    CreateDirectoryA(installedSetupFolder().c_str(), nullptr);
    const Snapshot setup = plant(installedSetup(), "an older setup", FILE_ATTRIBUTE_ARCHIVE, 2008);
    DeleteFileA((medium_ / "debuglog.txt").c_str());
    StandInDialog dialog;
    RefusedValueWrite refused(2);

    EXPECT_FALSE(installAnswering({}));
    EXPECT_EQ(refused.calls(), 2);
    EXPECT_EQ(dialog.statusBytes(0), "レジストリにゲーム情報を書き込んでいます。");  // the step it stopped at
    for (const std::string& name : productMainNames()) {
        if (name == "debuglog.txt") continue;
        EXPECT_FALSE(exists(installDir() + "\\" + name)) << name;
    }
    expectAsItWas(log);
    expectAsItWas(setup);
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(keyExists(kEntryKey));
    EXPECT_TRUE(keyExists(kMakerKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_EQ(engine_.installation.installed, 0);
}

// A value of the entry that cannot be written fails the install as the record's would:
// the files, the record and what the entry had go, whatever an earlier run left, and
// the log names the value with the system's error. Each value in turn is refused.
TEST_F(Install, RefusedEntryValueTakesTheInstallBack) {
    ASSERT_TRUE(CopyFileA(versionedGame("1.0.0.0").c_str(), (medium_ / "Velmora.exe").c_str(), FALSE));
    const std::string logPath = base_ / "run.log";
    const char* const programs[] = {"VelmoraSetup.exe", nullptr};
    const char* why = nullptr;
    ASSERT_EQ(openRunLog(fromShiftJis(logPath).c_str(), programs, why), LogOpening::Opened);
    struct LogClosed {
        ~LogClosed() { closeRunLog(); }
    } logClosed;
    logHeader("VelmoraSetup.exe", "1.0", "/S");
    const int recordWrites = 3;     // Dir, CD, InstType
    const int entryValueCount = 12;  // with a version
    std::set<std::wstring> refusedNames;
    for (int refusedWrite = recordWrites + 1; refusedWrite <= recordWrites + entryValueCount; ++refusedWrite) {
        SCOPED_TRACE(refusedWrite);
        // As a run killed after its entry leaves it: the record and the entry stand.
        DWORD type = 2;
        seedRecord({"C:\\Games\\Zarvik\\Velmora", "d:\\Velmora", &type});
        seedEntry({{L"DisplayName", L"Velmora"},
                   {L"UninstallString", L"\"C:\\Games\\Zarvik\\Velmora\\VelmoraSetup.exe\" /UNINSTALL"}});
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(installDir().c_str(), nullptr);
        const size_t logBefore = readFile(logPath).size();
        bool installed = true;
        {
            StandInDialog dialog;
            RefusedValueWrite refused(refusedWrite);
            installed = installAnswering({});
            EXPECT_EQ(refused.calls(), refusedWrite);
        }
        EXPECT_FALSE(installed);
        EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
        for (const std::string& name : productMainNames()) EXPECT_FALSE(exists(installDir() + "\\" + name)) << name;
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(keyExists(kEntryKey));
        EXPECT_EQ(engine_.installation.installed, 0);
        // "failed: the value <name> of HKLM\...\Velmora could not be written: error 5: ..."
        const std::wstring log = fromUtf8(readFile(logPath).substr(logBefore));
        const std::wstring head = L"failed: the value ";
        const size_t at = log.find(head);
        ASSERT_NE(at, std::wstring::npos) << utf8(log);
        const size_t nameEnd = log.find(L' ', at + head.size());
        const std::wstring name = log.substr(at + head.size(), nameEnd - at - head.size());
        const std::wstring tail = L" of HKLM\\" + fromShiftJis(kEntryKey) + L" could not be written: error 5: ";
        EXPECT_EQ(log.compare(nameEnd, tail.size(), tail), 0) << utf8(log);
        EXPECT_TRUE(refusedNames.insert(name).second) << "refused twice: " << utf8(name);
        SetCurrentDirectoryA(exeFolder().c_str());
        removeTree(base_ / "Zarvik");
    }
    EXPECT_EQ(refusedNames, (std::set<std::wstring>{L"DisplayName", L"Publisher", L"DisplayVersion", L"DisplayIcon",
                                                    L"InstallLocation", L"InstallSource", L"UninstallString",
                                                    L"QuietUninstallString", L"EstimatedSize", L"InstallDate",
                                                    L"NoModify", L"NoRepair"}));
}

// A group that cannot be made takes the whole install back: the files it made go, the
// files it overwrote come back, the record and every link it wrote go, and the warning
// names what could not be made with the platform's error. Once the way is clear, the
// next install makes it all.
TEST_F(Install, FailedGroupTakesTheInstallBackWhole) {
    struct Case {
        const char* what;
        std::string blocker;     // stands in the group's way
        bool blockerIsFolder;
        std::wstring warning;    // up to the error's number
    };
    const std::string programs = commonProgramsFolder();
    const Case cases[] = {
        {"a file named Zarvik where the maker folder goes", programs + "\\Zarvik", false,
         wide(programs) + L"\\Zarvik フォルダを作成できませんでした。\nエラー 183"},
        {"a folder where the last link goes", groupFolder() + "\\アンインストール.lnk", true,
         wide(groupFolder()) + L"\\アンインストール.lnk を作成できませんでした。\nエラー "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No installed setup before the run: one the install copied must not stay.
        DeleteFileA(installedSetup().c_str());
        CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(installDir().c_str(), nullptr);
        const Snapshot game = plant(installDir() + "\\Velmora.exe", "the game, as patched", FILE_ATTRIBUTE_ARCHIVE, 2004);
        if (c.blockerIsFolder) {
            CreateDirectoryA((programs + "\\Zarvik").c_str(), nullptr);
            CreateDirectoryA(groupFolder().c_str(), nullptr);
            ASSERT_TRUE(CreateDirectoryA(c.blocker.c_str(), nullptr));
        } else {
            ASSERT_TRUE(writeFile(c.blocker, "not a folder"));
        }
        StandInDialog dialog;
        std::vector<std::wstring> texts;
        EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].substr(0, c.warning.size()), c.warning);
        const size_t number = texts[0].find(L"エラー ") + 4;
        EXPECT_TRUE(number < texts[0].size() && iswdigit(texts[0][number])) << utf8(texts[0]);
        EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
        EXPECT_EQ(dialog.statusBytes(0), "スタートメニューに登録しています。");

        expectAsItWas(game);
        for (const std::string& name : productMainNames()) {
            if (name != "Velmora.exe") {
                EXPECT_FALSE(exists(installDir() + "\\" + name)) << name;
            }
        }
        EXPECT_EQ(leftBeside(installDir()), std::vector<std::string>{});
        EXPECT_FALSE(exists(installedSetup())) << "the setup the install copied stays";
        EXPECT_FALSE(exists(installedSetup() + ".~kept"));
        EXPECT_FALSE(keyExists(kRecordKey));
        EXPECT_FALSE(keyExists(kEntryKey));
        EXPECT_EQ(engine_.installation.installed, 0);
        if (c.blockerIsFolder) {
            // The group folders stood before the run; the links it wrote are gone.
            EXPECT_EQ(linksIn(groupFolder()), std::set<std::string>{});
            EXPECT_TRUE(RemoveDirectoryA(c.blocker.c_str()));
        } else {
            EXPECT_FALSE(exists(groupFolder()));
            DeleteFileA(c.blocker.c_str());
        }

        ASSERT_TRUE(installAnswering({{L"終了", IDOK}}));
        EXPECT_EQ(readFile(installDir() + "\\Velmora.exe"), mediumBytes("Velmora.exe"));
        EXPECT_EQ(recordText("Dir"), installDir());
        EXPECT_EQ(entryValue(L"InstallLocation"), wide(installDir()));
        EXPECT_EQ(linksIn(groupFolder()), (std::set<std::string>{"Velmora.lnk", "README.lnk", "アンインストール.lnk"}));
        EXPECT_EQ(engine_.installation.installed, 1);
        SetCurrentDirectoryA(exeFolder().c_str());
        removeTree(base_ / "Zarvik");
        removeRecord();
        removeGroup();
        engine_.installation.installed = 0;
    }
}

// Without the game's program the source is no game's: nothing is asked, made or written,
// and the warning names the folder that was looked in.
TEST_F(Install, SourceWithoutTheGameInstallsNothing) {
    DeleteFileA((medium_ / "Velmora.exe").c_str());
    std::vector<std::wstring> texts;
    EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"インストールするファイルが見つかりませんでした。\n" + wide(medium_.path()) +
                            L" フォルダを確認してください。");
    EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
    EXPECT_FALSE(exists(base_ / "Zarvik"));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_EQ(engine_.installation.installed, 0);
}

// The setup beside an installation whose record is gone (its own installed copy, or one
// put above it) finds the game in the install folder: a source that is the destination
// itself is no source, and nothing is copied over itself or recorded.
TEST_F(Install, SourceThatIsTheInstallFolderItselfInstallsNothing) {
    CreateDirectoryA((base_ / "Zarvik").c_str(), nullptr);
    CreateDirectoryA(installDir().c_str(), nullptr);
    fillMedium(installDir());
    const Snapshot game = plant(installDir() + "\\Velmora.exe", "the game, as patched", FILE_ATTRIBUTE_ARCHIVE, 2004);
    // The same folder by another spelling.
    std::string source = base_.path() + "\\ZARVIK\\velmora";
    std::strcpy(engine_.installation.sourceDir, source.c_str());
    std::vector<std::wstring> texts;
    EXPECT_FALSE(installAnswering({{L"確認", IDOK}}, &texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"インストールするファイルが見つかりませんでした。\n" + wide(source) +
                            L" フォルダを確認してください。");
    EXPECT_EQ(engine_.report.result.outcome, Outcome::Failed);
    expectAsItWas(game);
    for (const std::string& name : productMainNames()) {
        if (name != "Velmora.exe") EXPECT_EQ(readFile(installDir() + "\\" + name), mediumBytes(name)) << name;
    }
    EXPECT_EQ(leftBeside(installDir()), std::vector<std::string>{});
    EXPECT_FALSE(exists(installDir() + "\\VelmoraSetup.exe"));
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_EQ(engine_.installation.installed, 0);
}

}  // namespace

// The medium decides what is installed, and a disc labelled as the game's wins over the
// setup's own folder: the log names it before the first file is copied.
TEST_F(Install, TheLogNamesTheMediumBeforeTheFirstCopy) {
    const std::string logPath = base_ / "medium.log";
    const char* const programs[] = {"VelmoraSetup.exe", nullptr};
    const char* why = nullptr;
    ASSERT_EQ(openRunLog(fromShiftJis(logPath).c_str(), programs, why), LogOpening::Opened);
    struct LogClosed {
        ~LogClosed() { closeRunLog(); }
    } logClosed;
    logHeader("VelmoraSetup.exe", "1.0", "/S");
    struct Case {
        bool disc;
        std::wstring named;
    };
    const Case cases[] = {
        {false, L"installing from the folder " + fromShiftJis(medium_.path())},
        {true, L"installing from the disc \"Velmora\" in drive d: (d:\\Velmora)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc ? "disc" : "folder");
        std::unique_ptr<FakeDisc> disc;
        if (c.disc) {
            disc = std::make_unique<FakeDisc>('d', false);
            fillMedium("d:\\Velmora");
            std::strcpy(engine_.installation.sourceDir, "d:\\Velmora");
        } else {
            std::strcpy(engine_.installation.sourceDir, medium_.path().c_str());
        }
        const size_t logBefore = readFile(logPath).size();
        StandInDialog dialog;
        EXPECT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}));
        const std::wstring log = fromUtf8(readFile(logPath).substr(logBefore));
        const size_t named = log.find(c.named);
        EXPECT_NE(named, std::wstring::npos) << utf8(log);
        EXPECT_LT(named, log.find(L"copied ")) << utf8(log);
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeEntry();
        removeGroup();
        removeTree(base_ / "Zarvik");
    }
}

// The folder question names the medium too: a disc labelled as the game's wins over the
// setup's own folder, and the player sees which one the game comes from before saying yes.
TEST_F(Install, TheFolderQuestionNamesTheMedium) {
    struct Case {
        bool disc;
        std::wstring named;
    };
    const Case cases[] = {
        {false, L"\nコピー元: " + fromShiftJis(medium_.path()) + L"\nよろしいですか？"},
        {true, L"\nコピー元: d:\\Velmora（ディスク Velmora）\nよろしいですか？"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc ? "disc" : "folder");
        std::unique_ptr<FakeDisc> disc;
        if (c.disc) {
            disc = std::make_unique<FakeDisc>('d', false);
            fillMedium("d:\\Velmora");
            std::strcpy(engine_.installation.sourceDir, "d:\\Velmora");
        } else {
            std::strcpy(engine_.installation.sourceDir, medium_.path().c_str());
        }
        StandInDialog dialog;
        std::vector<std::wstring> texts;
        EXPECT_TRUE(installAnswering({{L"確認", IDYES}, {L"終了", IDOK}}, &texts));
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], wide(installDir()) + L"\nフォルダを作成します。" + c.named);
        SetCurrentDirectoryA(exeFolder().c_str());
        removeRecord();
        removeEntry();
        removeGroup();
        removeTree(base_ / "Zarvik");
    }
}

// The default base is the machine's own Program Files folder; where that folder is
// c:\Program Files (this prefix, a usual machine) the default and its text are exactly
// the literal, as they always were. A machine whose Windows is on another drive gets
// its own folder, never a "c:\Program Files" under a root every user may write.
TEST(DefaultBase, IsTheMachinesProgramFilesFolderAndTheLiteralWhereThatIsIt) {
    struct Case {
        const char* system;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Program Files", "c:\\Program Files"},
        {"c:\\PROGRAM FILES\\", "c:\\Program Files"},
        {"D:\\Program Files", "D:\\Program Files"},
        {"E:\\Programme\\", "E:\\Programme"},
        {"", "c:\\Program Files"},
        {"Program Files", "c:\\Program Files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        char base[260] = "unset";
        chooseDefaultBase(c.system, base, sizeof base);
        EXPECT_STREQ(base, c.expected);
    }
    char machine[260];
    machineProgramFiles(machine, sizeof machine);
    EXPECT_EQ(_stricmp(machine, "C:\\Program Files"), 0) << machine;
    SetupEngine engine;
    EXPECT_STREQ(engine.installation.installBase, "c:\\Program Files");
}
