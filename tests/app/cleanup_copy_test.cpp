// The clean-up copy's folder in the temporary folder, which an elevated or system run
// shares with every account: only a folder made now is used, whatever stood at a name
// before (a folder holding a planted program, a link to another folder, a file) stays as
// it was, and a copy never let go leaves nothing.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/cleanup_copy.h"
#include "support/cleanup_copies.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// A program's bytes are never printed: they hold texts the test runner reads as its own.

// Each call fills the buffer with the next byte of the list; past its end, with 0x77.
std::vector<unsigned char> fills;
size_t calls = 0;
BOOLEAN WINAPI foreseeableBytes(PVOID buffer, ULONG length) {
    const unsigned char byte = calls < fills.size() ? fills[calls] : 0x77;
    ++calls;
    std::memset(buffer, byte, length);
    return TRUE;
}

class ForeseeableNames {
public:
    explicit ForeseeableNames(std::vector<unsigned char> bytes) {
        fills = std::move(bytes);
        calls = 0;
        randomBytes = foreseeableBytes;
    }
    ~ForeseeableNames() { randomBytes = saved_; }

private:
    RandomSource saved_ = randomBytes;
};

// The folder a name of one repeated byte gives, in Shift-JIS as the fixtures take paths.
std::string folderOf(unsigned char byte) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    std::string name = "VelmoraSetup.";
    for (int i = 0; i < 16; ++i) name += digits;
    return toShiftJis(temporaryFolder()) + name;
}

std::string runningProgramBytes() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? readFile(path) : "";
}

TEST(CleanupCopyFolder, OnlyAFolderMadeNowIsUsedAndWhatStoodAtANameStaysAsItWas) {
    TempFolder outside("outside");
    const std::string planted = folderOf(0x00);
    const std::string link = folderOf(0x01);
    const std::string file = folderOf(0x02);
    const std::string taken = folderOf(0x03);
    ASSERT_TRUE(CreateDirectoryA(planted.c_str(), nullptr));
    ASSERT_TRUE(writeFile(planted + "\\VelmoraSetup.exe", "a planted program"));
    ASSERT_TRUE(makeUnixSymbolicLink(link, outside.path()));
    ASSERT_TRUE(writeFile(file, "a planted file"));
    {
        ForeseeableNames names({0x00, 0x01, 0x02, 0x03});
        CleanupCopy copy;
        ASSERT_TRUE(copy.prepare("C:\\Games\\Zarvik\\Velmora", ""));
        EXPECT_TRUE(copy.prepared());
        EXPECT_EQ(calls, 4u);
        EXPECT_TRUE(readFile(taken + "\\VelmoraSetup.exe") == runningProgramBytes()) << "no copy in the new folder";
        EXPECT_TRUE(readFile(planted + "\\VelmoraSetup.exe") == "a planted program") << "the planted program changed";
        EXPECT_FALSE(exists(outside / "VelmoraSetup.exe")) << "the copy was written through the link";
        EXPECT_TRUE(readFile(file) == "a planted file") << "the planted file changed";
    }
    // Never let go: the suspended copy is ended and removed with its folder.
    EXPECT_FALSE(exists(taken));
    EXPECT_TRUE(readFile(planted + "\\VelmoraSetup.exe") == "a planted program") << "the planted program changed";

    // With every name it is given already standing, it gives up and makes nothing.
    const std::set<std::wstring> before = cleanupFolders();
    {
        ForeseeableNames names({});
        for (int i = 0; i < 64; ++i) fills.push_back(0x00);
        CleanupCopy copy;
        EXPECT_FALSE(copy.prepare("C:\\Games\\Zarvik\\Velmora", ""));
        EXPECT_FALSE(copy.prepared());
    }
    EXPECT_EQ(cleanupFolders(), before);
    EXPECT_TRUE(readFile(planted + "\\VelmoraSetup.exe") == "a planted program") << "the planted program changed";

    removeUnixSymbolicLink(link);
    DeleteFileA(file.c_str());
    removeTree(planted);
}

