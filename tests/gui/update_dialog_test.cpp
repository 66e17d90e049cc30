// End to end: the real VelmoraUpdate.exe in an update folder, driven as a user would.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "gui/driver.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::Box;
using driver::UpdaterProcess;

const wchar_t* const kDialogCaption = L"Velmora Updata";
// The bar the update lays over the question's lower half.
const int kUpdateBar = 1100;
const FILETIME kNewWritten = fileTimeOf(2024, 6, 1, 12, 0);
const FILETIME kOld = fileTimeOf(2005, 1, 2, 3, 4);

class UpdaterEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(updateFolder().c_str(), nullptr);
        CreateDirectoryA((updateFolder() + "\\Velmora").c_str(), nullptr);
        CreateDirectoryA((root_ / "Zarvik").c_str(), nullptr);
        CreateDirectoryA(gameFolder().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraUpdate.exe").c_str(), updater().c_str(), FALSE));
        CreateDirectoryA(screenshots().c_str(), nullptr);
    }
    void TearDown() override { removeRecord(); }

    std::string updateFolder() const { return root_ / "update"; }
    std::string gameFolder() const { return root_ / "Zarvik\\Velmora"; }
    std::string updater() const { return updateFolder() + "\\VelmoraUpdate.exe"; }
    static std::string screenshots() { return runOutputFolder("screenshots"); }

    void installGame() {
        std::string game = gameFolder();
        DWORD type = 2;
        seedRecord({game.c_str(), "d:\\Velmora", &type});
        for (const char* name : {"Velmora.exe", "grd.pac", "readme.txt", "srp_3.pac"}) {
            std::string path = game + "\\" + name;
            ASSERT_TRUE(writeFile(path, std::string("old ") + name));
            ASSERT_TRUE(setFileTimes(path, kOld, kOld, kOld));
        }
    }
    void shipUpdate() {
        CreateDirectoryA((updateFolder() + "\\Velmora\\movie").c_str(), nullptr);
        for (const char* name : {"Velmora.exe", "grd.pac", "srp_3.pac", "movie\\movie01.mpg"}) {
            std::string path = updateFolder() + "\\Velmora\\" + name;
            ASSERT_TRUE(writeFile(path, std::string("new ") + name));
            ASSERT_TRUE(setFileTimes(path, kNewWritten, kNewWritten, kNewWritten));
        }
    }
    // Velmora.exe stands in the main list only at position 0, which the start-up fills
    // with the program's name: it is new only when the real start-up did that.
    void expectUpdated() {
        for (const char* name : {"Velmora.exe", "grd.pac", "srp_3.pac", "movie\\movie01.mpg"}) {
            std::string path = gameFolder() + "\\" + name;
            FILETIME created, accessed, written;
            ASSERT_TRUE(getFileTimes(path, created, accessed, written)) << name;
            EXPECT_TRUE(sameTime(written, kNewWritten)) << name;
            EXPECT_EQ(readFile(path), std::string("new ") + name);
        }
        EXPECT_EQ(readFile(gameFolder() + "\\readme.txt"), "old readme.txt");
    }
    HWND startAndWaitForDialog(UpdaterProcess& process) {
        EXPECT_TRUE(process.start(updater()));
        HWND dialog = process.waitForDialog(kDialogCaption);
        EXPECT_NE(dialog, nullptr) << "the update dialog did not appear";
        return dialog;
    }
    // Presses Update (or a key) and answers the one box that follows, after looking behind
    // it when asked to.
    Box updateAndAnswer(UpdaterProcess& process, HWND dialog, WORD key, const char* shot = nullptr,
                        const std::function<void()>& behindTheBox = nullptr) {
        if (key) process.pressKey(dialog, key); else process.press(dialog, 1008);
        Box seen;
        HWND box = process.waitForBox({L"確認", L"終了"});
        EXPECT_NE(box, nullptr) << "no message box";
        if (!box) return seen;
        if (behindTheBox) behindTheBox();
        if (shot) {
            Sleep(300);  // let it paint
            driver::screenshot(box, screenshots() + "\\" + shot);
        }
        EXPECT_TRUE(process.answerBox(box, seen));
        return seen;
    }

    // An installed game, an update beside the updater, Update pressed (the button, or
    // a key), the completion box answered: exit 0 and the shipped files replaced.
    void updateInstalledGame(WORD key, const char* dialogShot, const char* boxShot) {
        installGame();
        shipUpdate();
        UpdaterProcess process;
        HWND dialog = startAndWaitForDialog(process);
        ASSERT_NE(dialog, nullptr);
        if (dialogShot) {
            Sleep(300);
            EXPECT_TRUE(driver::screenshot(dialog, screenshots() + "\\" + dialogShot));
        }
        // Behind the completion box the dialog reads as the update ended: its text, the bar full.
        Box seen = updateAndAnswer(process, dialog, key, boxShot, [&] {
            EXPECT_EQ(driver::controlText(dialog, 1009), L"アップデートが完了しました。");
            HWND bar = GetDlgItem(dialog, kUpdateBar);
            DWORD_PTR high = 0;
            ASSERT_TRUE(bar && SendMessageTimeoutW(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 5000, &high));
            EXPECT_GT(high, 0u);
            EXPECT_EQ(driver::progressPosition(dialog, kUpdateBar), static_cast<int>(high));
        });
        EXPECT_EQ(seen.caption, L"終了");
        EXPECT_EQ(seen.text, L"アップデートが完了しました。");
        EXPECT_EQ(process.waitForExit(), 0);
        expectUpdated();
    }

    TempFolder root_{"gui"};
};

