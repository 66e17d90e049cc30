// The folder check on the path forms a record or a command line can carry, and the link
// counts the update's single-name looks rely on, made from both sides of Wine.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "engine/checked_folder.h"
#include "engine/file_predicates.h"
#include "engine/long_path.h"
#include "support/test_support.h"
#include "support/unix_side.h"

namespace {

using namespace testing_support;

// An empty string comes back when toLongForm fails, so the system call that gets it fails as well
// and the test's assertion shows it.
std::wstring longFormOf(const std::wstring& path) {
    wchar_t out[kLongPathCapacity];
    return toLongForm(path.c_str(), out, kLongPathCapacity) ? out : L"";
}

std::wstring upperCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Makes one level only, so callers name a parent before its children. Going through the long form
// lets it make folders past MAX_PATH.
bool makeFolder(const std::wstring& path) { return CreateDirectoryW(longFormOf(path).c_str(), nullptr) != 0; }

// A path is taken only when it names the folder itself: any spelling the system reads as
// that folder's own name passes, and a link at any level, even one that ends at the same
// folder, is refused. Past MAX_PATH the system's name for the handle comes another way.
TEST(CheckedFolder, TakesEverySpellingOfTheFolderAndNoLinkToIt) {
    TempFolder base("checked");
    const std::string b8 = base.path();
    const std::wstring b = fromShiftJis(b8);
    // The tilde in "a~b" belongs to an ordinary long name: it must pass, so a tilde alone cannot
    // be grounds for refusal.
    for (const wchar_t* name : {L"\\Zarvik", L"\\Zarvik\\Velmora", L"\\Zarvik\\x", L"\\LongFolderName",
                                L"\\LongFolderName\\Velmora", L"\\a~b", L"\\a~b\\Velmora", L"\\other",
                                L"\\other\\Velmora", L"\\other\\Zarvik", L"\\other\\Zarvik\\Velmora"}) {
        ASSERT_TRUE(makeFolder(b + name)) << utf8(name);
    }
    std::wstring deep = b;
    const std::wstring level = L"\\a-folder-name-of-forty-characters-long-";
    // Each level adds 40 characters, its backslash included, so the loop ends with a path of 300
    // to 339 characters, well past MAX_PATH wherever the temporary folder lies.
    while (deep.size() < MAX_PATH + 40) {
        deep += level;
        ASSERT_TRUE(makeFolder(deep));
    }
    ASSERT_TRUE(makeUnixSymbolicLink(b8 + "\\linkedZarvik", b8 + "\\other\\Zarvik"));
    ASSERT_TRUE(makeUnixSymbolicLink(b8 + "\\Zarvik\\linkedVelmora", b8 + "\\other\\Velmora"));
    // This link leads back to its own parent, so a path through it ends at the very folder the
    // accepted spellings name. Comparing only the final folders would let it pass.
    ASSERT_TRUE(makeUnixSymbolicLink(b8 + "\\Zarvik\\itself", b8 + "\\Zarvik"));
    // A link whose own name looks like a generated short name, the counterpart of the real short
    // name taken below.
    ASSERT_TRUE(makeUnixSymbolicLink(b8 + "\\LINKED~1", b8 + "\\other\\Zarvik"));
    ASSERT_TRUE(makeUnixSymbolicLink(b8 + "\\deepLink", b8 + toShiftJis(level)));
    wchar_t shortForm[kLongPathCapacity];
    const DWORD shortLength = GetShortPathNameW((b + L"\\LongFolderName").c_str(), shortForm, kLongPathCapacity);
    // When the buffer is too small the call returns the size it needs, so a length at or above the
    // capacity is a failure too.
    ASSERT_TRUE(shortLength > 0 && shortLength < kLongPathCapacity);
    const std::wstring shortened(shortForm, shortLength);
    // Without a tilde the system gave no separate short name, and the cases built on it would only
    // repeat the long spelling.
    ASSERT_NE(shortened.find(L'~'), std::wstring::npos) << utf8(shortened);
    wchar_t previous[kLongPathCapacity];
    ASSERT_TRUE(GetCurrentDirectoryW(kLongPathCapacity, previous));
    // The relative cases "Velmora" and "C:Velmora" are resolved from here; the second also needs
    // the temporary folder to be on drive C.
    ASSERT_TRUE(SetCurrentDirectoryW((b + L"\\Zarvik").c_str()));

    const std::wstring game = b + L"\\Zarvik\\Velmora";
    // deepLink stands for the first long level, so that level is cut out along with the base:
    // base\level\level\... becomes base\deepLink\level\..., the same folder reached through a
    // link.
    const std::wstring deepViaLink = b + L"\\deepLink" + deep.substr(b.size() + level.size());
    struct Case {
        std::wstring path;
        bool taken;
    };
    const std::vector<Case> cases = {
        {game, true},
        {upperCase(game), true},
        {L"\\\\?\\" + game, true},
        {b + L"\\Zarvik\\.\\Velmora", true},
        {b + L"\\Zarvik\\x\\..\\Velmora", true},
        {b + L"/Zarvik/Velmora", true},
        {game + L". .", true},  // the system drops a last name's trailing dots and blanks
        {b + L"\\Zarvik.\\Velmora", true},
        {L"Velmora", true},
        {L"C:Velmora", true},
        {shortened + L"\\Velmora", true},
        {upperCase(shortened) + L"\\VELMORA", true},
        {b + L"\\a~b\\Velmora", true},
        {L"C:\\", true},
        {L"\\\\?\\C:\\", true},
        {deep, true},
        {longFormOf(upperCase(deep)), true},
        {b + L"\\linkedZarvik\\Velmora", false},
        {b + L"\\LINKED~1\\Velmora", false},
        {b + L"\\Zarvik\\linkedVelmora", false},
        {b + L"\\Zarvik\\itself\\Velmora", false},
        {b + L"\\other\\..\\linkedZarvik\\Velmora", false},
        {deepViaLink, false},
        {longFormOf(deepViaLink), false},
        {L"\\\\?\\" + b + L"\\Zarvik\\x\\..\\Velmora", false},
    };
    for (const Case& c : cases) {
        UniqueHandle folder(openCheckedFolderUnseen(c.path.c_str()));
        EXPECT_EQ(static_cast<bool>(folder), c.taken) << utf8(c.path);
    }
    // A process's current folder is held open and could not be removed, so this comes before the
    // clean-up.
    SetCurrentDirectoryW(previous);
    for (const char* link : {"\\linkedZarvik", "\\Zarvik\\linkedVelmora", "\\Zarvik\\itself", "\\LINKED~1",
                             "\\deepLink"}) {
        EXPECT_TRUE(removeUnixSymbolicLink(b8 + link)) << link;
    }
    // RemoveDirectoryW takes only empty folders, so the chain goes from the deepest level up, one
    // name cut off each round until the base is left.
    while (deep.size() > b.size()) {
        RemoveDirectoryW(longFormOf(deep).c_str());
        deep.resize(deep.rfind(L'\\'));
    }
}

// A file's names count the same whether a Windows program or a Linux tool made them,
// and a name going at its handle's close is still counted until then.
TEST(CheckedFolder, LinkCountsHoldEveryNameWhoeverMadeIt) {
    TempFolder base("links");
    const std::string b = base.path();
    for (const char* name : {"single", "windows", "linux"}) ASSERT_TRUE(writeFile(b + "\\" + name, name));
    // Distinct attributes on this file show that they are read along with the count. The table
    // expects the archive bit too, though it is not set here.
    ASSERT_TRUE(SetFileAttributesA((b + "\\single").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(CreateHardLinkA((b + "\\windows.2").c_str(), (b + "\\windows").c_str(), nullptr));
    for (const char* name : {"linux.2", "linux.3"}) {
        ASSERT_TRUE(runLinux({"/bin/ln", unixPathOf(b + "\\linux"), unixPathOf(b + "\\" + name)}));
    }
    ASSERT_TRUE(makeUnixSymbolicLink(b + "\\symbolic", b + "\\windows"));
    // A failed open or query is recorded without ending the test, since an ASSERT cannot be used
    // in a function that returns a value.
    auto facts = [&](const char* name) {
        UniqueHandle file(CreateFileA((b + "\\" + name).c_str(), FILE_READ_ATTRIBUTES | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        LinksAndAttributes found;
        EXPECT_TRUE(file && linksAndAttributesOf(file.get(), found)) << name;
        return found;
    };
    struct Case {
        const char* name;
        DWORD links;
        DWORD attributes;
    };
    // The count includes the name asked about: "linux" plus its two hard links is 3. A symbolic
    // link adds none, so "windows" stays at 2 with "symbolic" beside it.
    const Case cases[] = {
        {"single", 1, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        {"windows", 2, FILE_ATTRIBUTE_ARCHIVE},
        {"windows.2", 2, FILE_ATTRIBUTE_ARCHIVE},
        {"linux", 3, FILE_ATTRIBUTE_ARCHIVE},
        {"linux.3", 3, FILE_ATTRIBUTE_ARCHIVE},
        {"symbolic", 2, FILE_ATTRIBUTE_ARCHIVE},  // Wine follows it to the file it names
    };
    for (const Case& c : cases) {
        const LinksAndAttributes found = facts(c.name);
        EXPECT_EQ(found.links, c.links) << c.name;
        EXPECT_EQ(found.attributes, c.attributes) << c.name;
    }
    ASSERT_TRUE(removeUnixSymbolicLink(b + "\\symbolic"));
    ASSERT_TRUE(DeleteFileA((b + "\\windows.2").c_str()));
    EXPECT_EQ(facts("windows").links, 1u);
    {
        // The inner scope sets the moment of the close: the count is still 3 while this handle is
        // open, and 2 once the scope has ended.
        UniqueHandle going(CreateFileA((b + "\\linux.3").c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
        ASSERT_TRUE(going && deleteAtClose(going.get()));
        LinksAndAttributes found;
        ASSERT_TRUE(linksAndAttributesOf(going.get(), found));
        EXPECT_EQ(found.links, 3u);
    }
    EXPECT_EQ(facts("linux").links, 2u);
    // A read-only file cannot be deleted, so the attribute is cleared before the temporary folder
    // goes.
    SetFileAttributesA((b + "\\single").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
