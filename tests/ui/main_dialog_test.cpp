// The update dialog made from the program's own template 105, in process.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_copier.h"

#include "support/program_objects.h"
#include "app/product_profile.h"
#include "support/test_support.h"
#include "engine/late_bound.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_layout.h"
#include "ui/main_dialog.h"

namespace {

// The dialog's creation parameter, as the start-up gives it: made anew for each dialog.
DialogContext& dialogContext() {
    static DialogContext context;
    return context;
}

LPARAM startUpContext() {
    dialogContext() = programDialogContext();
    return reinterpret_cast<LPARAM>(&dialogContext());
}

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
        setupEngine.installation.installed = 0;
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE), nullptr,
                                     mainDialogProc, startUpContext());
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dialog_)) DestroyWindow(dialog_);
    }
    HWND dialog_ = nullptr;
};

TEST_F(UpdateDialog, OpensCentredWithItsTextsInTheJapaneseDialogFont) {
    EXPECT_EQ(dialogPresenter.dialog(), dialog_);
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
    // The question is painted on the dialog's own face, its text's background included.
    HDC dc = GetDC(dialog_);
    SetBkColor(dc, RGB(1, 2, 3));
    EXPECT_EQ(SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDC_QUESTION))),
              reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
    ReleaseDC(dialog_, dc);
}

TEST_F(UpdateDialog, InstallPathBoxHasOneBrushOfItsColourThatLivesUntilTheDialogEnds) {
    // The setup dialog's path box, added to the update dialog for the test.
    HWND path = CreateWindowA("STATIC", "c:\\Program Files", WS_CHILD, 0, 0, 10, 10, dialog_,
                              reinterpret_cast<HMENU>(IDC_INSTALL_PATH), nullptr, nullptr);
    HDC dc = GetDC(dialog_);
    HGDIOBJ brush = nullptr;
    for (int repaint = 0; repaint < 50; ++repaint) {
        SetBkColor(dc, RGB(1, 2, 3));
        HGDIOBJ answered = reinterpret_cast<HGDIOBJ>(
            SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(path)));
        if (!brush) brush = answered;
        ASSERT_EQ(answered, brush) << "a new brush on repaint " << repaint;
        EXPECT_EQ(GetBkColor(dc), RGB(236, 233, 216));
    }
    ReleaseDC(dialog_, dc);
    LOGBRUSH fill = {};
    ASSERT_EQ(GetObjectA(brush, sizeof fill, &fill), static_cast<int>(sizeof fill));
    EXPECT_EQ(fill.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(fill.lbColor, RGB(236, 233, 216));
    DestroyWindow(dialog_);
    EXPECT_EQ(GetObjectType(brush), 0u) << "the path box's brush must be deleted with the dialog";
}

// The reason the sign-out screen shows while work runs: on the visible dialog (the hidden
// owner window has nothing the system would show), in the program's own words whatever
// the system's code page is, and cleared on the same window. Wine keeps no reason, so the
// system's calls are replaced here.
struct BlockReasonCalls {
    static BOOL WINAPI set(HWND window, LPCWSTR reason) {
        setOn = window;
        text = reason;
        return TRUE;
    }
    static BOOL WINAPI clear(HWND window) {
        clearedOn = window;
        return TRUE;
    }
    static inline HWND setOn = nullptr;
    static inline HWND clearedOn = nullptr;
    static inline std::wstring text;
};

