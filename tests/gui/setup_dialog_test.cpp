// End to end: the real VelmoraSetup.exe beside its source folder, driven as a player
// would: the item selection, install with its folder question, abort, uninstall, the
// manual, the folder picker and starting the game. Each step's controls are checked
// against the dialog's states.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/unique_handle.h"
#include "faults/held_worker.h"
#include "gui/driver.h"
#include "gui/setup_rows.h"
#include "support/cleanup_copies.h"
#include "support/open_record.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::Box;
using driver::UpdaterProcess;

// Both captions are what waitForDialog searches by, so they must match the program's dialogs
// exactly. A mismatch shows up as a timeout and a null window, not as a difference in text.
const wchar_t* const kSetupCaption = L"Velmora Updata";
const wchar_t* const kSelectionCaption = L"インストールする項目の選択";
// Spelled as the program writes it, lower-case drive included, because the record's Dir value is
// compared with it as plain text. folderQuestion() and the checks of control 1004 repeat the path
// as wide text, so a change here has to be made there too.
const char* const kInstallDir = "c:\\Program Files\\Zarvik\\Velmora";
// The runner ends with this text both after an abort and after a refused folder question. The
// tests tell the two apart by the boxes that come before it and by what is left on disk.
const wchar_t* const kRunnerWarning =
    L"インストールが正常に行われませんでした。\nもう一度ご確認の上、インストールを行ってください。";

// Main-list entries the source folder carries, with their positions: 0 to 11, one
// beyond the partial install's end, and two movies in their subfolder.
const char* const kSourceFiles[] = {
    "Velmora.exe", "grd.pac", "vic.pac", "se.pac", "sse.pac", "mus.pac", "srp.pac", "ogg.dll",
    "vorbis.dll", "vorbisfile.dll", "readme.txt", "uninst.exe", "Setting.exe",
    "movie\\movie01.mpg", "movie\\movie02.mpg",
};

using namespace driver;

// An empty string from waitForRow counts as a match; anything else is printed by the failed
// comparison together with the row's name. The failure is not fatal, so the test goes on and can
// still close the program.
void expectRow(HWND dialog, const Row& row) { EXPECT_EQ(waitForRow(dialog, row), "") << row.name; }

std::string commonPrograms() {
    char path[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_PROGRAMS, FALSE);
    return path;
}

// Gives an empty string when the value is missing or is not REG_SZ. Building the string from the
// pointer stops at the first zero byte; a copy of the whole vector would keep a stored terminator
// and never equal the expected path.
std::string textValue(const char* name) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!readRawValue(name, type, data) || type != REG_SZ) return "";
    return std::string(reinterpret_cast<const char*>(data.data()));
}

// The tests expect 0, 1 or 2 here, so 0xFFFFFFFF for a missing value or one of the wrong size
// cannot pass for an install type. The bytes are copied out because the vector's data has no
// promised DWORD alignment.
DWORD instType() {
    DWORD type = 0;
    std::vector<uint8_t> data;
    if (!readRawValue("InstType", type, data) || data.size() != sizeof(DWORD)) return 0xFFFFFFFFu;
    DWORD value;
    std::memcpy(&value, data.data(), sizeof value);
    return value;
}

class SetupEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A run that was killed never reached TearDown. Its record or install folder would make
        // the dialog open as installed and break the first row check.
        clean();
        // CreateDirectoryA makes one level at a time, so parents come first. The results are not
        // looked at here: a missing folder makes the asserted writes below fail.
        CreateDirectoryA(setupFolder().c_str(), nullptr);
        CreateDirectoryA(sourceFolder().c_str(), nullptr);
        CreateDirectoryA((sourceFolder() + "\\movie").c_str(), nullptr);
        for (const char* name : kSourceFiles) {
            // Each file's content names its origin and itself, so a later read shows which file
            // was copied and from where: an installed vic.pac must read "source vic.pac", not
            // "installed" or "patched vic.pac".
            ASSERT_TRUE(writeFile(sourceFolder() + "\\" + name, std::string("source ") + name)) << name;
        }
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\VelmoraSetup.exe").c_str(), setupExe().c_str(), FALSE));
        CreateDirectoryA(screenshots().c_str(), nullptr);
    }
    void TearDown() override { clean(); }
    void clean() {
        removeRecord();
        removeTree("c:\\Program Files\\Zarvik");
        removeTree(commonPrograms() + "\\Zarvik");
    }

    std::string setupFolder() const { return root_ / "setup"; }
    std::string sourceFolder() const { return setupFolder() + "\\Velmora"; }
    std::string setupExe() const { return setupFolder() + "\\VelmoraSetup.exe"; }
    // The group is two levels deep. Tests that build it by hand create the outer Zarvik folder
    // first, and clean() removes the tree from that outer folder.
    static std::string groupFolder() { return commonPrograms() + "\\Zarvik\\Velmora"; }
    static std::string screenshots() { return runOutputFolder("screenshots"); }
    static std::string installed(const char* name) { return std::string(kInstallDir) + "\\" + name; }

    // The setup as the test's debugger starts it, its copy held where the run names.
    HWND startSetup(UpdaterProcess& process, faults::HeldWorkerRun& run) {
        EXPECT_TRUE(driver::waitUntil([&] { return run.processId() != 0; }, 20000));
        EXPECT_TRUE(process.attach(run.processId()));
        HWND dialog = process.waitForDialog(kSetupCaption);
        EXPECT_NE(dialog, nullptr) << "the setup dialog did not appear";
        return dialog;
    }
    HWND startSetup(UpdaterProcess& process) {
        EXPECT_TRUE(process.start(setupExe()));
        HWND dialog = process.waitForDialog(kSetupCaption);
        EXPECT_NE(dialog, nullptr) << "the setup dialog did not appear";
        return dialog;
    }
    HWND openSelection(UpdaterProcess& process, HWND dialog) {
        process.press(dialog, 1000);
        HWND selection = process.waitForDialog(kSelectionCaption, 10000);
        EXPECT_NE(selection, nullptr) << "the item selection did not open";
        return selection;
    }
    // Waits for the next box, expects its caption and text, and answers it.
    void answer(UpdaterProcess& process, const wchar_t* caption, const std::wstring& text, int button,
                const char* shot = nullptr) {
        HWND box = process.waitForBox({L"確認", L"終了"}, 60000);
        ASSERT_NE(box, nullptr) << "a box did not come";
        if (shot) {
            Sleep(300);
            driver::screenshot(box, screenshots() + "\\" + shot);
        }
        Box seen;
        ASSERT_TRUE(process.answerBox(box, seen, button));
        EXPECT_EQ(seen.caption, caption);
        EXPECT_EQ(seen.text, text);
    }
    // The setup's own folder is the medium where no disc of the game's label is in.
    std::wstring folderQuestion() const {
        return L"c:\\Program Files\\Zarvik\\Velmora\nフォルダを作成します。\nコピー元: " + fromShiftJis(setupFolder() + "\\Velmora") +
               L"\nよろしいですか？";
    }
    void endWithCancel(UpdaterProcess& process, HWND dialog) {
        process.press(dialog, IDCANCEL);
        EXPECT_EQ(process.waitForExit(), 0);
    }

    TempFolder root_{"setup"};
};

