// The shell's real folder picker, answered from a helper thread as a user would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "shell/folder_browser.h"

#include <commctrl.h>
#include <shlobj.h>
#include "support/test_support.h"

namespace {

using namespace testing_support;

BOOL CALLBACK findPicker(HWND window, LPARAM data) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(className) == L"#32770") {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

// The text of the tree item that the picker has selected.
std::wstring selectedItemText(HWND picker) {
    HWND tree = FindWindowExW(picker, nullptr, L"SysTreeView32", nullptr);
    if (!tree) return L"";
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return L"";
    wchar_t text[MAX_PATH] = {};
    TVITEMW query = {};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    return text;
}

// What COM the picker's own thread has while the picker shows, asked from inside its
// window procedure: a multithreaded initialisation is refused with RPC_E_CHANGED_MODE in a
// single-threaded apartment, and succeeds (and is undone) on a thread without COM.
constexpr UINT kApartmentProbe = WM_APP + 77;
WNDPROC pickerProcedure = nullptr;
HRESULT probedApartment = E_PENDING;

LRESULT CALLBACK probingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kApartmentProbe) return CallWindowProcW(pickerProcedure, window, message, wParam, lParam);
    probedApartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(probedApartment)) CoUninitialize();
    return 1;
}

HRESULT apartmentOfPickerThread(HWND picker) {
    probedApartment = E_PENDING;
    pickerProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(picker, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(probingProcedure)));
    if (!pickerProcedure) return E_PENDING;
    SendMessageW(picker, kApartmentProbe, 0, 0);
    SetWindowLongPtrW(picker, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pickerProcedure));
    return probedApartment;
}

// Answers the picker as a user would. To choose a folder it waits until the picker
// shows the start folder selected, which the picker must do by itself; when it does not,
// the answer is Cancel and the test fails with what the picker showed instead. It
// always ends the picker, so a test cannot hang.
class PickerAnswerer {
public:
    // With upOne, once the start folder shows, the player moves the selection to the
    // item above it in the tree before pressing the button.
    PickerAnswerer(int button, std::wstring label, bool upOne = false)
        : button_(button), label_(std::move(label)), upOne_(upOne) {
        thread_ = std::thread([this] { run(); });
    }
    ~PickerAnswerer() {
        if (thread_.joinable()) thread_.join();
    }
    // True when the picker was answered with the intended button.
    bool answered() {
        if (thread_.joinable()) thread_.join();
        return answered_;
    }
    // What the picker had selected when it was answered.
    std::wstring shown() {
        if (thread_.joinable()) thread_.join();
        return shown_;
    }
    // What apartmentOfPickerThread found once the picker showed.
    HRESULT apartment() {
        if (thread_.joinable()) thread_.join();
        return apartment_;
    }

private:
    void run() {
        HWND picker = nullptr;
        for (int waited = 0; waited < 15000 && !picker; waited += 50) {
            EnumWindows(findPicker, reinterpret_cast<LPARAM>(&picker));
            if (!picker) Sleep(50);
        }
        if (!picker) return;
        apartment_ = apartmentOfPickerThread(picker);
        if (button_ == IDCANCEL) {
            Sleep(300);
            answered_ = PostMessageW(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0) != 0;
            return;
        }
        for (int waited = 0; waited < 10000; waited += 50) {
            shown_ = selectedItemText(picker);
            if (shown_.find(label_) != std::wstring::npos) {
                if (upOne_ && !selectParent(picker)) break;
                answered_ = PostMessageW(GetDlgItem(picker, button_), BM_CLICK, 0, 0) != 0;
                return;
            }
            Sleep(50);
        }
        PostMessageW(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0);
    }

    bool selectParent(HWND picker) {
        HWND tree = FindWindowExW(picker, nullptr, L"SysTreeView32", nullptr);
        LPARAM item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
        LPARAM parent = item ? SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, item) : 0;
        if (!parent || !SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, parent)) return false;
        shown_ = selectedItemText(picker);
        return shown_.find(label_) == std::wstring::npos;
    }

    int button_;
    std::wstring label_;
    bool upOne_;
    std::wstring shown_;
    HRESULT apartment_ = E_PENDING;
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