TEST_F(UpdateDialog, TheSessionEndReasonIsSetOnTheVisibleDialogAndReadsRight) {
    HWND hidden = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hidden, nullptr);
    HWND previousMain = mainWindow;
    mainWindow = hidden;
    setShutdownBlockReason = BlockReasonCalls::set;
    clearShutdownBlockReason = BlockReasonCalls::clear;
    for (const char* doing : {"アップデート", "インストール"}) {
        SCOPED_TRACE(doing);
        BlockReasonCalls::setOn = BlockReasonCalls::clearedOn = nullptr;
        BlockReasonCalls::text.clear();
        dialogContext().closeRequest->blockSessionEnd(productProfile.title, doing);
        EXPECT_EQ(BlockReasonCalls::setOn, dialog_) << "the reason was not set on the dialog";
        EXPECT_EQ(BlockReasonCalls::text, std::wstring(L"Velmora を") +
                                              (std::strcmp(doing, "インストール") == 0 ? L"インストール" : L"アップデート") +
                                              L"しています。終わるまでお待ちください。");
        dialogContext().closeRequest->allowSessionEnd();
        EXPECT_EQ(BlockReasonCalls::clearedOn, dialog_);
    }
    setShutdownBlockReason = late::ShutdownBlockReasonCreate;
    clearShutdownBlockReason = late::ShutdownBlockReasonDestroy;
    mainWindow = previousMain;
    DestroyWindow(hidden);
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
        setupEngine.installation.mainFiles = Installation::copyList(setupEngine.installation.mainFiles, main);
        setupEngine.installation.updateFiles = Installation::copyList(setupEngine.installation.updateFiles, none);
        std::strcpy(setupEngine.installation.makerFolder, "Zarvik");
        std::strcpy(setupEngine.installation.sourceSubdir, "Velmora");
        std::strcpy(setupEngine.installation.installDir, install_.path().c_str());
        setupEngine.installation.installed = 1;
    }
    void TearDown() override {
        setupEngine.installation.installed = 0;
        testing_support::removeTree(updateFolder_);
    }
    std::string updateFolder_ = testing_support::exeFolder() + "\\Velmora";
    testing_support::ProductFolder install_{"dialog"};
};

TEST_F(InstalledUpdateDialog, QueuedClicksBehindUpdateRunNothingWhileItRuns) {
    struct Case {
        const char* what;
        std::vector<int> clicks;
    };
    const Case cases[] = {
        {"double click on Update", {IDC_UPDATE, IDC_UPDATE}},
        {"Enter behind Update", {IDC_UPDATE, IDOK}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testing_support::writeFile(install_ / "Velmora.exe", "old"));
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE), nullptr,
                                         mainDialogProc, startUpContext());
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

// ---- the update on its worker ------------------------------------------------------
// The copier's chunk hook holds the worker part-way, so that the test acts while the
// update is under way; nothing here waits on a fixed time.

std::atomic<uint32_t> holdAt{0};         // the worker stops at the chunk that reaches this count
std::atomic<bool> workerHeld{false};
std::atomic<bool> releasedByTest{false};
std::atomic<bool> releaseWhenCancelled{false};

bool holdWorker(uint64_t copied) {
    if (copied < holdAt.load() || workerHeld.load()) return true;
    workerHeld = true;
    // A generous deadline only keeps a broken build from hanging the suite.
    for (int waited = 0; waited < 20000; waited += 5) {
        if (releasedByTest.load()) return true;
        if (releaseWhenCancelled.load() && setupEngine.worker.cancel.state() == CancelState::Requested) return true;
        Sleep(5);
    }
    return true;
}

