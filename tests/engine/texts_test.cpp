// The program's texts reach the binary as Shift-JIS bytes.
#include <gtest/gtest.h>

#include <string>

#include "app/product_profile.h"
#include "ui/dialog_controls.h"

namespace {

// Renders a text's bytes as spaced hex pairs, so the tests compare the exact encoding instead of
// glyphs that depend on how source and console are decoded. The cases check stored literals first,
// then texts formatted at run time, then the code page of the process itself.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Shift-JIS bytes of 0x80 and above would be negative in a signed char and index before
    // digits; unsigned, 0x8A gives 8 and then A.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct TextCase {
    const char* text;
    const char* expectedHex;
};

TEST(ShiftJisTexts, LiteralsAreEncodedInCodePage932) {
    const TextCase cases[] = {
        {productProfile.windowClassName, "56 65 6C 6D 6F 72 61 81 40 83 5A 83 62 83 67 83 41 83 62 83 76"},
        {"ｷｬﾝｾﾙ", "B7 AC DD BE D9"},
        {"確認", "8A 6D 94 46"},
        {"終了", "8F 49 97 B9"},
        {"アップデートが完了しました。",
         "83 41 83 62 83 76 83 66 81 5B 83 67 82 AA 8A AE 97 B9 82 B5 82 DC 82 B5 82 BD 81 42"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(hex(c.text), c.expectedHex) << c.text;
}

TEST(ShiftJisTexts, UpdateQuestionAndCaption) {
    char question[256];
    // ASSERT ends the test here on failure, so the uninitialized buffer is never read.
    ASSERT_TRUE(formatUpdateQuestion(question, sizeof question, productProfile.title));
    // "Velmora", U+3000, "を", LF, "アップデートしますか？"
    EXPECT_EQ(hex(question),
              "56 65 6C 6D 6F 72 61 81 40 82 F0 0A 83 41 83 62 83 76 83 66 81 5B 83 67 82 B5 82 DC "
              "82 B7 82 A9 81 48");
    char caption[64];
    ASSERT_TRUE(formatUpdateCaption(caption, sizeof caption, productProfile.title));
    EXPECT_STREQ(caption, "Velmora Updata");
}

// The ANSI Windows calls decode narrow strings by this code page, so correct bytes alone would not
// display correctly.
TEST(ShiftJisTexts, ProcessRunsInTheJapaneseCodePage) { EXPECT_EQ(GetACP(), 932u); }

}  // namespace
