// The dialogs work on what their creation parameter names, and on nothing of the program's
// own objects: setup dialogs side by side, each made with an engine and a product of its
// own, show and change only those.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/program_objects.h"
#include "engine/text_format.h"
#include "support/test_support.h"
#include "ui/control_ids.h"
#include "ui/dialog_context.h"
#include "ui/main_dialog.h"
#include "ui/selection_dialog.h"

namespace {

using testing_support::fromShiftJis;
using testing_support::TempFolder;

// Reads at most 1023 characters of a control's text. The buffer starts zeroed, so a control that
// isn't there gives an empty string, which fails the comparison instead of comparing garbage.
std::wstring textOf(HWND dialog, int id) {
    wchar_t text[1024] = {};
    GetDlgItemTextW(dialog, id, text, 1024);
    return text;
}

std::wstring captionOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

TEST(DialogContext, EachDialogShowsAndChangesOnlyTheEngineAndProductItWasMadeWith) {
    // Mapped as data, the setup program only lends its dialog templates and none of its code runs.
    // The dialog procedures that answer are the ones linked into this test program.
    HMODULE setup = LoadLibraryExA((testing_support::exeFolder() + "\\VelmoraSetup.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr);
    // TempFolder can't be copied. Each element is built in place from its initializer, so each
    // folder is removed once.
    TempFolder bases[2] = {TempFolder("context-a"), TempFolder("context-b")};
    struct Case {
        const char* title;
        const char* maker;
        const char* folder;
        bool installed;  // then the record's folder is the base itself
    };
    // The rows differ in every field, so a value taken from the wrong context shows. The second
    // title is Japanese, which also puts the caption through the code page 932 conversion.
    const Case cases[2] = {
        {"Velmora", "Zarvik", "Velmora", false},
        {"ほかのゲーム", "Other", "Game", true},
    };

    // Taken before any dialog exists, for the comparison with the program's own engine at the end.
    char globalBase[1024];
    ASSERT_TRUE(copyText(globalBase, sizeof globalBase, setupEngine.installation.installBase));
    const int globalType = setupEngine.installation.installType;

    // The dialogs get bare pointers to these contexts, and the contexts point to the engines, so
    // both must stay in place until the windows are destroyed.
    std::unique_ptr<SetupEngine> engines[2];
    DialogContext contexts[2];
    HWND dialogs[2] = {};
    for (int i = 0; i < 2; ++i) {
        engines[i] = std::make_unique<SetupEngine>();
        // The engine is filled before its dialog is created, because nothing here tells the dialog
        // to refresh later.
        ASSERT_TRUE(copyText(engines[i]->installation.installBase, sizeof engines[i]->installation.installBase, bases[i].path().c_str()));
        engines[i]->installation.installed = cases[i].installed ? 1 : 0;
        ASSERT_TRUE(copyText(engines[i]->installation.installDir, sizeof engines[i]->installation.installDir,
                             cases[i].installed ? bases[i].path().c_str() : ""));
        std::memset(engines[i]->install.state.selection, 1, sizeof engines[i]->install.state.selection);
        contexts[i].instance = setup;
        contexts[i].engine = engines[i].get();
        contexts[i].folderBrowser = &folderBrowser;
        contexts[i].title = cases[i].title;
        contexts[i].makerName = cases[i].maker;
        contexts[i].productFolder = cases[i].folder;
        // Four different sizes, 1000 and 500 for the first dialog, 1001 and 501 for the second, so
        // a displayed number tells both the context and the kind of install.
        contexts[i].fullInstallMegabytes = 1000 + i;
        contexts[i].partialInstallMegabytes = 500 + i;
        // A modeless dialog: the call returns once the window is initialized, so the loop can go
        // on to make the second while the first stands.
        dialogs[i] = CreateDialogParamW(setup, MAKEINTRESOURCEW(IDD_SETUP), nullptr, mainDialogProc,
                                        reinterpret_cast<LPARAM>(&contexts[i]));
        ASSERT_NE(dialogs[i], nullptr);
    }
    // Both stand at once: each answers from its own context, whichever was made last.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].title);
        // Not installed, the path is the base with maker and product added, <base>\Zarvik\Velmora.
        // Installed, it is the recorded folder with nothing added.
        const std::string path = cases[i].installed
                                     ? bases[i].path()
                                     : bases[i].path() + "\\" + cases[i].maker + "\\" + cases[i].folder;
        EXPECT_EQ(textOf(dialogs[i], IDC_INSTALL_PATH), fromShiftJis(path));
        EXPECT_EQ(captionOf(dialogs[i]), fromShiftJis(std::string(cases[i].title) + " Updata"));
        // The two buttons are opposites: a product not yet installed offers only the install, an
        // installed one only the uninstall.
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialogs[i], IDC_INSTALL)) != 0, !cases[i].installed);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialogs[i], IDC_UNINSTALL)) != 0, cases[i].installed);
    }

    // The item selection, made with the second context, sets that engine's install type and
    // shows that product's size.
    ItemSelection selection;
    selection.context = &contexts[1];
    HWND items = CreateDialogParamW(setup, MAKEINTRESOURCEW(IDD_SELECTION), dialogs[1], selectionDialogProc,
                                    reinterpret_cast<LPARAM>(&selection));
    ASSERT_NE(items, nullptr);
    // The click is sent, not posted, so its handling is over when the call returns and the results
    // can be read without a message loop.
    SendDlgItemMessageW(items, IDC_INSTALL_TYPE, BM_CLICK, 0, 0);
    EXPECT_EQ(selection.result, 1);
    EXPECT_EQ(engines[1]->installation.installType, 2);
    // 1001 is the second context's full size, 1000 + 1. The first context would give 1000, and the
    // partial size 501.
    EXPECT_EQ(engines[1]->install.state.requiredMegabytes, 1001u);
    EXPECT_EQ(textOf(items, IDC_REQUIRED_SPACE), L"1001M byte");
    EXPECT_EQ(engines[0]->installation.installType, 0);
    DestroyWindow(items);

    // The program's own objects stay as they were.
    EXPECT_STREQ(setupEngine.installation.installBase, globalBase);
    EXPECT_EQ(setupEngine.installation.installType, globalType);
    // The windows go before the module they were made from is released, and while their contexts
    // and engines still exist.
    for (HWND dialog : dialogs) DestroyWindow(dialog);
    FreeLibrary(setup);
}

