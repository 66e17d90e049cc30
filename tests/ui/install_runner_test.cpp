// The install runner in process, on an install that the user stops at the folder
// question: the runner's warning follows, and each new runner closes the handle of the
// one before.
#include <gtest/gtest.h>

#include "support/program_objects.h"
#include "engine/text_format.h"
#include "support/box_script.h"
#include "support/install_fixture.h"
#include "support/test_support.h"
#include "ui/install_runner.h"
#include "ui/main_dialog.h"

namespace {

using namespace testing_support;

class InstallRunner : public ::testing::Test {
protected:
    void SetUp() override {
        dialogPresenter.showIn(nullptr);
        copyText(savedBase_, sizeof savedBase_, setupEngine.installation.installBase);
        copyText(savedSource_, sizeof savedSource_, setupEngine.installation.sourceDir);
        std::string base = folder_ / "not-yet";
        copyText(setupEngine.installation.installBase, sizeof setupEngine.installation.installBase, base.c_str());
        // A source with the game's program, so that the install goes on to its folder question.
        setUpAsProduct(setupEngine);
        CreateDirectoryA((folder_ / "medium").c_str(), nullptr);
        fillMedium(folder_ / "medium");
        copyText(setupEngine.installation.sourceDir, sizeof setupEngine.installation.sourceDir, (folder_ / "medium").c_str());
    }
    void TearDown() override {
        copyText(setupEngine.installation.installBase, sizeof setupEngine.installation.installBase, savedBase_);
        copyText(setupEngine.installation.sourceDir, sizeof setupEngine.installation.sourceDir, savedSource_);
    }

    // One install declined at the folder question, to the end of its runner.
    HANDLE runDeclinedInstall() {
        BoxScript boxes({{L"確認", IDNO}, {L"確認", IDOK}, {L"確認", IDOK}});
        EXPECT_TRUE(runner_.start(nullptr, setupEngine, closing_));
        EXPECT_NE(runner_.threadId(), 0u);
        for (int waited = 0; waited < 20000 && runner_.alive(); waited += 20) Sleep(20);
        EXPECT_FALSE(runner_.alive()) << "the runner did not end";
        boxes.finish();
        EXPECT_TRUE(boxes.asExpected());
        std::vector<std::wstring> texts = boxes.texts();
        EXPECT_EQ(texts.size(), 3u);
        if (texts.size() == 3) {
            EXPECT_EQ(texts[2], L"インストールが正常に行われませんでした。\nもう一度ご確認の上、インストールを行ってください。");
        }
        return runner_.thread();
    }

    ::InstallRunner runner_;
    CloseRequest closing_;
    TempFolder folder_{"runner"};
    char savedBase_[260];
    char savedSource_[260];
};

TEST_F(InstallRunner, EachRunnerClosesTheHandleOfTheOneBefore) {
    HANDLE first = runDeclinedInstall();
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(first, &flags)) << "the runner's handle is kept until the next runner";
    EXPECT_EQ(WaitForSingleObject(first, 5000), WAIT_OBJECT_0) << "the runner thread ended";

    HANDLE second = runDeclinedInstall();
    EXPECT_NE(second, first);
    EXPECT_FALSE(GetHandleInformation(first, &flags)) << "the first runner's handle was left open";
    EXPECT_TRUE(GetHandleInformation(second, &flags));
}

}  // namespace
