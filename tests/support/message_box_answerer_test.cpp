// The message-box fixture itself: a box that nobody expected must fail the test at
// once, never leave the code under test waiting in it until ctest gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace testing_support;

struct ShownBox {
    const char* caption;
    const char* text;
};

TEST(MessageBoxAnswerer, AnswersTheExpectedBoxAndClosesEveryOtherAtOnce) {
    struct Case {
        const char* what;
        std::vector<ShownBox> boxes;
        bool passes;
        std::wstring unexpected;
    };
    const Case cases[] = {
        {"the one box", {{"終了", "アップデートが完了しました。"}}, true, L""},
        {"a second box", {{"終了", "one"}, {"終了", "two"}}, false, L"終了: two\n"},
        {"another caption first", {{"Error", "oops"}, {"終了", "one"}}, false, L"Error: oops\n"},
        {"no box at all", {}, false, L""},
    };
    for (const Case& c : cases) {
        DWORD start = GetTickCount();
        MessageBoxAnswerer answerer({L"終了"}, IDOK, 2000);
        for (const ShownBox& box : c.boxes) {
            MessageBoxW(nullptr, fromShiftJis(box.text).c_str(), fromShiftJis(box.caption).c_str(),
                        MB_OK | MB_ICONWARNING);
        }
        if (c.boxes.empty()) Sleep(2100);
        EXPECT_EQ(answerer.wait(), c.passes) << c.what;
        EXPECT_EQ(answerer.unexpected(), c.unexpected) << c.what;
        EXPECT_LT(GetTickCount() - start, 8000u) << c.what;
    }
}

}  // namespace
