// The clean-up copy's folder in the temporary folder, which an elevated or system run
// shares with every account: only a folder made now is used, whatever stood at a name
// before (a folder holding a planted program, a link to another folder, a file) stays as
// it was, and a copy never let go leaves nothing.
#include <gtest/gtest.h>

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

}  // namespace