TEST_F(UpdaterEndToEnd, NotInstalledWarnsOnEveryUpdateAndEscEndsWithNothingCopied) {
    // A record without Dir: the product does not count as installed.
    std::string game = gameFolder();
    DWORD type = 2;
    seedRecord({nullptr, "d:\\Velmora", &type});
    ASSERT_TRUE(writeFile(game + "\\Velmora.exe", "old"));
    shipUpdate();

    UpdaterProcess process;
    HWND dialog = startAndWaitForDialog(process);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(driver::controlText(dialog, 1009), L"Velmora　を\nアップデートしますか？");
    EXPECT_EQ(driver::controlText(dialog, 1008), L"アップデート");
    EXPECT_EQ(driver::controlText(dialog, IDCANCEL), L"ｷｬﾝｾﾙ");

    for (int press = 0; press < 2; ++press) {
        Box seen = updateAndAnswer(process, dialog, 0, press == 0 ? "not-installed-warning.bmp" : nullptr);
        EXPECT_EQ(seen.caption, L"確認");
        EXPECT_EQ(seen.text, L"インストールがされてませんでした。\nインストールを行ってからアップデートしてください。");
        EXPECT_TRUE(IsWindow(dialog)) << "the dialog must stay open";
    }
    process.pressKey(dialog, VK_ESCAPE);
    EXPECT_EQ(process.waitForExit(), 0);
    EXPECT_EQ(readFile(game + "\\Velmora.exe"), "old");
}

TEST_F(UpdaterEndToEnd, UpdateReplacesTheShippedFilesAndEndsWithZero) {
    updateInstalledGame(0, "update-dialog.bmp", "update-complete.bmp");
}

TEST_F(UpdaterEndToEnd, EnterWorksAsUpdate) { updateInstalledGame(VK_RETURN, nullptr, nullptr); }

TEST_F(UpdaterEndToEnd, SecondCopyExitsAtOnceAndTheFirstGoesOn) {
    installGame();
    shipUpdate();
    UpdaterProcess first;
    HWND dialog = startAndWaitForDialog(first);
    ASSERT_NE(dialog, nullptr);

    UpdaterProcess second;
    ASSERT_TRUE(second.start(updater()));
    EXPECT_EQ(second.waitForExit(10000), 0);
    EXPECT_TRUE(IsWindow(dialog));

    Box seen = updateAndAnswer(first, dialog, 0);
    EXPECT_EQ(seen.caption, L"終了");
    EXPECT_EQ(first.waitForExit(), 0);
    expectUpdated();
}

// Windows that match only one of the two keys of the single-instance probe.
class ForeignWindow {
public:
    // The names are Shift-JIS: made through the W forms, so that they are the program's
    // names on any system's code page.
    ForeignWindow(const char* className, const char* windowName) {
        const std::wstring wideClass = fromShiftJis(className);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = wideClass.c_str();
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, wideClass.c_str(), fromShiftJis(windowName).c_str(), WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~ForeignWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

TEST_F(UpdaterEndToEnd, WindowsMatchingOnlyTheClassOrOnlyTheNameDoNotStopTheStart) {
    ForeignWindow sameClass("Velmora　セットアップ", "Velmora (old)");
    ForeignWindow sameName("SomeOtherClass", "Velmora");
    ASSERT_NE(sameClass.get(), nullptr);
    ASSERT_NE(sameName.get(), nullptr);

    UpdaterProcess process;
    HWND dialog = startAndWaitForDialog(process);
    ASSERT_NE(dialog, nullptr);
    process.press(dialog, IDCANCEL);
    EXPECT_EQ(process.waitForExit(), 0);
}

}  // namespace
