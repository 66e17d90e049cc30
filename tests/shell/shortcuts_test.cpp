// The Start-menu group through the real shell-link object: links saved, loaded back
// through the same interfaces, and removed without touching other groups.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/setup_engine.h"
#include "engine/unique_handle.h"
#include "shell/shortcuts.h"
#include "support/install_fixture.h"
#include "support/cleanup_copies.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// What one saved link holds, as read back through the shell. The starting icon index of -1 and hot
// key of 0xFFFF differ from the 0 that the tests expect, so a getter that writes nothing makes the
// comparison fail.
struct LinkSeen {
    bool loaded = false;
    std::string path, arguments, workingDirectory, description, iconPath;
    int iconIndex = -1;
    WORD hotkey = 0xFFFF;
};

// Loads the file into a fresh shell-link object through its IPersistFile side, then reads the
// fields through its IShellLinkA side. If the object, the second interface or the load fails,
// loaded stays false; the getters' own results are not checked, which is why the buffer is preset
// before them.
LinkSeen loadLink(const std::string& file) {
    LinkSeen seen;
    // Declared before the two pointers because locals are destroyed in reverse order: the
    // interfaces are released first, while COM is still up on this thread.
    ComScope com;
    ComPtr<IShellLinkA> link;
    ComPtr<IPersistFile> persist;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(link.put()))) ||
        FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())))) {
        return seen;
    }
    wchar_t wide[MAX_PATH];
    // The names here are Shift-JIS bytes and IPersistFile takes UTF-16. Naming code page 932 keeps
    // アンインストール.lnk right whatever the system's own code page is.
    MultiByteToWideChar(932, 0, file.c_str(), -1, wide, MAX_PATH);
    if (FAILED(persist->Load(wide, STGM_READ))) return seen;
    char text[MAX_PATH] = {};
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    seen.path = text;
    // The tests expect empty arguments, description and icon path. Without this filler a getter
    // that left the buffer alone could pass for one that returned an empty string.
    std::strcpy(text, "unread");
    link->GetArguments(text, MAX_PATH);
    seen.arguments = text;
    // Here the expected folder is not empty, so clearing what the arguments left is enough.
    text[0] = '\0';
    link->GetWorkingDirectory(text, MAX_PATH);
    seen.workingDirectory = text;
    std::strcpy(text, "unread");
    link->GetDescription(text, MAX_PATH);
    seen.description = text;
    std::strcpy(text, "unread");
    link->GetIconLocation(text, MAX_PATH, &seen.iconIndex);
    seen.iconPath = text;
    link->GetHotkey(&seen.hotkey);
    seen.loaded = true;
    return seen;
}

// Names of the plain files directly in the folder; subfolders are skipped, "." and ".." among
// them. A missing folder gives the same empty set as an empty one.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    UniqueFind search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (!search) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(found.cFileName);
    } while (FindNextFileA(search.get(), &found));
    return names;
}

// The install folder is just a string in the engine: no game is put there, so the links are
// checked by what they store and not by opening their targets.
class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        // A run that was cut short may have left its group behind.
        removeGroup();
        setUpAsProduct(engine_);
        std::strcpy(engine_.installation.installDir, "C:\\ゲーム\\Zarvik\\Velmora");
    }
    void TearDown() override {
        removeGroup();
        // removeGroup takes the maker folder only when it is empty. This also clears one that
        // still holds another group, such as Zarvik\Other after a test that stopped halfway.
        removeTree(commonProgramsFolder() + "\\Zarvik");
    }
    SetupEngine engine_;
};

TEST_F(Shortcuts, GroupHoldsTheThreeLinksWithTheirTargetsAndFolder) {
    // A link that exists already is overwritten.
    CreateDirectoryA((commonProgramsFolder() + "\\Zarvik").c_str(), nullptr);
    // CreateDirectoryA makes one level at a time, so the maker folder has to come first.
    CreateDirectoryA(groupFolder().c_str(), nullptr);
    // These bytes are no link: were the file left as it is, loadLink would fail on README.lnk
    // below.
    writeFile(groupFolder() + "\\README.lnk", "stale");

    ASSERT_TRUE(createShortcuts(engine_.installation, engine_.group, 1));
    EXPECT_EQ(std::string(engine_.group.shortcutRoot), commonProgramsFolder());
    // The whole set is compared, so an additional file fails the test as well as a missing one.
    EXPECT_EQ(filesIn(groupFolder()), (std::set<std::string>{"Velmora.lnk", "README.lnk", "アンインストール.lnk"}));
    // The uninstall link starts the setup that stays with the game, in its own folder.
    const std::string game = "C:\\ゲーム\\Zarvik\\Velmora";
    const struct {
        const char* file;
        std::string folder;
        const char* target;
        const char* arguments;
    } links[] = {{"Velmora.lnk", game, "Velmora.exe", ""},
                 {"README.lnk", game, "readme.txt", ""},
                 {"アンインストール.lnk", installedSetupFolder(), "VelmoraSetup.exe", "/UNINSTALL"}};
    for (const auto& [file, folder, target, arguments] : links) {
        LinkSeen seen = loadLink(groupFolder() + "\\" + file);
        ASSERT_TRUE(seen.loaded) << file;
        EXPECT_EQ(seen.path, folder + "\\" + target) << file;
        EXPECT_EQ(seen.arguments, arguments) << file;
        EXPECT_EQ(seen.workingDirectory, folder) << file;
        // No description, no icon of its own (the target's shows), no hot key.
        EXPECT_EQ(seen.description, "") << file;
        EXPECT_EQ(seen.iconPath, "") << file;
        EXPECT_EQ(seen.iconIndex, 0) << file;
        EXPECT_EQ(seen.hotkey, 0) << file;
        // The link format's reader hands back only normal, maximised or minimised, so the
        // show command is read where the file stores it: the header's field at 0x3C.
        std::string raw = readFile(groupFolder() + "\\" + file);
        // The four bytes at 0x3C end at 0x40; a shorter file must stop the test before memcmp
        // reads past its end.
        ASSERT_GT(raw.size(), 0x40u);
        // The field is a little-endian 32-bit number, so 05 00 00 00 is 5, SW_SHOW. It is compared
        // by length because three of its bytes are zero and would end a string.
        EXPECT_EQ(std::memcmp(raw.data() + 0x3C, "\x05\0\0\0", 4), 0) << file;
    }
}

