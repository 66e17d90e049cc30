// The item-selection dialog made from VelmoraSetup.exe's own template 109, clicked in
// process: what each choice leaves in the engine and the product profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/program_objects.h"
#include "app/product_profile.h"
#include "support/test_support.h"
#include "ui/control_ids.h"
#include "ui/selection_dialog.h"

namespace {

// The dialog works on the program's global engine and profile, so both are put to the same state
// before and after each test. A test calls open, clicks, then reads those globals and selection_.
class SelectionDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(setupEngine.install.state.selection, 1, sizeof setupEngine.install.state.selection);
        setupEngine.setInstallRange(0, 0, 9999);
        setupEngine.install.state.setRequiredMegabytes(2550);
        productProfile.installMegabytes = 2550;
        // Only the template comes from the program's file; the dialog procedure is the one linked
        // into the tests.
        setup_ = LoadLibraryExA((testing_support::exeFolder() + "\\VelmoraSetup.exe").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(setup_, nullptr);
    }
    void TearDown() override {
        // The window goes before the module its template came from. IsWindow is false for null, so
        // a test that failed before open passes through here.
        if (IsWindow(dialog_)) DestroyWindow(dialog_);
        if (setup_) FreeLibrary(setup_);
        std::memset(setupEngine.install.state.selection, 1, sizeof setupEngine.install.state.selection);
        setupEngine.setInstallRange(0, 0, 9999);
        productProfile.installMegabytes = 2550;
    }
    void open() {
        if (IsWindow(dialog_)) DestroyWindow(dialog_);
        context_ = programDialogContext();
        // The dialog is given the address of selection_, which points to context_ in turn. Both
        // are members so that they outlive the window.
        selection_.context = &context_;
        // Modeless, so the call returns at once and the test can click; a modal dialog would hold
        // the test until it ended.
        dialog_ = CreateDialogParamW(setup_, MAKEINTRESOURCEW(IDD_SELECTION), nullptr, selectionDialogProc,
                                     reinterpret_cast<LPARAM>(&selection_));
        ASSERT_NE(dialog_, nullptr);
        // The tests take an invisible dialog for an ended one, so it must be visible to begin
        // with.
        ShowWindow(dialog_, SW_SHOW);
        ASSERT_TRUE(IsWindowVisible(dialog_));
    }
    // Sent, not posted: the dialog has handled the click by the time this returns, and the results
    // can be read straight away.
    void click(int id) { SendDlgItemMessageW(dialog_, id, BM_CLICK, 0, 0); }
    bool checked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
    std::wstring requirementText() {
        wchar_t text[64] = {};
        GetDlgItemTextW(dialog_, IDC_REQUIRED_SPACE, text, 64);
        return text;
    }
    // The install type sits in the engine's installation, the range in the install state; a press
    // of the toggle is expected to set both.
    void expectRange(int type, int first, int end) {
        EXPECT_EQ(setupEngine.installation.installType, type);
        EXPECT_EQ(setupEngine.install.state.firstIndex, first);
        EXPECT_EQ(setupEngine.install.state.endIndex, end);
    }

    HMODULE setup_ = nullptr;
    HWND dialog_ = nullptr;
    DialogContext context_;
    ItemSelection selection_;
};