// What a dialog makes for itself (the statics' bold face, the path box's brush) is its own:
// the end of one dialog leaves the other drawing with faces that still exist.
TEST(DialogContext, TheEndOfOneDialogLeavesTheOthersFacesAndBrushes) {
    HMODULE setup = LoadLibraryExA((testing_support::exeFolder() + "\\VelmoraSetup.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr);
    // Both dialogs share one engine here, since only the drawing objects each makes are compared.
    std::unique_ptr<SetupEngine> engine = std::make_unique<SetupEngine>();
    DialogContext contexts[2];
    HWND dialogs[2] = {};
    for (int i = 0; i < 2; ++i) {
        contexts[i].instance = setup;
        contexts[i].engine = engine.get();
        contexts[i].folderBrowser = &folderBrowser;
        dialogs[i] = CreateDialogParamW(setup, MAKEINTRESOURCEW(IDD_SETUP), nullptr, mainDialogProc,
                                        reinterpret_cast<LPARAM>(&contexts[i]));
        ASSERT_NE(dialogs[i], nullptr);
    }
    // The control hands back the font it was given, not a copy, so the handle goes dead when its
    // owner deletes the font.
    const auto boldFace = [](HWND dialog) {
        return reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dialog, IDC_BOLD_WHITE, WM_GETFONT, 0, 0));
    };
    // Asks the dialog for the brush as the path box does when it is about to paint. The brush
    // still belongs to the dialog, so only the device context is released here.
    const auto pathBrush = [](HWND dialog) {
        HDC dc = GetDC(dialog);
        HGDIOBJ brush = reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_INSTALL_PATH))));
        ReleaseDC(dialog, dc);
        return brush;
    };
    HGDIOBJ face = boldFace(dialogs[1]);
    HGDIOBJ brush = pathBrush(dialogs[1]);
    // GetObjectType gives 0 for a handle that no longer names an object. Proving both handles live
    // first gives the later checks their meaning.
    ASSERT_EQ(GetObjectType(face), static_cast<DWORD>(OBJ_FONT));
    ASSERT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_NE(boldFace(dialogs[0]), face);
    EXPECT_NE(pathBrush(dialogs[0]), brush);
    DestroyWindow(dialogs[0]);
    EXPECT_EQ(GetObjectType(face), static_cast<DWORD>(OBJ_FONT)) << "the other dialog's bold face was deleted";
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH)) << "the other dialog's brush was deleted";
    // The opposite check: ending the dialog that owns them must delete both objects, or each
    // dialog opened would leak a font and a brush.
    DestroyWindow(dialogs[1]);
    EXPECT_EQ(GetObjectType(face), 0u) << "a dialog's bold face outlived it";
    EXPECT_EQ(GetObjectType(brush), 0u) << "a dialog's brush outlived it";
    FreeLibrary(setup);
}

}  // namespace