TEST_F(Shortcuts, KindZeroPutsTheGroupInTheStartMenuFolderItself) {
    char startMenu[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, startMenu, CSIDL_COMMON_STARTMENU, FALSE));
    const std::string group = std::string(startMenu) + "\\Zarvik\\Velmora";
    // TearDown cleans only under the Programs folder, so this group needs a guard of its own. As a
    // destructor it also runs when an ASSERT leaves the test early, and it takes the maker folder
    // only if that is empty by then.
    struct DropGroup {
        std::string group, maker;
        ~DropGroup() {
            removeTree(group);
            RemoveDirectoryA(maker.c_str());
        }
    } drop{group, std::string(startMenu) + "\\Zarvik"};

    ASSERT_TRUE(createShortcuts(engine_.installation, engine_.group, 0));
    EXPECT_EQ(std::string(engine_.group.shortcutRoot), startMenu);
    EXPECT_EQ(filesIn(group), (std::set<std::string>{"Velmora.lnk", "README.lnk", "アンインストール.lnk"}));
    LinkSeen seen = loadLink(group + "\\Velmora.lnk");
    ASSERT_TRUE(seen.loaded);
    EXPECT_EQ(seen.path, "C:\\ゲーム\\Zarvik\\Velmora\\Velmora.exe");
    EXPECT_FALSE(exists(groupFolder())) << "kind 0 is not the Programs folder";
}

// Two removals: one beside another group of the same maker, whose folder must survive, and one
// where the links are already gone and both folder levels must still go.
TEST_F(Shortcuts, RemoveTakesTheGroupAndKeepsAMakerFolderWithAnotherGroup) {
    ASSERT_TRUE(createShortcuts(engine_.installation, engine_.group, 1));
    std::string other = commonProgramsFolder() + "\\Zarvik\\Other";
    CreateDirectoryA(other.c_str(), nullptr);
    removeShortcuts(engine_.installation, engine_.group);
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_TRUE(exists(other));

    // Links already deleted by hand: the empty folders still go.
    RemoveDirectoryA(other.c_str());
    ASSERT_TRUE(createShortcuts(engine_.installation, engine_.group, 1));
    // filesIn has finished its search and closed it before the first delete, so the deletions
    // cannot disturb the listing.
    for (const std::string& file : filesIn(groupFolder())) DeleteFileA((groupFolder() + "\\" + file).c_str());
    removeShortcuts(engine_.installation, engine_.group);
    EXPECT_FALSE(exists(commonProgramsFolder() + "\\Zarvik"));
}

TEST_F(Shortcuts, OnlyTheTwoKnownKindsMakeAGroup) {
    // Filled with text beforehand, so that the empty string checked below can only come from the
    // call itself clearing the old root.
    std::memset(engine_.group.shortcutRoot, 'x', sizeof engine_.group.shortcutRoot - 1);
    EXPECT_FALSE(createShortcuts(engine_.installation, engine_.group, 2));
    EXPECT_EQ(engine_.group.shortcutRoot[0], '\0');
    EXPECT_FALSE(exists(commonProgramsFolder() + "\\Zarvik"));

    // A link whose folder cannot be made fails, and the rest are not attempted.
    writeFile(commonProgramsFolder() + "\\Zarvik", "not a folder");
    // A plain file now has the maker folder's name, so no group folder can be made beneath it.
    EXPECT_FALSE(createShortcuts(engine_.installation, engine_.group, 1));
    // RemoveDirectoryA, which removeGroup uses on this path, does not delete a file.
    DeleteFileA((commonProgramsFolder() + "\\Zarvik").c_str());
}

}  // namespace