class RunningUpdate : public InstalledUpdateDialog {
protected:
    void SetUp() override {
        using namespace testing_support;
        InstalledUpdateDialog::SetUp();
        const char* main[] = {"Velmora.exe", "grd.pac", "vic.pac", nullptr};
        setupEngine.installation.mainFiles = Installation::copyList(setupEngine.installation.mainFiles, main);
        for (const File& file : files_) {
            ASSERT_TRUE(writeFile(updateFolder_ + "\\" + file.name, patternBytes(file.bytes, file.seed)));
            ASSERT_TRUE(writeFile(install_ / file.name, std::string("old ") + file.name));
            ASSERT_TRUE(setFileTimes(install_ / file.name, kOld, kOld, kOld));
        }
        workerHeld = false;
        releasedByTest = false;
        releaseWhenCancelled = false;
        // Half-way through grd.pac: 256 KiB of Velmora.exe and 512 KiB of grd.pac of 1.5 MiB.
        holdAt = (256u + 512u) << 10;
        afterChunk = holdWorker;
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE), nullptr,
                                     mainDialogProc, startUpContext());
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        releasedByTest = true;
        setupEngine.worker.joinWorker();
        afterChunk = nullptr;
        beforeOldFilesRemoved = nullptr;
        if (IsWindow(dialog_)) DestroyWindow(dialog_);
        InstalledUpdateDialog::TearDown();
    }
    // Dispatches the dialog's messages until done() holds or the deadline passes.
    template <typename Done>
    bool pumpUntil(Done done, int deadlineMs = 15000) {
        for (DWORD start = GetTickCount(); !done();) {
            if (GetTickCount() - start > static_cast<DWORD>(deadlineMs)) return false;
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    quits_.push_back(static_cast<int>(message.wParam));
                    continue;
                }
                if (!IsDialogMessageA(dialog_, &message)) {
                    TranslateMessage(&message);
                    DispatchMessageA(&message);
                }
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        return true;
    }
    std::wstring question() const { return testing_support::windowText(GetDlgItem(dialog_, IDC_QUESTION)); }
    bool allOld() {
        bool old = true;
        for (const File& file : files_) {
            FILETIME created, accessed, written;
            old = old && testing_support::readFile(install_ / file.name) == std::string("old ") + file.name &&
                  testing_support::getFileTimes(install_ / file.name, created, accessed, written) &&
                  testing_support::sameTime(written, kOld);
        }
        return old;
    }
    bool allNew() {
        bool fresh = true;
        for (const File& file : files_) {
            fresh = fresh && testing_support::readFile(install_ / file.name) == testing_support::patternBytes(file.bytes, file.seed);
        }
        return fresh;
    }
    int leftovers() {
        int found = 0;
        for (const File& file : files_) {
            for (const char* suffix : {".~new", ".~old"}) found += testing_support::exists(install_ / file.name + suffix);
        }
        return found + testing_support::exists(install_ / "update.~journal");
    }

    struct File {
        const char* name;
        size_t bytes;
        uint32_t seed;
    };
    const File files_[3] = {{"Velmora.exe", 256u << 10, 1}, {"grd.pac", 1u << 20, 2}, {"vic.pac", 256u << 10, 3}};
    const FILETIME kOld = testing_support::fileTimeOf(2005, 1, 2, 3, 4);
    HWND dialog_ = nullptr;
    std::vector<int> quits_;
};