std::wstring systemProgram(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder) + L"\\" + name : L"";
}

// Another program put in the copy's place between its write and its start.
void swapForAnotherProgram(const wchar_t* program) {
    DeleteFileW(program);
    CopyFileW(systemProgram(L"notepad.exe").c_str(), program, TRUE);
}

// What the folder is made with, in the security descriptor language.
std::wstring givenAccess;
BOOL WINAPI recordingFolderMaker(LPCWSTR folder, LPSECURITY_ATTRIBUTES attributes) {
    givenAccess = L"(none)";
    wchar_t* text = nullptr;
    if (attributes && attributes->lpSecurityDescriptor &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(attributes->lpSecurityDescriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr)) {
        givenAccess = text;
        LocalFree(text);
    }
    return CreateDirectoryW(folder, attributes);
}

class RecordFolderAccess {
public:
    RecordFolderAccess() { makeCleanupFolder = recordingFolderMaker; }
    ~RecordFolderAccess() { makeCleanupFolder = saved_; }

private:
    FolderMaker saved_ = makeCleanupFolder;
};

class SwapAtStart {
public:
    SwapAtStart() { cleanupCopyWritten = swapForAnotherProgram; }
    ~SwapAtStart() { cleanupCopyWritten = nullptr; }
};

// The temporary folder is the user's: a folder in it made with its inherited access would
// let the user's own unelevated programs replace the copy before the elevated uninstall
// starts it. The system under the tests neither enforces nor keeps an access list, so the
// test reads what the folder is made with; and a copy that is another program at its start is never let go, whoever put it there.
TEST(CleanupCopyFolder, OnlyTheSystemAndAdministratorsMayChangeItAndAnotherProgramThereIsNeverStarted) {
    {
        RecordFolderAccess record;
        CleanupCopy copy;
        ASSERT_TRUE(copy.prepare("C:\\Games\\Zarvik\\Velmora", ""));
        EXPECT_EQ(givenAccess, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    }

    ASSERT_FALSE(systemProgram(L"notepad.exe").empty());
    const std::set<std::wstring> before = cleanupFolders();
    {
        SwapAtStart swap;
        CleanupCopy copy;
        EXPECT_FALSE(copy.prepare("C:\\Games\\Zarvik\\Velmora", "")) << "another program was made the copy";
        EXPECT_FALSE(copy.prepared());
    }
    EXPECT_EQ(cleanupFolders(), before) << "the swapped copy's folder stayed";
}


// A copy that is not let go is removed by the uninstall, with its rights, from a folder in
// the user's temporary folder. The user may rename that folder once the copy's handles are
// gone, or retarget a link on the way to it (a temporary folder named through a junction):
// put a link to another folder at its name, and a removal by the name would take that
// folder's VelmoraSetup.exe, or move it away to wait for the restart. The copy is kept from
// being let go by another program put in its place, and the folder swapped once let loose.
std::string swappedFolder;
std::string swappedTarget;
bool swapped = false;
std::string outsideFolder;
void swapFolderForLink(const wchar_t* folder) {
    swappedFolder = toShiftJis(folder);
    swapped = MoveFileA(swappedFolder.c_str(), (swappedFolder + ".aside").c_str()) &&
              makeUnixSymbolicLink(swappedFolder, outsideFolder);
}

TEST(CleanupCopyFolder, ACopyNotLetGoIsRemovedOnlyFromItsOwnFolderNeverThroughALinkPutAtItsName) {
    TempFolder outside("outside");
    outsideFolder = outside.path();
    ASSERT_TRUE(writeFile(outside / "VelmoraSetup.exe", "a player's own file"));
    swapped = false;
    const std::vector<std::wstring> pendingBefore = pendingRenames();
    {
        SwapAtStart another;
        cleanupFolderLetLoose = swapFolderForLink;
        CleanupCopy copy;
        EXPECT_FALSE(copy.prepare("C:\\Games\\Zarvik\\Velmora", "")) << "another program was let go";
        cleanupFolderLetLoose = nullptr;
    }
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(readFile(outside / "VelmoraSetup.exe") == "a player's own file")
        << "the file in the folder the link leads to went";
    EXPECT_EQ(pendingRenames(), pendingBefore) << "a restart's removal was asked for what the link leads to";
    removeUnixSymbolicLink(swappedFolder);
    removeTree(swappedFolder + ".aside");
    restorePendingRenames(pendingBefore);
}

// The folder just made holds nothing open: the user may rename it at once and put a link
// to another folder at its name, before the copy is written into it. The copy is then
// written nowhere the link leads, and nothing is started.
BOOL WINAPI makeThenSwapForLink(LPCWSTR folder, LPSECURITY_ATTRIBUTES attributes) {
    if (!CreateDirectoryW(folder, attributes)) return FALSE;
    swappedFolder = toShiftJis(folder);
    swapped = MoveFileA(swappedFolder.c_str(), (swappedFolder + ".aside").c_str()) &&
              makeUnixSymbolicLink(swappedFolder, outsideFolder);
    return TRUE;
}

TEST(CleanupCopyFolder, AFolderSwappedForALinkAsItIsMadeGetsNoCopyWhereTheLinkLeads) {
    TempFolder outside("outside");
    outsideFolder = outside.path();
    swapped = false;
    {
        const FolderMaker saved = makeCleanupFolder;
        makeCleanupFolder = makeThenSwapForLink;
        CleanupCopy copy;
        EXPECT_FALSE(copy.prepare("C:\\Games\\Zarvik\\Velmora", "")) << "a copy where the link leads was let go";
        makeCleanupFolder = saved;
    }
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(exists(outside / "VelmoraSetup.exe")) << "the copy was written where the link leads";
    removeUnixSymbolicLink(swappedFolder);
    removeTree(swappedFolder + ".aside");
}

// A left clean-up folder is the user's to rename once the start has looked at it: put a
// link to another folder at its name after that look, and the setup there (this very
// program's bytes, as the installed setup is) would go with it.
void swapForLink(const wchar_t* folder) {
    if (toShiftJis(folder) != swappedFolder) return;
    // Held as the start looks at it, the folder cannot be moved: then nothing is swapped.
    swapped = MoveFileA(swappedFolder.c_str(), (swappedFolder + ".aside").c_str()) &&
              makeUnixSymbolicLink(swappedFolder, swappedTarget);
}

TEST(LeftCleanupFolders, AFolderSwappedForALinkAfterItsLookLeavesTheFolderItLeadsToAsItWas) {
    TempFolder elsewhere("elsewhere");
    swappedTarget = elsewhere.path();
    swappedFolder = folderOf(0x5a);
    swapped = false;
    ASSERT_TRUE(writeFile(elsewhere / "VelmoraSetup.exe", runningProgramBytes()));
    ASSERT_TRUE(CreateDirectoryA(swappedFolder.c_str(), nullptr));
    ASSERT_TRUE(writeFile(swappedFolder + "\\VelmoraSetup.exe", runningProgramBytes()));
    leftCleanupFolderChecked = swapForLink;
    settleLeftCleanupFolders();
    leftCleanupFolderChecked = nullptr;
    EXPECT_TRUE(readFile(elsewhere / "VelmoraSetup.exe") == runningProgramBytes())
        << "the setup the link leads to went" << (swapped ? " (swapped)" : " (not swapped)");
    if (swapped) {
        removeUnixSymbolicLink(swappedFolder);
        removeTree(swappedFolder + ".aside");
    } else {
        // Not swapped, the folder was a clean-up folder like any other: it went.
        EXPECT_FALSE(exists(swappedFolder)) << "the left clean-up folder stayed";
        removeTree(swappedFolder);
    }
}

}  // namespace
