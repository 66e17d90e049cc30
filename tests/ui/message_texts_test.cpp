// The front end's tables: every text the engine can name has its own words and box, and
// every outcome its own row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/product_profile.h"
#include "engine/setup_engine.h"
#include "support/test_support.h"
#include "ui/message_texts.h"
#include "ui/outcome_table.h"

namespace {

using namespace testing_support;

// A message the engine names but the table lacks would be shown as an empty box.
TEST(MessageTexts, EveryMessageHasWordsOfItsOwnThatNameItsParts) {
    const UINT notice = MB_OK | MB_ICONWARNING;
    const UINT question = MB_YESNO | MB_ICONQUESTION;
    std::string seen[static_cast<int>(Message::UninstallDone) + 1];
    for (int i = static_cast<int>(Message::None) + 1; i <= static_cast<int>(Message::UninstallDone); ++i) {
        const Message id = static_cast<Message>(i);
        PlayerMessage message(id, {"PART0", "PART1", "PART2", "PART3"});
        char text[kMessageCapacity];
        EXPECT_TRUE(composeMessage(message, text, sizeof text)) << i;
        EXPECT_NE(text[0], '\0') << i;
        seen[i] = text;
        // Only these two share their words: a held file and a running program keep the
        // uninstall alike, each text in a room of its own size.
        const auto pair = [](int a, int b) {
            return a == static_cast<int>(Message::UninstallProgramRuns) && b == static_cast<int>(Message::UninstallFileHeld);
        };
        for (int j = 1; j < i; ++j) {
            if (!pair(j, i)) EXPECT_NE(seen[j], seen[i]) << j << " and " << i << " say the same";
        }
        const std::string caption = messageCaption(id);
        EXPECT_TRUE(caption == "確認" || caption == "終了") << i;
        const UINT style = messageStyle(id);
        const bool asks = id == Message::InstallFolderQuestion || id == Message::UninstallQuestion;
        EXPECT_EQ(style, asks ? question : notice) << i;
    }
    // A part is named where the text names it, never left as a format.
    PlayerMessage held(Message::UpdateNotReplaced, {"grd.pac"});
    held.programs = {{"Velmora.exe", 7}};
    char text[kMessageCapacity];
    ASSERT_TRUE(composeMessage(held, text, sizeof text));
    EXPECT_EQ(fromShiftJis(text), L"grd.pac を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。\n"
                                  L"使用中のプログラム: Velmora.exe（プロセス ID 7）");
    EXPECT_EQ(std::strchr(text, '%'), nullptr);
}

// A text that does not fit its box's room is not shown cut: the question of a folder too
// long for it is refused whole.
TEST(MessageTexts, ATextThatDoesNotFitItsRoomIsNotShownCut) {
    const std::string longTitle(300, 'v');
    PlayerMessage question(Message::UninstallQuestion, {longTitle.c_str()});
    char text[kMessageCapacity];
    EXPECT_FALSE(composeMessage(question, text, sizeof text));
    EXPECT_STREQ(text, "");
}

// A question that cannot be worded whole is not asked and counts as declined: no folder
// the install can make (its path field holds 259 bytes) and no uninstall of this product
// may ever reach that, or a player's install would end with no box at all.
TEST(MessageTexts, TheDeepestInstallFolderAndTheProductAreAskedWhole) {
    // The deepest folder of double-byte names, as a /DIR or the picker can give one.
    std::string folder = "C:";
    while (folder.size() + 3 < kTextCapacity) folder += "\\\x83\x51";
    folder.resize(kTextCapacity - 1, 'v');
    ASSERT_EQ(folder.size(), kTextCapacity - 1);
    char text[kMessageCapacity];
    // The medium it names as deep, on a disc whose label fills its field.
    const std::string label(32, 'V');
    PlayerMessage deepest(Message::InstallFolderQuestion, {folder.c_str(), folder.c_str(), label.c_str()});
    ASSERT_STREQ(deepest.parts[0], folder.c_str());
    ASSERT_STREQ(deepest.parts[1], folder.c_str());
    EXPECT_TRUE(composeMessage(deepest, text, sizeof text));
    EXPECT_EQ(std::string(text), folder + "\nフォルダを作成します。\nコピー元: " + folder + "（ディスク " + label + "）\nよろしいですか？");
    PlayerMessage uninstall(Message::UninstallQuestion, {productProfile.title});
    EXPECT_TRUE(composeMessage(uninstall, text, sizeof text));
    EXPECT_EQ(std::string(text), std::string(productProfile.title) + " のアンインストールを開始します。\n開始してもよろしいですか？");
}

// The programs and files a box names are the front end's to word: a list too long for its
// room ends with the programs named so far, and counts the files it leaves out, the box's
// own words kept whole.
TEST(MessageTexts, ListsOfProgramsAndFilesKeepTheBoxWhole) {
    const std::string longName(300, 'p');
    const std::string longFile(200, 'f');
    struct Case {
        const char* what;
        Message id;
        std::vector<NamedProgram> programs;
        std::vector<std::string> files;
        std::wstring tail;  // how the text ends
    };
    const Case cases[] = {
        {"two holders", Message::UninstallFileHeld, {{"Velmora.exe", 12}, {"ランチャー", 3}}, {},
         L"アンインストールを行ってください。\n使用中のプログラム: Velmora.exe（プロセス ID 12）、ランチャー（プロセス ID 3）"},
        {"no holder named", Message::UninstallFileHeld, {}, {}, L"アンインストールを行ってください。"},
        {"holders past the room", Message::UpdateNotReplaced, {{longName, 1}, {longName, 2}, {longName, 3}}, {},
         L"（プロセス ID 1）、" + fromShiftJis(longName) + L"（プロセス ID 2）"},
        {"the running program", Message::UninstallProgramRuns, {{"Velmora.exe", 4321}}, {},
         L"\n使用中のプログラム: Velmora.exe（プロセス ID 4321）"},
        {"files left", Message::UninstallFileLeft, {}, {"grd.pac", "vic.pac"}, L"\n残っているファイル: grd.pac、vic.pac"},
        {"files past the room", Message::UninstallFileLeft, {},
         {longFile, longFile, longFile, longFile, "grd.pac", "vic.pac"},
         L"、" + fromShiftJis(longFile) + L" ほか 3 個"},
        {"the files' words for the log", Message::FilesNamed, {}, {"grd.pac", "vic.pac"}, L"grd.pac、vic.pac"},
        {"the holders' words for the log", Message::ProgramsNamed, {{"?", 9}}, {}, L"?（プロセス ID 9）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerMessage message(c.id, {"grd.pac", "理由", "5"});
        message.programs = c.programs;
        message.files = c.files;
        char text[kMessageCapacity];
        EXPECT_TRUE(composeMessage(message, text, sizeof text));
        const std::wstring shown = fromShiftJis(text);
        ASSERT_GE(shown.size(), c.tail.size()) << utf8(shown);
        EXPECT_EQ(shown.substr(shown.size() - c.tail.size()), c.tail) << utf8(shown);
    }
}

TEST(OutcomeTable, EveryOutcomeHasItsOwnRow) {
    for (int i = static_cast<int>(Outcome::Done); i <= static_cast<int>(Outcome::Failed); ++i) {
        const Outcome outcome = static_cast<Outcome>(i);
        EXPECT_EQ(outcomeTexts(outcome).outcome, outcome) << i;
    }
    EXPECT_EQ(outcomeTexts(Outcome::FileHeld).exitCode, 32);
    EXPECT_EQ(outcomeTexts(Outcome::Downgrade).exitCode, 1638);
    EXPECT_STREQ(outcomeTexts(Outcome::Done).caption, "終了");
}

}  // namespace
