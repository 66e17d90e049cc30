// The split of a command line into arguments, the wide form as the system hands it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct Split {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
};

TEST(CommandLineSplit, FollowsThePlatformAndKeepsAFolderRootWhole) {
    const Split cases[] = {
        {L"VelmoraSetup.exe", {}},
        {L"\"C:\\a b\\VelmoraSetup.exe\"  /S\t-dir=x ", {L"/S", L"-dir=x"}},
        {L"p /DIR=\"C:\\Game Folder\" /S", {L"/DIR=C:\\Game Folder", L"/S"}},
        // 表 is one UTF-16 unit: its Shift-JIS trail byte 0x5C never meets the quote.
        {L"p /DIR=\"C:\\表\" /S", {L"/DIR=C:\\表", L"/S"}},
        // A folder root before the closing quote keeps its backslash.
        {L"p /DIR=\"D:\\\" /LOG=x", {L"/DIR=D:\\", L"/LOG=x"}},
        {L"p /DIR=\"D:\\Games\\\"", {L"/DIR=D:\\Games\\"}},
        // Elsewhere the platform's rules: 2n backslashes and a quote are n and a quote
        // mark; 2n+1 are n and a literal quote; backslashes before anything else stay.
        {L"p a\\\\\"b c\"", {L"a\\b c"}},
        {L"p a\\\"b", {L"a\"b"}},
        {L"p \\\\server\\share\\x", {L"\\\\server\\share\\x"}},
        {L"p \"a\"\"b\"", {L"a\"b"}},
        {L"p \"\"", {L""}},
    };
    for (const Split& c : cases) {
        std::vector<std::wstring> got = splitCommandLine(c.line);
        EXPECT_EQ(got, c.arguments) << testing::PrintToString(std::wstring(c.line));
    }
}

}  // namespace
