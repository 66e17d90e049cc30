// The split of a command line into arguments, the wide form as the system hands it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct Split {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
    const wchar_t* module = L"C:\\Program Files\\Zarvik\\VelmoraSetup.exe";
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
        // Unquoted, the program's own path with its blanks is its name, in any case, with
        // or without ".exe"; any other unquoted name ends at the first blank.
        {L"C:\\Program Files\\Zarvik\\VelmoraSetup.exe", {}},
        {L"c:\\PROGRAM FILES\\zarvik\\velmorasetup.EXE /S", {L"/S"}},
        {L"C:\\Program Files\\Zarvik\\VelmoraSetup\t/S /DIR=x", {L"/S", L"/DIR=x"}},
        {L"C:\\ゲーム 置き場\\VelmoraSetup.exe /S", {L"/S"}, L"C:\\ゲーム 置き場\\VelmoraSetup.exe"},
        {L"C:\\Program Files\\Zarvik\\VelmoraSetup.exe.bak /S", {L"Files\\Zarvik\\VelmoraSetup.exe.bak", L"/S"}},
        {L"C:\\Program Files\\Zarvik\\VelmoraSetup.ex /S", {L"Files\\Zarvik\\VelmoraSetup.ex", L"/S"}},
        {L"C:\\Program Files\\Other\\VelmoraSetup.exe /S", {L"Files\\Other\\VelmoraSetup.exe", L"/S"}},
        {L"C:\\Program", {}},
    };
    for (const Split& c : cases) {
        std::vector<std::wstring> got = splitCommandLine(c.line, c.module);
        EXPECT_EQ(got, c.arguments) << testing::PrintToString(std::wstring(c.line));
    }
}

struct Narrowing {
    const wchar_t* argument;
    const char* shiftJis;
    bool lost;
};

TEST(CommandLineRead, ArgumentsTurnIntoShiftJisWhateverTheSystemCodePage) {
    const Narrowing cases[] = {
        {L"/S", "/S", false},
        {L"/DIR=C:\\ゲーム\\表", "/DIR=C:\\ゲーム\\表", false},
        {L"/LOG=C:\\ｷｬﾝｾﾙ～.log", "/LOG=C:\\ｷｬﾝｾﾙ～.log", false},
        // Characters of code page 1252 that Shift-JIS lacks: no best-fit "e", a mark instead.
        {L"/LOG=C:\\Jos\u00e9.log", "/LOG=C:\\Jos?.log", true},
        {L"/DIR=C:\\\u00c5\u20ac", "/DIR=C:\\??", true},
        {L"", "", false},
    };
    for (const Narrowing& c : cases) {
        bool lost = !c.lost;
        EXPECT_EQ(shiftJisArgument(c.argument, lost), c.shiftJis) << c.shiftJis;
        EXPECT_EQ(lost, c.lost) << c.shiftJis;
    }
}

// A base is refused by the limit it breaks: its own 259 bytes, or the 259 of the install
// folder <base>\Zarvik\Velmora made from it (a trailing backslash is dropped first).
TEST(CommandLineParse, ABaseIsRefusedForTheLimitItBreaks) {
    struct Base {
        std::string base;
        const char* refusal;  // empty: taken
    };
    const std::string bytes241(241, 'b');
    const Base cases[] = {
        {"F:", ""},
        {"C:\\" + bytes241, ""},
        {"C:\\" + bytes241 + "\\", ""},
        {"C:\\" + bytes241 + "b", "(the install folder <base>\\Zarvik\\Velmora would be 260 bytes, over the 259"},
        {"C:\\" + std::string(256, 'b'), "would be 274 bytes, over the 259 a folder path may have, so the base may have at most 244)"},
        {"C:\\" + std::string(257, 'b'), "(the base is 260 bytes, over the 259 a folder path may have)"},
        // No folder name holds a control character.
        {"C:\\Games\tNew", "(a whole folder path such as D:\\Games)"},
        {"C:\\Ga\x01mes", "(a whole folder path such as D:\\Games)"},
        {"C:\\Games\x1f", "(a whole folder path such as D:\\Games)"},
    };
    for (const Base& c : cases) {
        SCOPED_TRACE(std::to_string(c.base.size()) + " bytes");
        CommandLine line;
        parseArguments(ProgramKind::Setup, {"/S", "/DIR=" + c.base}, line);
        if (!*c.refusal) {
            EXPECT_STREQ(line.refusal, "");
            EXPECT_TRUE(line.haveBase);
            EXPECT_EQ(std::string(line.base), c.base);
        } else {
            EXPECT_NE(std::string(line.refusal).find(c.refusal), std::string::npos) << line.refusal;
            EXPECT_FALSE(line.haveBase);
        }
    }
}

// /? and /HELP in any case, after '/' or '-', in either program; nothing else asks for help.
TEST(CommandLineParse, HelpIsAskedForByEitherNameWithEitherMarkInAnyCase) {
    struct Help {
        ProgramKind program;
        std::vector<std::string> arguments;
        bool help;
    };
    const Help cases[] = {
        {ProgramKind::Setup, {"/?"}, true},
        {ProgramKind::Update, {"-?"}, true},
        {ProgramKind::Setup, {"/help"}, true},
        {ProgramKind::Update, {"-HeLp"}, true},
        {ProgramKind::Setup, {"/S", "/UNINSTALL", "/HELP"}, true},
        {ProgramKind::Update, {"/DIR=x", "/?"}, true},
        {ProgramKind::Setup, {"/HELP=yes"}, false},
        {ProgramKind::Update, {"/??"}, false},
        {ProgramKind::Setup, {"?"}, false},
        {ProgramKind::Setup, {"/H"}, false},
    };
    for (const Help& c : cases) {
        CommandLine line;
        parseArguments(c.program, c.arguments, line);
        SCOPED_TRACE(line.given);
        EXPECT_EQ(line.help, c.help);
        if (!c.help) EXPECT_STRNE(line.refusal, "");
    }
}

}  // namespace