HWND focusOf(HWND dialog);

// The display's DPI as Wine takes it for each program started while it stands (the
// user's LogPixels); the setting before it comes back at the end.
class DisplayDpi {
public:
    explicit DisplayDpi(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key_, nullptr);
        DWORD size = sizeof before_;
        hadValue_ = key_ && RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(&before_), &size) == ERROR_SUCCESS;
        set_ = key_ && RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                                      sizeof dpi) == ERROR_SUCCESS;
    }
    ~DisplayDpi() {
        if (!key_) return;
        if (hadValue_) {
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_), sizeof before_);
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
    }
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    DWORD before_ = 0;
    bool hadValue_ = false;
    bool set_ = false;
};

BOOL CALLBACK collectChild(HWND window, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

// Each text of a dialog laid out at dpi, measured in the face the control paints it with
// at that DPI: a button's and a check box's text inside its frame, a one-line static's
// within its width (a longer one would wrap, and its second line is cut off).
void expectTextsFit(HWND dialog, int dpi) {
    UniqueFont body(CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                L"ＭＳ Ｐゴシック"));
    UniqueFont bold(CreateFontA(MulDiv(16, dpi, 96), MulDiv(8, dpi, 96), 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                FIXED_PITCH | FF_DONTCARE, nullptr));
    std::vector<HWND> children;
    EnumChildWindows(dialog, collectChild, reinterpret_cast<LPARAM>(&children));
    HDC dc = GetDC(nullptr);
    for (HWND child : children) {
        wchar_t text[256] = {};
        wchar_t kind[32] = {};
        GetWindowTextW(child, text, 256);
        GetClassNameW(child, kind, 32);
        if (!text[0] || !IsWindowVisible(child)) continue;
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        const int id = GetDlgCtrlID(child);
        int margin = 0;
        if (_wcsicmp(kind, L"Button") == 0) {
            const LONG type = style & BS_TYPEMASK;
            // On each side the frame (2 pixels at 96 DPI), the focus rectangle a pixel inside
            // it and two pixels of space before the text; a check box's box and the gap after it.
            margin = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX ? MulDiv(13 + 4, dpi, 96) : 2 * MulDiv(6, dpi, 96);
        } else if (_wcsicmp(kind, L"Static") != 0 || (style & SS_TYPEMASK) > SS_RIGHT) {
            continue;
        }
        HGDIOBJ previous = SelectObject(dc, id == 1017 || id == 1018 ? bold.get() : body.get());
        SIZE extent = {};
        GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &extent);
        SelectObject(dc, previous);
        RECT client = {};
        GetClientRect(child, &client);
        EXPECT_LE(extent.cx + margin, client.right) << "control " << id << " \"" << utf8(text) << "\" at " << dpi
                                                     << " DPI: " << extent.cx << " + " << margin << " pixels in "
                                                     << client.right;
    }
    ReleaseDC(nullptr, dc);
}