TEST_F(RunningUpdate, HeldMidFileTheDialogAnswersShowsHowFarItIsAndStartsNothingMore) {
    testing_support::MessageBoxAnswerer box({L"終了"});
    PostMessageA(GetDlgItem(dialog_, IDC_UPDATE), BM_CLICK, 0, 0);
    ASSERT_TRUE(pumpUntil([] { return workerHeld.load(); }));

    // Another program's message is answered while the copy stands still.
    std::atomic<int> answered{-1};
    std::thread asker([&] {
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result) != 0;
    });
    EXPECT_TRUE(pumpUntil([&] { return answered.load() != -1; }));
    asker.join();
    EXPECT_EQ(answered.load(), 1);

    EXPECT_TRUE(pumpUntil([&] { return question() == L"grd.pac をコピーしています…　50%"; }))
        << testing_support::utf8(question());
    // The bar follows the copy: half way, as the share says.
    HWND bar = FindWindowExA(dialog_, nullptr, PROGRESS_CLASSA, nullptr);
    ASSERT_NE(bar, nullptr);
    const LRESULT top = SendMessageA(bar, PBM_GETRANGE, FALSE, 0);
    EXPECT_GT(top, 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0) * 2, top);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_UPDATE)));
    // Another Update, Enter and Space start or stop nothing while the first one runs:
    // no button holds the focus.
    HWND focused = GetFocus();
    EXPECT_NE(focused, GetDlgItem(dialog_, IDCANCEL));
    EXPECT_NE(focused, GetDlgItem(dialog_, IDC_UPDATE));
    for (WPARAM key : {VK_RETURN, VK_SPACE}) {
        PostMessageA(focused ? focused : dialog_, WM_KEYDOWN, key, 0);
        PostMessageA(focused ? focused : dialog_, WM_CHAR, key == VK_SPACE ? ' ' : '\r', 0);
        PostMessageA(focused ? focused : dialog_, WM_KEYUP, key, 0xC0000000);
    }
    SendMessageA(dialog_, WM_COMMAND, IDC_UPDATE, 0);
    SendMessageA(dialog_, WM_COMMAND, IDOK, 0);
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(setupEngine.worker.cancel.state(), CancelState::None);
    EXPECT_TRUE(setupEngine.worker.isBusy());

    releasedByTest = true;
    ASSERT_TRUE(pumpUntil([&] { return !quits_.empty(); }));
    EXPECT_TRUE(box.wait()) << testing_support::utf8(box.unexpected());
    EXPECT_EQ(box.text(), L"アップデートが完了しました。");
    setupEngine.worker.joinWorker();
    EXPECT_EQ(quits_, std::vector<int>{0});
    EXPECT_TRUE(allNew());
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(RunningUpdate, CancelOrEscWhileCopyingLeavesEveryFileAsItWasAndSaysSo) {
    for (bool escape : {false, true}) {
        if (escape) {
            TearDown();
            quits_.clear();
            SetUp();
        }
        testing_support::MessageBoxAnswerer box({L"確認"});
        releaseWhenCancelled = true;
        PostMessageA(GetDlgItem(dialog_, IDC_UPDATE), BM_CLICK, 0, 0);
        ASSERT_TRUE(pumpUntil([] { return workerHeld.load(); })) << escape;
        if (escape) {
            PostMessageA(dialog_, WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
            PostMessageA(GetDlgItem(dialog_, IDCANCEL), BM_CLICK, 0, 0);
        }
        ASSERT_TRUE(pumpUntil([&] { return !quits_.empty(); })) << escape;
        EXPECT_TRUE(box.wait()) << testing_support::utf8(box.unexpected());
        EXPECT_EQ(box.text(), L"アップデートを中止しました。\nゲームのファイルは変更されていません。") << escape;
        // Behind the box the dialog reads as before the update, not as a step under way.
        EXPECT_EQ(question(), L"Velmora　を\nアップデートしますか？") << escape;
        setupEngine.worker.joinWorker();
        EXPECT_EQ(quits_, std::vector<int>{0}) << escape;
        EXPECT_TRUE(allOld()) << escape;
        EXPECT_EQ(leftovers(), 0) << escape;
    }
}

std::atomic<int> asideWhileBoxUp{-1};
std::atomic<bool> repairedWhileBoxUp{false};
std::string installForRepair;
std::wstring boxText;

// Holds the worker until the completion box is up, counts the old files still moved
// aside, and then does what the next start does after a kill at this moment.
void repairWhileTheBoxIsUp() {
    HWND box = nullptr;
    for (int waited = 0; waited < 15000 && !(box = testing_support::findDialog(L"終了")); waited += 5) Sleep(5);
    if (!box) return;
    int aside = 0;
    for (const char* name : {"Velmora.exe", "grd.pac", "vic.pac"}) {
        aside += testing_support::exists(installForRepair + "\\" + name + ".~old");
    }
    asideWhileBoxUp = aside;
    SetupEngine nextStart;
    const char* main[] = {"Velmora.exe", "grd.pac", "vic.pac", nullptr};
    const char* none[] = {nullptr};
    nextStart.installation.mainFiles = Installation::copyList(nullptr, main);
    nextStart.installation.updateFiles = Installation::copyList(nullptr, none);
    std::strcpy(nextStart.installation.makerFolder, "Zarvik");
    std::strcpy(nextStart.installation.sourceSubdir, "Velmora");
    std::strcpy(nextStart.installation.installDir, installForRepair.c_str());
    nextStart.update.recoverInterrupted();
    repairedWhileBoxUp = true;
    boxText = testing_support::windowText(GetDlgItem(box, 0xFFFF));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST_F(RunningUpdate, CompletionBoxComesBeforeTheOldFilesGoAndAKillThenEndsWhollyNew) {
    holdAt = 0xFFFFFFFFu;
    asideWhileBoxUp = -1;
    repairedWhileBoxUp = false;
    installForRepair = install_.path();
    beforeOldFilesRemoved = repairWhileTheBoxIsUp;
    // The worker answers the box itself, once it has looked at what lies beside the files.
    boxText.clear();
    // An update that never reaches the removal leaves the box to nobody: it is closed
    // here, after a generous deadline, so that the test fails rather than hangs.
    std::thread unanswered([] {
        for (int waited = 0; waited < 30000 && !repairedWhileBoxUp.load(); waited += 5) Sleep(5);
        if (repairedWhileBoxUp.load()) return;
        if (HWND box = testing_support::findDialog(L"終了")) PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    PostMessageA(GetDlgItem(dialog_, IDC_UPDATE), BM_CLICK, 0, 0);
    const bool ended = pumpUntil([&] { return !quits_.empty(); }, 40000);
    unanswered.join();
    ASSERT_TRUE(ended);
    setupEngine.worker.joinWorker();
    EXPECT_EQ(boxText, L"アップデートが完了しました。");
    EXPECT_EQ(asideWhileBoxUp.load(), 3) << "every old file was still beside its new one";
    EXPECT_TRUE(repairedWhileBoxUp.load());
    EXPECT_TRUE(allNew());
    EXPECT_EQ(leftovers(), 0);
}

std::atomic<bool> oldFilesDue{false};
void noteOldFilesDue() { oldFilesDue = true; }

TEST_F(RunningUpdate, TheOldFilesStayWhileTheCompletionBoxIsUpAndGoOnceItIsAnswered) {
    holdAt = 0xFFFFFFFFu;
    oldFilesDue = false;
    // The hook only tells when the worker has come to the old files; the box is the
    // player's, answered from outside once they have been looked at.
    beforeOldFilesRemoved = noteOldFilesDue;
    std::atomic<int> asideWhileUp{-1};
    std::atomic<int> workerEndedWhileUp{-1};
    std::thread player([&] {
        HWND box = nullptr;
        for (int waited = 0; waited < 15000 && !(box = testing_support::findDialog(L"終了")); waited += 5) Sleep(5);
        for (int waited = 0; waited < 15000 && !oldFilesDue.load(); waited += 5) Sleep(5);
        if (!box) return;
        if (!oldFilesDue.load()) {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        // Past the hook, a worker that did not wait for the box would remove the old
        // files and end: given two seconds for it, it must still be waiting.
        workerEndedWhileUp = WaitForSingleObject(setupEngine.worker.workerThread.get(), 2000) == WAIT_OBJECT_0;
        int aside = 0;
        for (const File& file : files_) aside += testing_support::exists(install_ / file.name + ".~old");
        asideWhileUp = aside;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    PostMessageA(GetDlgItem(dialog_, IDC_UPDATE), BM_CLICK, 0, 0);
    const bool ended = pumpUntil([&] { return !quits_.empty(); }, 40000);
    player.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(workerEndedWhileUp.load(), 0);
    EXPECT_EQ(asideWhileUp.load(), 3) << "every old file was still beside its new one";
    // The answer lets them go: the worker ends without anyone else releasing it.
    EXPECT_EQ(WaitForSingleObject(setupEngine.worker.workerThread.get(), 15000), WAIT_OBJECT_0);
    setupEngine.worker.joinWorker();
    EXPECT_TRUE(allNew());
    EXPECT_EQ(leftovers(), 0);
}

}  // namespace
