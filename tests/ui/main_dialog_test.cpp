// The update dialog made from the program's own template 105, in process.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "app/app_globals.h"
#include "support/test_support.h"
#include "ui/control_ids.h"
#include "ui/dialog_layout.h"
#include "ui/main_dialog.h"

namespace {

TEST(Centring, HalvesTheFreeSpaceRoundingDown) {
    struct Case {
        RECT work;
        int width, height;
        LONG x, y;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 300, 120, 810, 460},
        {{0, 0, 1921, 1040}, 300, 120, 810, 460},
        {{0, 0, 1920, 1041}, 300, 121, 810, 460},
        {{100, 50, 1124, 818}, 200, 100, 512, 384},
        {{0, 0, 200, 100}, 301, 100, -51, 0},
    };
    for (const Case& c : cases) {
        POINT at = centredPosition(c.work, c.width, c.height);
        EXPECT_EQ(at.x, c.x) << c.work.right;
        EXPECT_EQ(at.y, c.y) << c.work.bottom;
    }
}

class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override {
        setupEngine.installed = 0;
        dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_UPDATE), nullptr,
                                     mainDialogProc, 0);
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dialog_)) DestroyWindow(dialog_);
    }
    HWND dialog_ = nullptr;
};

TEST_F(UpdateDialog, OpensCentredWithItsTextsInTheJapaneseDialogFont) {
    EXPECT_EQ(mainDialog, dialog_);
    wchar_t text[256];
    GetWindowTextW(dialog_, text, 256);
    EXPECT_STREQ(text, L"Velmora Updata");
    GetDlgItemTextW(dialog_, IDC_QUESTION, text, 256);
    EXPECT_STREQ(text, L"Velmora　を\nアップデートしますか？");

    RECT work, frame;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog_, &frame);
    POINT expected = centredPosition(work, frame.right - frame.left, frame.bottom - frame.top);
    EXPECT_EQ(frame.left, expected.x);
    EXPECT_EQ(frame.top, expected.y);

    // Read-back cannot tell glyphs from boxes: check the face the dialog really got.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(dialog_);
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    int charset = GetTextCharset(dc);
    SelectObject(dc, previous);
    ReleaseDC(dialog_, dc);
    EXPECT_STREQ(face, L"ＭＳ Ｐゴシック");
    EXPECT_EQ(charset, SHIFTJIS_CHARSET);
}

TEST_F(UpdateDialog, OnlyUpdateCancelAndTheQuestionExist) {
    for (int id : {IDC_UPDATE, IDCANCEL, IDC_QUESTION}) EXPECT_NE(GetDlgItem(dialog_, id), nullptr) << id;
    for (int id : {IDC_INSTALL, IDC_LAUNCH, IDC_BROWSE, IDC_INSTALL_PATH, IDC_UNINSTALL}) {
        EXPECT_EQ(GetDlgItem(dialog_, id), nullptr) << id;
    }
    // The question answers colour requests with 1, so no default colouring applies.
    HDC dc = GetDC(dialog_);
    EXPECT_EQ(SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDC_QUESTION))),
              1);
    ReleaseDC(dialog_, dc);
}

TEST_F(UpdateDialog, BoldStaticsShareOneFontThatLivesUntilTheDialogEnds) {
    // The setup dialog's coloured statics, added to the update dialog for the test.
    HWND white = CreateWindowA("STATIC", "white", WS_CHILD, 0, 0, 10, 10, dialog_,
                               reinterpret_cast<HMENU>(IDC_BOLD_WHITE), nullptr, nullptr);
    HWND black = CreateWindowA("STATIC", "black", WS_CHILD, 0, 0, 10, 10, dialog_,
                               reinterpret_cast<HMENU>(IDC_BOLD_BLACK), nullptr, nullptr);
    HDC dc = GetDC(dialog_);
    HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
    HGDIOBJ bold = nullptr;
    for (int repaint = 0; repaint < 50; ++repaint) {
        for (HWND control : {white, black}) {
            LRESULT brush = SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(control));
            EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(NULL_BRUSH));
            HGDIOBJ selected = GetCurrentObject(dc, OBJ_FONT);
            if (!bold) bold = selected;
            ASSERT_EQ(selected, bold) << "a new font on repaint " << repaint;
        }
    }
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    ASSERT_NE(bold, original);
    LOGFONTA face = {};
    ASSERT_EQ(GetObjectA(bold, sizeof face, &face), static_cast<int>(sizeof face));
    EXPECT_EQ(face.lfWeight, FW_BOLD);
    EXPECT_EQ(face.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(GetObjectType(bold), static_cast<DWORD>(OBJ_FONT));

    SelectObject(dc, original);
    ReleaseDC(dialog_, dc);
    DestroyWindow(dialog_);
    EXPECT_EQ(GetObjectType(bold), 0u) << "the bold font must be deleted with the dialog";
}

// The update dialog of an installed product, with one file shipped beside this program.
class InstalledUpdateDialog : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace testing_support;
        removeTree(updateFolder_);
        CreateDirectoryA(updateFolder_.c_str(), nullptr);
        ASSERT_TRUE(writeFile(updateFolder_ + "\\Velmora.exe", "new"));
        const char* main[] = {"Velmora.exe", nullptr};
        const char* none[] = {nullptr};
        setupEngine.mainFiles = SetupEngine::copyList(setupEngine.mainFiles, main);
        setupEngine.updateFiles = SetupEngine::copyList(setupEngine.updateFiles, none);
        std::strcpy(setupEngine.sourceSubdir, "Velmora");
        std::strcpy(setupEngine.installDir, install_.path().c_str());
        setupEngine.installed = 1;
    }
    void TearDown() override {
        setupEngine.installed = 0;
        testing_support::removeTree(updateFolder_);
    }
    std::string updateFolder_ = testing_support::exeFolder() + "\\Velmora";
    testing_support::TempFolder install_{"dialog"};
};

TEST_F(InstalledUpdateDialog, QueuedClicksBehindUpdateRunNothingWhileItRuns) {
    struct Case {
        const char* what;
        std::vector<int> clicks;
    };
    const Case cases[] = {
        {"double click on Update", {IDC_UPDATE, IDC_UPDATE}},
        {"Cancel behind Update", {IDC_UPDATE, IDCANCEL}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testing_support::writeFile(install_ / "Velmora.exe", "old"));
        HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_UPDATE), nullptr,
                                         mainDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        // Every click is queued before the first is handled; the closing box of the
        // update then runs the queue in its own loop.
        testing_support::MessageBoxAnswerer box({L"終了"});
        for (int id : c.clicks) PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (!IsDialogMessageA(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        // A second end of the program would have posted a second quit message.
        int quits = 1;
        while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) ++quits;
        EXPECT_TRUE(box.wait()) << c.what << ", unexpected: " << testing_support::utf8(box.unexpected());
        EXPECT_EQ(box.text(), L"アップデートが完了しました。") << c.what;
        EXPECT_EQ(quits, 1) << c.what;
        EXPECT_EQ(testing_support::readFile(install_ / "Velmora.exe"), "new") << c.what;
        DestroyWindow(dialog);
    }
}

}  // namespace