// The height of the light ink (the white title on its dark band) in the control as the
// screen shows it, in pixels.
int lightInkHeight(HWND control) {
    RECT at = {};
    GetWindowRect(control, &at);
    const int width = at.right - at.left, height = at.bottom - at.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, at.left, at.top, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            if ((p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 200) {
                if (first < 0) first = y;
                last = y;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// A player's display at 96, 120 and 144 DPI: the setup dialog and the item selection are
// laid out at that DPI, every text fits its control (フォルダの参照... met its focus
// rectangle at 96), and the title is drawn in its bold face, scaled with the DPI. The
// screenshots show each.
TEST_F(SetupEndToEnd, EveryTextFitsItsControlAt96And120And144Dpi) {
    for (int dpi : {96, 120, 144}) {
        SCOPED_TRACE(dpi);
        DisplayDpi setting(static_cast<DWORD>(dpi));
        ASSERT_TRUE(setting.set());
        UpdaterProcess process;
        HWND dialog = startSetup(process);
        ASSERT_NE(dialog, nullptr);
        RECT frame = {};
        GetClientRect(dialog, &frame);
        // 296 dialog units across, in the dialog's font at that DPI: about 1.8 pixels a unit at 96.
        EXPECT_GT(frame.right, MulDiv(500, dpi, 96)) << "the dialog was not laid out at " << dpi << " DPI";
        expectTextsFit(dialog, dpi);
        Sleep(300);
        // "Velmora" in the bold face (16 pixels at 96 DPI, scaled with it) stands taller
        // than in the dialog's own: its capital and its l 11, 14 and 18 pixels at 96, 120
        // and 144 DPI, against 9, 11 and 13.
        EXPECT_GE(lightInkHeight(GetDlgItem(dialog, 1017)), MulDiv(10, dpi, 96))
            << "the title is not drawn in the bold face at this DPI";
        driver::screenshot(dialog, screenshots() + "\\setup-dialog-" + std::to_string(dpi) + "dpi.bmp");
        HWND selection = openSelection(process, dialog);
        ASSERT_NE(selection, nullptr);
        expectTextsFit(selection, dpi);
        Sleep(200);
        driver::screenshot(selection, screenshots() + "\\selection-dialog-" + std::to_string(dpi) + "dpi.bmp");
        process.press(selection, 1013);
        ASSERT_TRUE(driver::waitUntil([&] { return !IsWindow(selection); }, 10000));
        endWithCancel(process, dialog);
    }
}

TEST_F(SetupEndToEnd, SelectionShowsTheSpaceOfEveryChoiceAndOnlyStartOrCancelEndIt) {
    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    expectRow(dialog, kOpenedNotInstalled);
    EXPECT_EQ(driver::controlText(dialog, 1004), L"c:\\Program Files\\Zarvik\\Velmora");
    Sleep(300);
    driver::screenshot(dialog, screenshots() + "\\setup-dialog.bmp");

    HWND selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    for (int id : {1020, 1021, 1022, 1023}) EXPECT_TRUE(driver::isChecked(selection, id)) << id;

    struct Case {
        bool grd, vic, mus;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {false, false, false, L"140M"}, {false, false, true, L"360M"},  {false, true, false, L"880M"},
        {false, true, true, L"1100M"},  {true, false, false, L"1340M"}, {true, false, true, L"1560M"},
        {true, true, false, L"2080M"},  {true, true, true, L"2300M"},   {true, false, true, L"1560M"},
    };
    for (const Case& c : cases) {
        const std::pair<int, bool> boxes[] = {{1021, c.grd}, {1023, c.vic}, {1022, c.mus}};
        for (const auto& [id, wanted] : boxes) {
            if (driver::isChecked(selection, id) != wanted) {
                ASSERT_TRUE(process.click(selection, id));
            }
        }
        EXPECT_EQ(driver::controlText(selection, 1011), c.shown) << c.grd << c.vic << c.mus;
    }
    Sleep(200);
    driver::screenshot(selection, screenshots() + "\\selection-dialog.bmp");

    // Esc reaches the dialog as IDCANCEL, and only start or cancel end it. Tab comes
    // behind it in the dialog's queue: once the focus has moved on, Esc has been taken.
    HWND focused = focusOf(selection);
    process.pressKey(selection, VK_ESCAPE);
    process.pressKey(selection, VK_TAB);
    EXPECT_TRUE(driver::waitUntil([&] { return focusOf(selection) != focused; })) << "the keys were not taken";
    EXPECT_TRUE(IsWindowVisible(selection)) << "Esc closed the selection";

    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(process.click(selection, 1015));
        EXPECT_EQ(driver::controlText(selection, 1011), L"2550M byte") << press;
    }

    process.press(selection, 1013);
    ASSERT_TRUE(driver::waitUntil([&] { return !IsWindow(selection); })) << "cancel must end the selection";
    expectRow(dialog, kOpenedNotInstalled);
    Sleep(500);
    EXPECT_FALSE(exists("c:\\Program Files\\Zarvik")) << "a cancelled selection starts nothing";
    EXPECT_EQ(process.waitForBox({L"確認"}, 300), nullptr);

    // The reopened selection shows the boxes as the cancelled one left them.
    selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(driver::isChecked(selection, 1020));
    EXPECT_TRUE(driver::isChecked(selection, 1021));
    EXPECT_FALSE(driver::isChecked(selection, 1023));
    EXPECT_TRUE(driver::isChecked(selection, 1022));
    process.press(selection, 1013);
    ASSERT_TRUE(driver::waitUntil([&] { return !IsWindow(selection); }));
    endWithCancel(process, dialog);
}

TEST_F(SetupEndToEnd, InstallWithoutVicPacCopiesTheRestWritesTheRecordAndMakesTheGroup) {
    // A record whose folder was deleted by hand is no installation: the dialog offers the
    // install, which writes a fresh record.
    DWORD oldType = 1;
    const std::string gone = root_ / "deleted\\Zarvik\\Velmora";
    // Folder, source and type all differ from what the install must write. If the old record
    // survived even in part, one of the comparisons with kInstallDir, sourceFolder() or type 2
    // would fail.
    seedRecord({gone.c_str(), "d:\\Velmora", &oldType});
    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    expectRow(dialog, kOpenedNotInstalled);
    HWND selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    // vic.pac is unchecked before the preset is pressed, and it must still be missing afterwards:
    // the preset sets the range of the list and does not overrule a box.
    ASSERT_TRUE(process.click(selection, 1023));
    ASSERT_TRUE(process.click(selection, 1015));  // the full preset: the whole list
    process.press(selection, 1012);

    answer(process, L"確認", folderQuestion(), IDYES);

    // The completion box belongs to the runner, which is still alive while it shows.
    HWND box = process.waitForBox({L"終了", L"確認"}, 60000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(driver::controlText(box, 0xFFFF), L"インストールが完了しました。");
    EXPECT_EQ(driver::controlText(dialog, 1019), L"インストールが完了しました。") << "status line 0 under the box";
    expectRow(dialog, kRunning);
    Sleep(200);
    driver::screenshot(box, screenshots() + "\\install-complete.bmp");
    // During a run, 1000 means abort and not install. With the copy finished and only the box
    // outstanding, the click must neither open a second selection nor move the dialog to the abort
    // state.
    process.press(dialog, 1000);
    EXPECT_EQ(process.waitForDialog(kSelectionCaption, 1500), nullptr) << "a second runner was offered";
    expectRow(dialog, kRunning);
    Box seen;
    ASSERT_TRUE(process.answerBox(box, seen));

    expectRow(dialog, kSucceeded);
    EXPECT_EQ(driver::controlText(dialog, 1019), L"");
    EXPECT_FALSE(exists(installed("vic.pac")));
    for (const char* name : kSourceFiles) {
        if (std::strcmp(name, "vic.pac") == 0) continue;
        EXPECT_EQ(readFile(installed(name)), std::string("source ") + name) << name;
    }
    EXPECT_EQ(textValue("Dir"), kInstallDir);
    // The record names the folder the files came from as well as the one they went to. Here that
    // is the Velmora folder beside the setup, not the setup's own folder.
    EXPECT_EQ(textValue("CD"), sourceFolder());
    EXPECT_EQ(instType(), 2u);
    for (const char* link : {"Velmora.lnk", "README.lnk", "アンインストール.lnk"}) {
        EXPECT_TRUE(exists(groupFolder() + "\\" + link)) << link;
    }
    endWithCancel(process, dialog);
}

// A file of whole chunks that the copy is held inside (32 of them at 2 MiB): sparse, so
// it costs nothing to make, while the copier still reads and writes every byte.
bool makeLargeFile(const std::string& path, LONGLONG size) {
    // Moving the pointer does not change the size; SetEndOfFile then sets it to the pointer's
    // position. The file is opened without sharing, so the handle has to be closed, as it is on
    // return, before the setup can read the file.
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = size;
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// The copy is held half-way through grd.pac while Esc, Exit and 中断 are pressed.
TEST_F(SetupEndToEnd, AbortDuringALargeCopyRollsBackAndASecondInstallCompletes) {
    ASSERT_TRUE(makeLargeFile(sourceFolder() + "\\grd.pac", 2LL << 20));
    faults::HeldWorkerRun run(setupExe(), "", faults::chunkWritten(16));
    UpdaterProcess process;
    HWND dialog = startSetup(process, run);
    ASSERT_NE(dialog, nullptr);
    HWND selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    process.press(selection, 1012);
    answer(process, L"確認", folderQuestion(), IDYES);

    ASSERT_TRUE(run.waitUntilHeld(30000)) << "the copy never came half-way through grd.pac";
    ASSERT_TRUE(driver::waitUntil([&] { return driver::progressPosition(dialog, 1005) > 0; }, 30000))
        << "the bar never moved";
    expectRow(dialog, kRunning);
    // Ending the program now would leave a half install: Esc and Exit are not taken.
    process.pressKey(dialog, VK_ESCAPE);
    process.press(dialog, 1002);
    process.press(dialog, 1000);
    EXPECT_TRUE(driver::waitUntil([&] { return !driver::isEnabled(dialog, 1000); }, 1000))
        << "1000 must be disabled at once";
    int position = driver::progressPosition(dialog, 1005);
    EXPECT_LT(position, 1000) << "the abort came after the copy";
    expectRow(dialog, kAbortRequested);
    run.release();

    answer(process, L"確認", kRunnerWarning, IDOK, "install-aborted.bmp");
    expectRow(dialog, kFailed);
    EXPECT_TRUE(IsWindow(dialog)) << "Esc or Exit ended the program during the install";
    EXPECT_TRUE(exists(kInstallDir)) << "the folders stay";
    for (const char* name : kSourceFiles) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(exists(installed("grd.pac.~new")));
    EXPECT_FALSE(keyExists(kRecordKey));

    // Again, without the large file and with the partial preset: positions 0 to 10.
    selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(process.click(selection, 1021));
    ASSERT_TRUE(process.click(selection, 1015));
    ASSERT_TRUE(process.click(selection, 1015));
    process.press(selection, 1012);
    // The folder is there now: no question before the completion.
    answer(process, L"終了", L"インストールが完了しました。", IDOK);
    expectRow(dialog, kSucceeded);
    EXPECT_EQ(instType(), 1u);
    for (const char* name : {"Velmora.exe", "vic.pac", "mus.pac", "readme.txt"}) {
        EXPECT_EQ(readFile(installed(name)), std::string("source ") + name) << name;
    }
    for (const char* name : {"grd.pac", "uninst.exe", "Setting.exe", "movie\\movie01.mpg"}) {
        EXPECT_FALSE(exists(installed(name))) << name;
    }
    endWithCancel(process, dialog);
}

// GetFocus knows only the windows of the calling thread, so the focus of another program is read
// through GetGUIThreadInfo, which fails unless cbSize is set. Null means either that the call
// failed or that no window of the thread has the focus.
HWND focusOf(HWND dialog) {
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) ? thread.hwndFocus : nullptr;
}

// The dialog answers with DC_HASDEFID in the high word and the button's id in the low word. -1
// means no answer within five seconds and 0 means no default button. The time limit keeps a hung
// program from hanging the test.
int defaultId(HWND dialog) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(dialog, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
    return HIWORD(result) == DC_HASDEFID ? LOWORD(result) : 0;
}

// The button's style decides how it is drawn, while DM_GETDEFID tells what Enter would press. The
// two are set separately, so the tests check both. The mask is needed because the style word holds
// other bits beside the button type.
bool looksDefault(HWND dialog, int id) {
    return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// 1000 reads 中断 while the copy runs: a stray Enter or Space must not stop the install,
// while one click on it still does.
// The copy is held a quarter of the way through grd.pac while the keys come, let go to be
// held again half-way, and 中断 is clicked there.
TEST_F(SetupEndToEnd, EnterAndSpaceDuringTheCopyGoOnAndOneClickAborts) {
    ASSERT_TRUE(makeLargeFile(sourceFolder() + "\\grd.pac", 2LL << 20));
    faults::HeldWorkerRun run(setupExe(), "", faults::chunkWritten(8));
    UpdaterProcess process;
    HWND dialog = startSetup(process, run);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(defaultId(dialog), 1000);
    HWND selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    process.press(selection, 1012);
    answer(process, L"確認", folderQuestion(), IDYES);
    ASSERT_TRUE(run.waitUntilHeld(30000)) << "the copy never came a quarter of the way through grd.pac";
    ASSERT_TRUE(driver::waitUntil([&] { return driver::progressPosition(dialog, 1005) > 0; }, 30000))
        << "the bar never moved";
    expectRow(dialog, kRunning);

    HWND abortButton = GetDlgItem(dialog, 1000);
    EXPECT_NE(defaultId(dialog), 1000) << "中断 is the default button";
    EXPECT_FALSE(looksDefault(dialog, 1000));
    EXPECT_NE(focusOf(dialog), abortButton) << "中断 holds the focus";
    HWND focused = focusOf(dialog);
    process.pressKey(dialog, VK_RETURN);
    process.pressKey(dialog, VK_SPACE);
    // Tab comes behind them in the dialog's queue: once the focus has moved on, the dialog
    // manager has taken both keys.
    process.pressKey(dialog, VK_TAB);
    EXPECT_TRUE(driver::waitUntil([&] { return focusOf(dialog) != focused; })) << "the keys were not taken";
    expectRow(dialog, kRunning);
    int position = driver::progressPosition(dialog, 1005);
    run.release(faults::chunkWritten(8));
    ASSERT_TRUE(run.waitUntilHeld(30000)) << "the copy stopped";
    EXPECT_TRUE(driver::waitUntil([&] { return driver::progressPosition(dialog, 1005) > position; }, 30000))
        << "the copy stopped";

    process.press(dialog, 1000);
    EXPECT_TRUE(driver::waitUntil([&] { return !driver::isEnabled(dialog, 1000); }, 2000)) << "one click must abort";
    expectRow(dialog, kAbortRequested);
    run.release();
    answer(process, L"確認", kRunnerWarning, IDOK);
    expectRow(dialog, kFailed);
    EXPECT_FALSE(exists(installed("grd.pac")));
    // Idle again, インストール is the default button once more.
    EXPECT_EQ(defaultId(dialog), 1000);
    EXPECT_TRUE(looksDefault(dialog, 1000));
    endWithCancel(process, dialog);
}

TEST_F(SetupEndToEnd, UninstallAnsweredNoChangesNothingAndYesRemovesFilesGroupAndRecord) {
    // The installation is built by hand instead of by running an install, so the uninstall is
    // tested on its own. The record below ties the folder, the source and the type together;
    // without it the dialog would open as not installed.
    CreateDirectoryA("c:\\Program Files\\Zarvik", nullptr);
    CreateDirectoryA(kInstallDir, nullptr);
    CreateDirectoryA(installed("movie").c_str(), nullptr);
    for (const char* name : kSourceFiles) ASSERT_TRUE(writeFile(installed(name), "installed"));
    CreateDirectoryA((commonPrograms() + "\\Zarvik").c_str(), nullptr);
    CreateDirectoryA(groupFolder().c_str(), nullptr);
    for (const char* link : {"Velmora.lnk", "README.lnk", "アンインストール.lnk"}) {
        ASSERT_TRUE(writeFile(groupFolder() + "\\" + link, "link"));
    }
    DWORD type = 2;
    std::string source = sourceFolder();
    seedRecord({kInstallDir, source.c_str(), &type});

    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    expectRow(dialog, kOpenedInstalled);
    const std::wstring question = L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？";

    process.press(dialog, 1014);
    answer(process, L"確認", question, IDNO);
    // Gives an uninstall that ignored the refusal time to remove something before the files, the
    // group and the record are checked.
    Sleep(300);
    expectRow(dialog, kOpenedInstalled);
    EXPECT_TRUE(keyExists(kRecordKey));
    for (const char* name : kSourceFiles) EXPECT_TRUE(exists(installed(name))) << name;
    EXPECT_TRUE(exists(groupFolder() + "\\README.lnk"));

    process.press(dialog, 1014);
    answer(process, L"確認", question, IDYES);
    answer(process, L"終了", L"アンインストールが完了しました。", IDOK);
    expectRow(dialog, kUninstalled);
    EXPECT_FALSE(keyExists(kRecordKey));
    for (const char* name : kSourceFiles) EXPECT_FALSE(exists(installed(name))) << name;
    EXPECT_FALSE(exists(groupFolder()));
    // The parent folder was created with the game and is empty once the game is gone, so it must
    // go too. This is also why the install that follows asks its folder question again.
    EXPECT_FALSE(exists("c:\\Program Files\\Zarvik")) << "the emptied folders the install made stayed";

    // The range was reset: the next install copies the whole list as install type 0.
    HWND selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    process.press(selection, 1012);
    answer(process, L"確認", folderQuestion(), IDYES);
    answer(process, L"終了", L"インストールが完了しました。", IDOK);
    expectRow(dialog, kSucceeded);
    // No preset was pressed in this selection. Type 0 together with a movie from the end of the
    // list shows that an untouched selection copies everything, and that type 2 from the removed
    // record was not carried over.
    EXPECT_EQ(instType(), 0u);
    EXPECT_EQ(readFile(installed("movie\\movie02.mpg")), "source movie\\movie02.mpg");
    endWithCancel(process, dialog);
}

// Started from the install folder, the setup that stays with the game shows the dialog
// as from the disc. Its アンインストール takes the game off with the same boxes and ends
// the program; the clean-up copy it leaves removes the installed setup and the folders
// once the program has ended.
TEST_F(SetupEndToEnd, UninstallFromTheInstalledSetupEndsTheProgramAndLeavesNothing) {
    CreateDirectoryA("c:\\Program Files\\Zarvik", nullptr);
    CreateDirectoryA(kInstallDir, nullptr);
    CreateDirectoryA(installed("movie").c_str(), nullptr);
    for (const char* name : kSourceFiles) ASSERT_TRUE(writeFile(installed(name), "installed"));
    ASSERT_TRUE(CopyFileA(setupExe().c_str(), installed("VelmoraSetup.exe").c_str(), FALSE));
    CreateDirectoryA((commonPrograms() + "\\Zarvik").c_str(), nullptr);
    CreateDirectoryA(groupFolder().c_str(), nullptr);
    ASSERT_TRUE(writeFile(groupFolder() + "\\Velmora.lnk", "link"));
    DWORD type = 2;
    std::string source = sourceFolder();
    seedRecord({kInstallDir, source.c_str(), &type});
    RestartLeftovers leftovers;

    UpdaterProcess process;
    ASSERT_TRUE(process.start(installed("VelmoraSetup.exe")));
    HWND dialog = process.waitForDialog(kSetupCaption);
    ASSERT_NE(dialog, nullptr);
    expectRow(dialog, kOpenedInstalled);
    process.press(dialog, 1014);
    answer(process, L"確認", L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？", IDYES);
    HWND done = process.waitForBox({L"終了"}, 60000);
    ASSERT_NE(done, nullptr);
    UniqueHandle cleanup(childOf(process.id()));
    ASSERT_TRUE(cleanup) << "no clean-up copy started by the uninstall";
    Box seen;
    ASSERT_TRUE(process.answerBox(done, seen, IDOK));
    EXPECT_EQ(seen.text, L"アンインストールが完了しました。");
    EXPECT_EQ(process.waitForExit(), 0);
    ASSERT_EQ(WaitForSingleObject(cleanup.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(cleanup.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(keyExists(kRecordKey));
    EXPECT_FALSE(exists(groupFolder()));
    EXPECT_FALSE(exists("c:\\Program Files\\Zarvik")) << "the installed setup or an emptied folder stayed";
    EXPECT_EQ(leftovers.madeSince(), std::vector<std::wstring>{});
}

// Every box the dialog shows, and the folder picker, is owned by the dialog: while it is
// up the dialog takes no click (it is disabled), so one click on the dialog can neither
// hide the box behind it nor press a button the box's answer would change; once it is
// answered the dialog takes clicks again.
TEST_F(SetupEndToEnd, EveryBoxAndThePickerAreOwnedByTheDialogAndHoldItUntilAnswered) {
    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    auto expectHeldBy = [&](HWND window, const char* what) {
        ASSERT_NE(window, nullptr) << what;
        EXPECT_EQ(GetWindow(window, GW_OWNER), dialog) << what << " is not owned by the dialog";
        EXPECT_FALSE(IsWindowEnabled(dialog)) << "the dialog takes clicks under " << what;
    };
    auto answerHeld = [&](const char* what, const std::wstring& text, int button) {
        HWND box = process.waitForBox({L"確認", L"終了"}, 60000);
        expectHeldBy(box, what);
        Box seen;
        ASSERT_TRUE(process.answerBox(box, seen, button)) << what;
        EXPECT_EQ(seen.text, text) << what;
        EXPECT_TRUE(driver::waitUntil([&] { return IsWindowEnabled(dialog) != FALSE; })) << "after " << what;
    };

    process.press(dialog, 1003);
    HWND picker = process.waitForPicker();
    expectHeldBy(picker, "the folder picker");
    PostMessageW(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(driver::waitUntil([&] { return !IsWindow(picker); })) << "the picker did not close";

    HWND selection = openSelection(process, dialog);
    expectHeldBy(selection, "the item selection");
    process.press(selection, 1012);
    answerHeld("the folder question", folderQuestion(), IDYES);
    answerHeld("the install's completion box", L"インストールが完了しました。", IDOK);
    expectRow(dialog, kSucceeded);

    process.press(dialog, 1014);
    answerHeld("the uninstall's question", L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？", IDYES);
    answerHeld("the uninstall's completion box", L"アンインストールが完了しました。", IDOK);
    expectRow(dialog, kUninstalled);
    endWithCancel(process, dialog);
}

// Once installed, the path box shows the folder the game is in (the record's), since
// the uninstall and the game's start act on it, by the name the player gave it: a folder
// that Shift-JIS cannot name, recorded by its 8.3 form, is shown by its long name.
TEST_F(SetupEndToEnd, ThePathBoxShowsTheRecordedFolderByItsRealName) {
    struct Case {
        const char* what;
        std::wstring folder;  // under the test's folder
    };
    const std::wstring root = fromShiftJis(root_.path());
    const Case cases[] = {
        {"installed elsewhere", root + L"\\elsewhere\\Zarvik\\Velmora"},
        {"installed under a folder Shift-JIS cannot name", root + L"\\Jeux\\\u00C9dition\\Zarvik\\Velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, c.folder.c_str(), nullptr), ERROR_SUCCESS);
        wchar_t shortForm[MAX_PATH] = {};
        const DWORD length = GetShortPathNameW(c.folder.c_str(), shortForm, MAX_PATH);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        const std::string recorded = toShiftJis(shortForm);
        ASSERT_FALSE(recorded.empty()) << "no Shift-JIS form of the folder";
        DWORD type = 2;
        std::string source = sourceFolder();
        seedRecord({recorded.c_str(), source.c_str(), &type});

        UpdaterProcess process;
        HWND dialog = startSetup(process);
        ASSERT_NE(dialog, nullptr);
        expectRow(dialog, kOpenedInstalled);
        EXPECT_EQ(driver::controlText(dialog, 1004), c.folder);
        Sleep(200);
        driver::screenshot(dialog, screenshots() + (c.folder.find(L"Jeux") != std::wstring::npos
                                                        ? "\\path-box-long-name.bmp"
                                                        : "\\path-box-recorded-folder.bmp"));
        endWithCancel(process, dialog);
        removeRecord();
    }
}

TEST_F(SetupEndToEnd, CancelledPickerChangesNothingAndExitEndsWithZero) {
    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    process.press(dialog, 1003);
    HWND picker = process.waitForPicker();
    ASSERT_NE(picker, nullptr) << "no folder picker";
    // Posted, because the click closes the window it is sent to. The wait that follows makes sure
    // the main dialog is back before its row is checked.
    PostMessageW(GetDlgItem(picker, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(driver::waitUntil([&] { return !IsWindow(picker); })) << "the picker did not close";
    expectRow(dialog, kOpenedNotInstalled);
    EXPECT_EQ(driver::controlText(dialog, 1004), L"c:\\Program Files\\Zarvik\\Velmora");

    // The install still goes to the base the cancelled picker was opened on.
    HWND selection = openSelection(process, dialog);
    ASSERT_NE(selection, nullptr);
    process.press(selection, 1012);
    // Refusing the folder leads through three boxes in a fixed order: the question, the message
    // that the folder could not be created, and the runner's general warning. The dialog then ends
    // in the same failed state as after an abort.
    answer(process, L"確認", folderQuestion(), IDNO);
    answer(process, L"確認", L"c:\\Program Files\\Zarvik\\Velmora フォルダを作成できませんでした。", IDOK);
    answer(process, L"確認", kRunnerWarning, IDOK);
    expectRow(dialog, kFailed);

    // The same Exit button that is ignored during a copy ends the program now that the dialog is
    // idle again.
    process.press(dialog, 1002);
    EXPECT_EQ(process.waitForExit(), 0);
}

// The setup program has no update: the update question and button are not in its
// dialog, and an update command that reaches it anyway (from the disc, the disc's
// folder would be taken for the update) leaves a patched game as it is.
TEST_F(SetupEndToEnd, UpdateCommandChangesNothingInAPatchedGame) {
    CreateDirectoryA("c:\\Program Files\\Zarvik", nullptr);
    CreateDirectoryA(kInstallDir, nullptr);
    CreateDirectoryA(installed("movie").c_str(), nullptr);
    // The installed files differ from those in the source folder, so an update that took the
    // disc's folder as its source would show as "source" where "patched" is expected.
    for (const char* name : kSourceFiles) ASSERT_TRUE(writeFile(installed(name), std::string("patched ") + name));
    DWORD type = 2;
    std::string source = sourceFolder();
    seedRecord({kInstallDir, source.c_str(), &type});

    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    expectRow(dialog, kOpenedInstalled);
    EXPECT_EQ(GetDlgItem(dialog, 1008), nullptr) << "an update button in the setup dialog";
    EXPECT_EQ(GetDlgItem(dialog, 1009), nullptr) << "the update question in the setup dialog";

    // With no button to click, the command a button would send is posted straight to the dialog.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1008, BN_CLICKED), 0);
    // The uninstall's question comes only after the update command has been handled.
    process.press(dialog, 1014);
    answer(process, L"確認", L"Velmora のアンインストールを開始します。\n開始してもよろしいですか？", IDNO);
    expectRow(dialog, kOpenedInstalled);
    for (const char* name : kSourceFiles) EXPECT_EQ(readFile(installed(name)), std::string("patched ") + name) << name;
    EXPECT_TRUE(keyExists(kRecordKey));
    endWithCancel(process, dialog);
}

// Programs that the shell opens write where and how they were started to a file.
class ShellOpens : public SetupEndToEnd {
protected:
    void SetUp() override {
        SetupEndToEnd::SetUp();
        record_ = root_ / "opened.txt";
        setOpenRecord(record_);
    }
    void TearDown() override {
        setOpenRecord("");
        // Only a test that changed the .html class has to restore it. The extension is pointed
        // back to its old class before the temporary class is deleted, so it never names a class
        // that is gone.
        if (associated_) {
            setClassDefault("Software\\Classes\\.html", savedHtmlClass_);
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Classes\\velmora.testhtml");
        }
        SetupEndToEnd::TearDown();
    }
    static std::string recorder() { return exeFolder() + "\\velmora_open_recorder.exe"; }
    // Reads the key's default value. A missing key and a value too long for the buffer both come
    // back as an empty string.
    static std::string classDefault(const char* subkey) {
        char value[MAX_PATH] = {};
        LONG size = sizeof value;
        if (RegQueryValueA(HKEY_LOCAL_MACHINE, subkey, value, &size) != ERROR_SUCCESS) return "";
        return value;
    }
    // RegSetValueA creates missing subkeys along the path, so the class's whole shell\open\command
    // branch comes into being with one call.
    static void setClassDefault(const char* subkey, const std::string& value) {
        RegSetValueA(HKEY_LOCAL_MACHINE, subkey, REG_SZ, value.c_str(), static_cast<DWORD>(value.size()));
    }
    // The old class is saved and the flag set before the first write, so TearDown restores the
    // extension even if the test fails right afterwards. The quotes around %1 keep a path with
    // spaces in one argument, and the manual test looks for them in the record.
    void associateHtmlWithRecorder() {
        savedHtmlClass_ = classDefault("Software\\Classes\\.html");
        associated_ = true;
        setClassDefault("Software\\Classes\\.html", "velmora.testhtml");
        setClassDefault("Software\\Classes\\velmora.testhtml\\shell\\open\\command", "\"" + recorder() + "\" \"%1\"");
    }
    // A record is never empty once whole, yet one has been seen to read empty just as it
    // appeared, while the recorder was still putting it in place: the wait goes on then.
    std::string waitForRecord() {
        std::string record;
        // The lambda stores each read in record, so the text that ended the wait is the text
        // returned. After a timeout the result is empty and the caller's comparison reports it.
        driver::waitUntil([&] { return !(record = readFile(record_)).empty(); }, 15000);
        return record;
    }

    std::string record_;
    std::string savedHtmlClass_;
    bool associated_ = false;
};

// The cast matters because tolower is undefined for negative values, which plain char can hold for
// bytes above 127. The tests lower whatever could differ only in case before comparing paths.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST_F(ShellOpens, ManualOpensBesideTheDiscFolderAndADriveRootBaseLosesItsBackslash) {
    // Declared before the process, so it is destroyed after it and the drive stays in place for as
    // long as the setup runs.
    FakeDisc disc('d', true);
    CreateDirectoryA("d:\\manual", nullptr);
    ASSERT_TRUE(writeFile("d:\\manual\\manual.html", "<html></html>"));
    associateHtmlWithRecorder();

    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    // In this dialog 1020 opens the manual, while in the item selection the same id is a check
    // box. Ids are unique only within one dialog.
    process.press(dialog, 1020);
    std::string opened = waitForRecord();
    EXPECT_NE(lowered(opened).find("\"d:\\manual\\manual.html\""), std::string::npos) << opened;

    process.press(dialog, 1003);
    HWND picker = process.waitForPicker();
    ASSERT_NE(picker, nullptr) << "no folder picker";
    // A drive root already ends in a backslash where other folders do not. Simply appending
    // "\Zarvik\Velmora" to "D:\" would give two in a row, so the shown path must be
    // D:\Zarvik\Velmora.
    EXPECT_TRUE(process.chooseFolder(picker, "D:\\", L"(D:)"));
    EXPECT_TRUE(driver::waitUntil([&] { return driver::controlText(dialog, 1004) == L"D:\\Zarvik\\Velmora"; }))
        << "the install path does not show the drive root's folder";
    endWithCancel(process, dialog);
    // This folder lies outside the temporary folder, and clean() does not cover it.
    removeTree("d:\\manual");
}

TEST_F(ShellOpens, StartingTheGameEndsTheSetupWithZero) {
    std::string game = root_ / "game";
    CreateDirectoryA(game.c_str(), nullptr);
    // The recorder stands in for the game under the game's own name, so starting the game writes
    // down the folder and the starting program.
    ASSERT_TRUE(CopyFileA(recorder().c_str(), (game + "\\Velmora.exe").c_str(), FALSE));
    DWORD type = 2;
    std::string source = sourceFolder();
    seedRecord({game.c_str(), source.c_str(), &type});

    UpdaterProcess process;
    HWND dialog = startSetup(process);
    ASSERT_NE(dialog, nullptr);
    expectRow(dialog, kOpenedInstalled);
    process.press(dialog, 1001);
    EXPECT_EQ(process.waitForExit(), 0);
    // The setup's end does not mean the game has finished writing its record, so the record is
    // waited for separately. Its first line is the folder the game was started in.
    std::string opened = waitForRecord();
    EXPECT_EQ(lowered(opened.substr(0, opened.find('\n'))), lowered(game)) << "the game starts in its folder";
    EXPECT_EQ(openedBy(opened), "explorer.exe") << "the game is not started by the desktop's shell";
}

}  // namespace
