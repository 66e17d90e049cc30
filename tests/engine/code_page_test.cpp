// Texts cross to the system in code page 932 whatever the system's own code page is.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "engine/code_page.h"
#include "engine/file_predicates.h"
#include "engine/text_format.h"
#include "support/test_support.h"

namespace {

using testing_support::TempFolder;

struct RoundTrip {
    const char* narrow;
    const wchar_t* wide;
};

TEST(CodePage, JapaneseTextsRoundTripWhateverTheSystemCodePage) {
    const RoundTrip cases[] = {
        {"アンインストール", L"アンインストール"},
        {"ｷｬﾝｾﾙ", L"ｷｬﾝｾﾙ"},
        {"C:\\ゲーム\\表示\\ソフト", L"C:\\ゲーム\\表示\\ソフト"},
        {"～－―＼", L"～－―＼"},
        {"Velmora　をアップデートしますか？", L"Velmora　をアップデートしますか？"},
        {"", L""},
    };
    for (const RoundTrip& c : cases) {
        wchar_t wide[64];
        ASSERT_TRUE(toWide(wide, 64, c.narrow)) << c.narrow;
        EXPECT_STREQ(wide, c.wide) << c.narrow;
        char narrow[64];
        ASSERT_TRUE(fromWide(narrow, sizeof narrow, c.wide)) << c.narrow;
        EXPECT_STREQ(narrow, c.narrow);
    }
}

TEST(CodePage, TextsThatCannotBeHeldOrDoNotFitFail) {
    char narrow[16] = "old";
    // é and € exist in 1252 but not in 932; no best-fit "e" and no '?' may stand in.
    EXPECT_FALSE(fromWide(narrow, sizeof narrow, L"C:\\Jos\u00e9"));
    EXPECT_STREQ(narrow, "");
    EXPECT_FALSE(fromWide(narrow, sizeof narrow, L"\u20ac"));
    // 4 characters are 8 bytes: 8 with the terminator does not fit, 9 does.
    EXPECT_FALSE(fromWide(narrow, 8, L"表示表示"));
    EXPECT_TRUE(fromWide(narrow, 9, L"表示表示"));

    wchar_t wide[8] = L"old";
    EXPECT_FALSE(toWide(wide, 4, "abcd"));
    EXPECT_STREQ(wide, L"");
    EXPECT_TRUE(toWide(wide, 5, "abcd"));
    // A lead byte with no trail is no Shift-JIS text.
    EXPECT_FALSE(toWide(wide, 8, "a\x82"));
    EXPECT_FALSE(toWide(wide, 0, ""));
}

struct Walk {
    const char* path;
    size_t lastBackslashAt;  // strlen(path) when there is none
    bool endsWithBackslash;
};

TEST(CodePage, TrailBytes5CAreNoSeparators) {
    // "表" is 95 5C, "ソ" 83 5C, "―" 81 5C: the 5C of each is a trail byte.
    const Walk cases[] = {
        {"C:\\表", 2, false},
        {"C:\\ゲーム\\表", 9, false},
        {"表", 2, false},
        {"C:\\ソ\\", 5, true},
        {"ソ―表", 6, false},
        {"\\\\server\\share\\", 14, true},
    };
    for (const Walk& c : cases) {
        char path[64];
        ASSERT_TRUE(copyText(path, sizeof path, c.path));
        char* last = lastBackslash(path);
        size_t at = last ? static_cast<size_t>(last - path) : std::strlen(path);
        EXPECT_EQ(at, c.lastBackslashAt) << c.path;
        EXPECT_EQ(endsWithBackslash(path), c.endsWithBackslash) << c.path;
    }
    const char* text = "aソb";
    EXPECT_EQ(nextChar(text + 1), text + 3);
    EXPECT_EQ(previousChar(text, text + 3), text + 1);
    EXPECT_EQ(previousChar(text, text), text);

    // A lead byte with nothing after it (a text cut inside a character) is taken alone:
    // the walk stops at the terminator, never past it into what follows in memory.
    const char cut[] = {'a', '\x83', '\0', '\\', 'x', '\0'};
    EXPECT_EQ(nextChar(cut + 1), cut + 2);
    EXPECT_EQ(nextChar(cut + 2), cut + 2);
    char cutCopy[sizeof cut];
    std::memcpy(cutCopy, cut, sizeof cut);
    EXPECT_EQ(nextChar(cutCopy + 1), cutCopy + 2);
    EXPECT_EQ(lastBackslash(cutCopy), nullptr) << "the walk went past the terminator";
    EXPECT_FALSE(endsWithBackslash(cutCopy));
}

TEST(CodePage, NamesCompareAsTheFileSystemFoldsThem) {
    EXPECT_TRUE(sameTextIgnoringCase("Zarvik\\VELMORA", "zarvik\\Velmora"));
    EXPECT_TRUE(sameTextIgnoringCase("ゲーム", "ゲーム"));
    EXPECT_FALSE(sameTextIgnoringCase("ゲーム", "ゲーマ"));
    // Half-width ﾀ (C0) and the kanji lead byte E0 fold together in code page 1252 (À, à).
    EXPECT_FALSE(sameTextIgnoringCase("\xC0", "\xE0\x40"));
    EXPECT_FALSE(sameTextIgnoringCase("Velmora", "Velmor"));
}

TEST(CodePage, SystemPathThatCodePage932CannotHoldIsTakenInItsShortForm) {
    TempFolder base;
    wchar_t buffer[MAX_PATH];
    ASSERT_TRUE(toWide(buffer, MAX_PATH, base.path().c_str()));
    // A folder the base's own removal (through 932 names) could not name is removed here.
    struct WideFolder {
        std::wstring path;
        ~WideFolder() { RemoveDirectoryW(path.c_str()); }
    } made{std::wstring(buffer) + L"\\Jos\u00e9 Downloads"};
    const std::wstring& folder = made.path;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    char narrow[MAX_PATH];
    wchar_t shortForm[MAX_PATH];
    DWORD shortLength = GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
    if (shortLength == 0 || std::wcscmp(shortForm, folder.c_str()) == 0) {
        EXPECT_FALSE(fromSystemPath(narrow, sizeof narrow, folder.c_str()));
    } else {
        ASSERT_TRUE(fromSystemPath(narrow, sizeof narrow, folder.c_str()));
        // The short name leads to the same folder.
        EXPECT_NE(GetFileAttributesW(shortForm), INVALID_FILE_ATTRIBUTES);
        wchar_t back[MAX_PATH];
        ASSERT_TRUE(toWide(back, MAX_PATH, narrow));
        EXPECT_STREQ(back, shortForm);
    }
    char plain[MAX_PATH];
    ASSERT_TRUE(fromSystemPath(plain, sizeof plain, L"C:\\ゲーム"));
    EXPECT_STREQ(plain, "C:\\ゲーム");
}

}  // namespace
