// The manual's place beside the disc's product folder, for folder names whose Shift-JIS
// bytes hold 0x5C ("表" is 95 5C, "ソ" 83 5C), which is no separator.
#include <gtest/gtest.h>

#include <string>

#include "ui/setup_commands.h"

namespace {

TEST(ManualPath, TheManualLiesBesideTheProductFolderWhateverTheNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\Velmora", "D:\\manual\\manual.html"},
        {"C:\\表示\\Velmora", "C:\\表示\\manual\\manual.html"},
        {"C:\\ソフト\\表", "C:\\ソフト\\manual\\manual.html"},
        {"C:\\表示\\ソフト\\Velmora", "C:\\表示\\ソフト\\manual\\manual.html"},
    };
    for (const auto& [source, expected] : cases) {
        char path[1024] = {};
        ASSERT_TRUE(manualPath(source, path, sizeof path)) << source;
        EXPECT_EQ(std::string(path), expected) << source;
    }
    char small[16];
    EXPECT_FALSE(manualPath("C:\\表示\\Velmora", small, sizeof small));
}

}  // namespace
