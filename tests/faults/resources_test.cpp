// The setup dialog of VelmoraSetup.exe (its own template, its own procedure and engine)
// in this process, where its GDI objects and handles can be counted: 1000 colour
// requests of the bold statics and 20 install–uninstall cycles through the dialog's
// commands, with every box and the item selection answered as a player would, must
// leave both counts where they stood after the first.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_objects.h"
#include "app/product_profile.h"
#include "engine/text_format.h"
#include "faults/game_image.h"
#include "faults/resource_counts.h"
#include "support/install_fixture.h"
#include "support/test_support.h"
#include "ui/control_ids.h"
#include "ui/install_runner.h"
#include "ui/main_dialog.h"

namespace {

using namespace testing_support;
using faults::Figures;

const int kCycles = 20;
const int kColourRequests = 1000;
const int kBoundMs = 30000;

// Answers whatever the dialog opens, as a player who goes ahead would: the item
// selection is started, questions get Yes, notices OK.
class Player {
public:
    Player() : thread_([this] { run(); }) {}
    ~Player() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::wstring> texts() const { return texts_; }
    void clear() { texts_.clear(); }

private:
    static BOOL CALLBACK find(HWND window, LPARAM data) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
        wchar_t className[16] = {};
        GetClassNameW(window, className, 16);
        if (std::wstring(className) != L"#32770") return TRUE;
        Player* player = reinterpret_cast<Player*>(data);
        std::wstring caption = windowText(window);
        if (caption == L"インストールする項目の選択") {
            player->found_ = window;
            player->button_ = 1012;
        } else if (caption == L"確認" || caption == L"終了") {
            HWND label = GetDlgItem(window, 0xFFFF);
            player->found_ = window;
            player->button_ = GetDlgItem(window, IDYES) ? IDYES : IDOK;
            player->text_ = label ? windowText(label) : L"";
        } else {
            return TRUE;
        }
        return FALSE;
    }
    void run() {
        while (!stop_) {
            found_ = nullptr;
            text_.clear();
            EnumWindows(find, reinterpret_cast<LPARAM>(this));
            if (!found_) {
                Sleep(5);
                continue;
            }
            if (!text_.empty()) texts_.push_back(text_);
            PostMessageW(GetDlgItem(found_, button_), BM_CLICK, 0, 0);
            for (int waited = 0; waited < 5000 && IsWindow(found_); waited += 5) Sleep(5);
        }
    }
    std::atomic<bool> stop_{false};
    HWND found_ = nullptr;
    int button_ = 0;
    std::wstring text_;
    std::vector<std::wstring> texts_;
    std::thread thread_;
};

// Runs this thread's messages (the dialog lives here) until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = kBoundMs) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < static_cast<DWORD>(timeoutMs);) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) return true;
        Sleep(1);
    }
    return false;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        removeGroup();
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        std::string exe = exeFolder() + "\\VelmoraSetup.exe";
        templates_ = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(templates_, nullptr);
        appInstance = templates_;

        const ProductProfile& profile = productProfile;
        profile.mainFileList[0] = profile.executableName;
        setupEngine.initialise(profile.mainFileList, profile.updateFileList, profile.volumeLabelList,
                               profile.makerName, profile.title, profile.productFolder, profile.installMegabytes,
                               profile.registryKeyPath);
        dialogPresenter.setProgressControl(IDC_PROGRESS);
        ASSERT_EQ(setupEngine.installation.installed, 0);
        ASSERT_TRUE(copyText(setupEngine.installation.sourceDir, sizeof setupEngine.installation.sourceDir, (root_ / "medium").c_str()));
        ASSERT_TRUE(copyText(setupEngine.installation.installBase, sizeof setupEngine.installation.installBase, root_.path().c_str()));
        uint32_t seed = 1;
        for (const char* name : {"Velmora.exe", "grd.pac", "readme.txt", "movie/movie01.mpg"}) {
            medium_.add(name, "", patternBytes(20000 + 1000 * seed, seed));
            ++seed;
        }
        ASSERT_TRUE(medium_.shipNew());
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        appInstance = nullptr;
        if (templates_) FreeLibrary(templates_);
        removeRecord();
        removeGroup();
    }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    bool enabled(int id) const { return IsWindowEnabled(item(id)) != 0; }

    // One install and one uninstall through the dialog's commands.
    void cycle(Figures& figures, const std::string& when) {
        ++figures.scenarios;
        player_.clear();
        PostMessageW(item(IDC_INSTALL), BM_CLICK, 0, 0);
        const InstallRunner& runner = *context_.installRunner;
        bool installed = pumpUntil([&] { return runner.alive(); }) &&
                         pumpUntil([&] { return !runner.alive() && enabled(IDC_UNINSTALL); });
        if (installed) medium_.judge(faults::Version::New, figures, when);
        PostMessageW(item(IDC_UNINSTALL), BM_CLICK, 0, 0);
        bool uninstalled = installed && pumpUntil([&] { return enabled(IDC_INSTALL) && !enabled(IDC_UNINSTALL); });
        if (!installed || !uninstalled) {
            ++figures.hangs;
            ADD_FAILURE() << when << ": " << (installed ? "the uninstall" : "the install") << " did not end";
            return;
        }
        const std::vector<std::wstring> expected = {
            L"インストールが完了しました。", L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？",
            L"アンインストールが完了しました。"};
        std::vector<std::wstring> seen = player_.texts();
        // The folder question comes only while the folder is not there.
        if (seen.size() == expected.size() + 1) seen.erase(seen.begin());
        if (seen != expected || keyExists(kRecordKey)) {
            ++figures.wrongReports;
            ADD_FAILURE() << when << ": " << seen.size() << " boxes, record " << keyExists(kRecordKey);
        }
        for (const std::string& name : medium_.names()) {
            ++figures.files;
            if (faults::existsLong(medium_.path(name))) {
                ++figures.mixed;
                ADD_FAILURE() << when << ": " << name << " stayed after the uninstall";
            }
        }
    }

    HMODULE templates_ = nullptr;
    HWND dialog_ = nullptr;
    // The dialog's creation parameter, kept while it lives.
    DialogContext context_;
    TempFolder root_{"resources"};
    faults::GameImage medium_{root_ / "Zarvik\\Velmora", root_ / "medium"};
    Player player_;
};