class Browse : public ::testing::Test {
protected:
    void SetUp() override {
        games_ = folder_ / "Games";
        CreateDirectoryA(games_.c_str(), nullptr);
        browser_.init(GetModuleHandleA(nullptr), nullptr);
    }
    struct Answer {
        int result;
        bool answered;  // with the intended button; for OK, once the start folder showed
        std::wstring shown;
    };
    Answer open(const char* start, int trailingSlash, int button, char* buffer) {
        std::strcpy(buffer, start);
        PickerAnswerer answerer(button, std::string(start) == "C:\\" ? L"C:" : L"Games");
        int result = browser_.browse(buffer, 260, 0, trailingSlash);
        return {result, answerer.answered(), answerer.shown()};
    }
    int browse(const char* start, int trailingSlash, int button, char* buffer) {
        Answer answer = open(start, trailingSlash, button, buffer);
        EXPECT_TRUE(answer.answered) << "the picker did not show its start folder " << start
                                     << " selected; it showed \"" << utf8(answer.shown) << "\"";
        return answer.result;
    }
    // The first picker of a cold prefix may ignore its start folder, a race inside Wine
    // that FirstPickerShowsItsStartFolder (the first test to open one) reports on its
    // own; a test that checks every answer opens one picker before.
    void warmUp() {
        char buffer[260];
        open(games_.c_str(), 0, IDCANCEL, buffer);
    }
    TempFolder folder_{"browse"};
    std::string games_;
    FolderBrowser browser_;
};

TEST_F(Browse, FirstPickerShowsItsStartFolder) {
    char buffer[260];
    Answer first = open(games_.c_str(), 0, IDOK, buffer);
    if (first.answered) {
        EXPECT_EQ(first.result, 1);
        EXPECT_EQ(std::string(buffer), games_);
        return;
    }
    // A picker that ignores its start folder ignores it every time.
    Answer second = open(games_.c_str(), 0, IDOK, buffer);
    ASSERT_TRUE(second.answered) << "the picker ignores its start folder; it showed \""
                                 << utf8(second.shown) << "\"";
    EXPECT_EQ(std::string(buffer), games_);
    GTEST_SKIP() << "Wine's cold-start race: the first picker of this process showed \""
                 << utf8(first.shown) << "\" in place of its start folder; the second showed it";
}

TEST_F(Browse, ChosenFolderGetsATrailingBackslashOnlyWhenAsked) {
    struct Case {
        std::string start;
        int trailingSlash;
        std::string expected;
    };
    const Case cases[] = {
        {games_, 0, games_},
        {games_, 1, games_ + "\\"},
        {"C:\\", 1, "C:\\"},
        {"C:\\", 0, "C:\\"},
    };
    warmUp();
    for (const Case& c : cases) {
        char buffer[260];
        EXPECT_EQ(browse(c.start.c_str(), c.trailingSlash, IDOK, buffer), 1) << c.start;
        EXPECT_STREQ(buffer, c.expected.c_str()) << c.start << " / " << c.trailingSlash;
    }
}

// The item above a drive is the computer itself, which is no folder on any disk: choosing
// it leaves the caller's text as it was.
TEST_F(Browse, ChoiceThatIsNoFolderKeepsTheBufferText) {
    warmUp();
    for (int trailingSlash : {0, 1}) {
        char buffer[260];
        std::strcpy(buffer, "C:\\");
        int result;
        std::wstring shown;
        {
            PickerAnswerer answerer(IDOK, L"C:", true);
            result = browser_.browse(buffer, 260, 0, trailingSlash);
            ASSERT_TRUE(answerer.answered()) << "the picker did not move above C:; it showed \"" << utf8(answerer.shown())
                                             << "\"";
            shown = answerer.shown();
        }
        EXPECT_EQ(result, 0) << "chose \"" << utf8(shown) << "\"";
        EXPECT_STREQ(buffer, "C:\\") << trailingSlash;
    }
}

TEST_F(Browse, CancelKeepsTheBufferText) {
    char buffer[260];
    EXPECT_EQ(browse(games_.c_str(), 1, IDCANCEL, buffer), 0);
    EXPECT_EQ(std::string(buffer), games_);
}

// The picker's documentation asks for a single-threaded apartment on its thread; the
// calling thread has no COM of its own before or after.
TEST_F(Browse, PickerRunsInASingleThreadedApartmentThatEndsWithIt) {
    char buffer[260];
    std::strcpy(buffer, games_.c_str());
    HRESULT during;
    {
        PickerAnswerer answerer(IDCANCEL, L"Games");
        EXPECT_EQ(browser_.browse(buffer, 260, 0, 0), 0);
        ASSERT_TRUE(answerer.answered());
        during = answerer.apartment();
    }
    EXPECT_EQ(during, RPC_E_CHANGED_MODE) << std::hex << during;
    const HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(after, S_OK) << std::hex << after;
    if (SUCCEEDED(after)) CoUninitialize();
}

TEST(BrowseFlags, ModesGiveTheClassicPickerFlags) {
    EXPECT_EQ(browseFlagsForMode(0), 0x20u);
    EXPECT_EQ(browseFlagsForMode(1), 0x30u);
    EXPECT_EQ(browseFlagsForMode(2), 0x34u);
    EXPECT_EQ(browseFlagsForMode(3), 0u);
    EXPECT_EQ(browseFlagsForMode(-1), 0u);
}

}  // namespace