TEST_F(SelectionDialog, ToggleSwitchesPresetsAndTheLastActionSetsTheRequirement) {
    open();
    wchar_t caption[64] = {};
    GetWindowTextW(dialog_, caption, 64);
    EXPECT_STREQ(caption, L"インストールする項目の選択");
    expectRange(0, 0, 9999);  // opening changes nothing in the engine

    click(IDC_INSTALL_TYPE);
    // Presses alternate: the first gives result 1 with type 2 and end 9999, the next result 0 with
    // type 1 and end 11.
    EXPECT_EQ(selection_.result, 1);
    expectRange(2, 0, 9999);
    EXPECT_EQ(setupEngine.install.state.requiredMegabytes, 2550u);
    EXPECT_EQ(requirementText(), L"2550M byte");

    click(IDC_INSTALL_TYPE);
    EXPECT_EQ(selection_.result, 0);
    expectRange(1, 0, 11);
    EXPECT_EQ(setupEngine.install.state.requiredMegabytes, 2550u);

    // A box after the toggle: the computed sum, and the toggle's type and range stay.
    click(IDC_INSTALL_TYPE);
    click(IDC_ITEM_VIC);
    EXPECT_FALSE(checked(IDC_ITEM_VIC));
    EXPECT_EQ(setupEngine.install.state.selection[2], 0);
    EXPECT_EQ(setupEngine.install.state.requiredMegabytes, 1560u);
    EXPECT_EQ(productProfile.installMegabytes, 1560u);
    // The wording shows which action came last: a preset reads "2550M byte", a computed sum
    // "1560M".
    EXPECT_EQ(requirementText(), L"1560M");
    expectRange(2, 0, 9999);

    // The toggle after a box: the preset, while the profile keeps the computed sum.
    click(IDC_INSTALL_TYPE);
    // The click on the box did not count as a press, so this one is the second of its pair and
    // gives type 1.
    expectRange(1, 0, 11);
    EXPECT_EQ(setupEngine.install.state.requiredMegabytes, 2550u);
    EXPECT_EQ(productProfile.installMegabytes, 1560u);
    EXPECT_EQ(requirementText(), L"2550M byte");

    click(IDC_SELECTION_START);
    EXPECT_FALSE(IsWindowVisible(dialog_)) << "start ends the dialog";
    EXPECT_EQ(selection_.result, 0) << "start keeps the toggle's state";
}

TEST_F(SelectionDialog, CancelKeepsEveryChangeAndReopeningShowsTheBoxesFromTheFlags) {
    open();
    EXPECT_TRUE(checked(IDC_ITEM_BASE));
    for (int id : {IDC_ITEM_GRD, IDC_ITEM_MUS, IDC_ITEM_VIC}) EXPECT_TRUE(checked(id)) << id;
    click(IDC_INSTALL_TYPE);
    click(IDC_ITEM_VIC);
    click(IDC_ITEM_MUS);

    // Esc reaches the dialog as IDCANCEL and must not end it.
    SendMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
    // The dialog's own cancel button has a different id, IDC_SELECTION_CANCEL, and that one does
    // end it.
    EXPECT_TRUE(IsWindowVisible(dialog_));

    click(IDC_SELECTION_CANCEL);
    EXPECT_FALSE(IsWindowVisible(dialog_));
    EXPECT_EQ(selection_.result, kSelectionCancelled);
    EXPECT_EQ(setupEngine.install.state.selection[1], 1);
    EXPECT_EQ(setupEngine.install.state.selection[2], 0);
    // Index 5 belongs to the MUS box and index 2 to VIC; index 1 was not touched.
    EXPECT_EQ(setupEngine.install.state.selection[5], 0);
    // Without VIC the sum was 1560; leaving out MUS as well takes off another 220.
    EXPECT_EQ(setupEngine.install.state.requiredMegabytes, 1340u);
    EXPECT_EQ(productProfile.installMegabytes, 1340u);
    expectRange(2, 0, 9999);

    open();
    EXPECT_EQ(selection_.result, 0) << "the toggle starts again at every opening";
    EXPECT_TRUE(checked(IDC_ITEM_BASE));
    EXPECT_TRUE(checked(IDC_ITEM_GRD));
    EXPECT_FALSE(checked(IDC_ITEM_VIC));
    EXPECT_FALSE(checked(IDC_ITEM_MUS));
    // Only the toggle starts afresh: the engine still holds the type and range of the cancelled
    // dialog.
    expectRange(2, 0, 9999);
    // After a reopening the first press is the full preset again.
    click(IDC_INSTALL_TYPE);
    // A toggle carried over from the first dialog, pressed once there, would give type 1 and end
    // 11 here.
    expectRange(2, 0, 9999);
}

}  // namespace