TEST_F(Resources, ColourRequestsAndInstallCyclesLeaveHandlesAndGdiObjectsWhereTheyStarted) {
    Figures figures;
    context_ = programDialogContext();
    dialog_ = CreateDialogParamA(templates_, MAKEINTRESOURCEA(IDD_SETUP), nullptr, mainDialogProc,
                                 reinterpret_cast<LPARAM>(&context_));
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    pumpUntil([] { return false; }, 200);

    // The bold face and the path box's brush are made at the first request and kept for
    // the dialog's life.
    auto request = [&](int id) {
        HWND control = item(id);
        HDC dc = GetDC(control);
        SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
        ReleaseDC(control, dc);
    };
    request(IDC_BOLD_WHITE);
    request(IDC_BOLD_BLACK);
    request(IDC_INSTALL_PATH);
    int gdiBefore = faults::gdiObjectCount();
    int handlesBefore = faults::handleCount(GetCurrentProcess());
    ASSERT_GT(gdiBefore, 0);
    ASSERT_GT(handlesBefore, 0);
    const int requested[] = {IDC_BOLD_WHITE, IDC_BOLD_BLACK, IDC_INSTALL_PATH, IDC_STATUS0};
    for (int i = 0; i < kColourRequests; ++i) request(requested[i % 4]);
    ++figures.scenarios;
    int gdiAfterColours = faults::gdiObjectCount();
    std::printf("  %d colour requests: GDI objects %d -> %d\n", kColourRequests, gdiBefore, gdiAfterColours);
    figures.gdiLeaked += std::max(0, gdiAfterColours - gdiBefore);

    // The first cycle makes what lives as long as the process (COM, the shell's
    // caches, the last runner's handle). Wine also makes an object of its own now and
    // then (an event, a brush) at whichever cycle first needs it, one in each half of a
    // run at times. What a cycle leaks grows in both halves of the run, by a share of
    // their cycles: growth counts when each half gains at least two, which a leak of
    // one object in five cycles already gives.
    cycle(figures, "cycle 1");
    const int gdiStart = faults::gdiObjectCount(), handlesStart = faults::handleCount(GetCurrentProcess());
    int gdiHalf = 0, handlesHalf = 0;
    for (int i = 2; i <= kCycles; ++i) {
        cycle(figures, "cycle " + std::to_string(i));
        if (i == kCycles / 2) {
            gdiHalf = faults::gdiObjectCount();
            handlesHalf = faults::handleCount(GetCurrentProcess());
        }
    }
    const int gdiEnd = faults::gdiObjectCount(), handlesEnd = faults::handleCount(GetCurrentProcess());
    std::printf("  %d install-uninstall cycles: handles %d -> %d -> %d, GDI objects %d -> %d -> %d\n", kCycles,
                handlesStart, handlesHalf, handlesEnd, gdiStart, gdiHalf, gdiEnd);
    auto growth = [](int start, int half, int end) { return half - start >= 2 && end - half >= 2 ? end - start : 0; };
    figures.handlesLeaked += growth(handlesStart, handlesHalf, handlesEnd);
    figures.gdiLeaked += growth(gdiStart, gdiHalf, gdiEnd);
    EXPECT_TRUE(figures.clean());
    EXPECT_TRUE(faults::addToTally("resources", figures));
}

}  // namespace
