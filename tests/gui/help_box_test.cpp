// End to end: /? and /HELP of the real programs, read back from the box as a user sees
// it. The box comes before the single-instance probe and anything that reads the record
// or the game: the game, the record and the update's files stay as they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "gui/driver.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::Box;
using driver::UpdaterProcess;

const wchar_t* const kUpdateCaption = L"Velmora Updata";
// Wine's message box template: its icon.
const int kBoxIcon = 1088;

struct Program {
    const char* exe;
    const wchar_t* caption;
    std::vector<std::wstring> options;
    std::vector<std::wstring> absent;  // options of the other program
};

const Program kSetup = {"VelmoraSetup.exe", L"VelmoraSetup.exe のヘルプ",
                        {L"/S", L"/UNINSTALL", L"/DIR=", L"/ITEMS=", L"/TYPE=full", L"/TYPE=partial", L"/LOG=",
                         L"/?", L"/HELP"},
                        {}};
const Program kUpdate = {"VelmoraUpdate.exe", L"VelmoraUpdate.exe のヘルプ", {L"/S", L"/LOG=", L"/?", L"/HELP"},
                         {L"/UNINSTALL", L"/DIR", L"/ITEMS", L"/TYPE"}};
// Every code a run of either program can end with (app/silent_run.h), each on a line of its own.
const int kExitCodes[] = {0, 32, 87, 112, 1602, 1603, 1605, 1618};

int lineCount(const std::wstring& text) {
    int lines = 1;
    for (wchar_t c : text) lines += c == L'\n';
    return lines;
}

// The height of one line in the font the system gives message boxes.
int messageFontLineHeight() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return 0;
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW text = {};
    GetTextMetricsW(screen, &text);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    DeleteObject(font);
    return text.tmHeight;
}

// Pixels of the box's icon that differ from the system's information icon drawn on the
// same background; -1 when the screen cannot be read. Icon handles are the process's own,
// so the icon is judged by what the screen shows.
int pixelsUnlikeTheInformationIcon(HWND icon) {
    driver::Pixels shown;
    if (!driver::clientPixels(icon, shown)) return -1;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shown.width;
    info.bmiHeader.biHeight = -shown.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    int unlike = -1;
    if (bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        HBRUSH background = CreateSolidBrush(shown.at(0, 0));
        RECT all = {0, 0, shown.width, shown.height};
        FillRect(memory, &all, background);
        DeleteObject(background);
        DrawIconEx(memory, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(32516)), 0, 0, 0, nullptr, DI_NORMAL);
        SelectObject(memory, previous);
        GdiFlush();
        unlike = 0;
        const DWORD* drawn = static_cast<const DWORD*>(bits);
        for (size_t i = 0; i < shown.colours.size(); ++i) {
            const DWORD bgr = drawn[i];
            unlike += shown.colours[i] != RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return unlike;
}

class HelpBox : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        for (const std::string& folder : {root_ / "programs", root_ / "programs\\Velmora", root_ / "Zarvik",
                                          game()}) {
            CreateDirectoryA(folder.c_str(), nullptr);
        }
        for (const char* exe : {"VelmoraSetup.exe", "VelmoraUpdate.exe"}) {
            ASSERT_TRUE(CopyFileA((exeFolder() + "\\" + exe).c_str(), (root_ / "programs\\" + exe).c_str(), FALSE));
        }
        // An installed game, and beside the programs a disc's folder and an update for it.
        DWORD type = 2;
        seedRecord({game().c_str(), "d:\\Velmora", &type});
        for (const char* name : {"Velmora.exe", "grd.pac"}) {
            ASSERT_TRUE(writeFile(game() + "\\" + name, std::string("installed ") + name));
            ASSERT_TRUE(writeFile(root_ / "programs\\Velmora\\" + name, std::string("new ") + name));
        }
        CreateDirectoryA(screenshots().c_str(), nullptr);
    }
    void TearDown() override { removeRecord(); }

    std::string game() const { return root_ / "Zarvik\\Velmora"; }
    std::string exe(const Program& program) const { return root_ / "programs\\" + program.exe; }
    static std::string screenshots() { return runOutputFolder("screenshots"); }

    // Starts the program with the arguments, judges its box and answers it: it must end
    // with 0 and leave the game and the record as they were.
    void expectHelp(const Program& program, const std::wstring& arguments, const char* shot = nullptr) {
        SCOPED_TRACE(std::string(program.exe) + " " + toShiftJis(arguments));
        UpdaterProcess process;
        ASSERT_TRUE(process.startWith(exe(program), arguments));
        HWND box = process.waitForBox({program.caption});
        ASSERT_NE(box, nullptr) << "no help box";
        if (shot) {
            Sleep(300);  // let it paint
            driver::screenshot(box, screenshots() + "\\" + shot);
        }
        expectBoxShape(box);
        Box seen;
        ASSERT_TRUE(process.answerBox(box, seen, IDOK));
        expectNamesEverything(program, seen.text);
        EXPECT_EQ(process.waitForExit(), 0);
        for (const char* name : {"Velmora.exe", "grd.pac"}) {
            EXPECT_EQ(readFile(game() + "\\" + name), std::string("installed ") + name);
        }
        DWORD type = 0;
        std::vector<uint8_t> dir;
        EXPECT_TRUE(readRawValue("Dir", type, dir));
        EXPECT_EQ(std::string(dir.begin(), dir.end()).c_str(), game());
    }

    // A notice with the information icon and one OK button, whose text the system never
    // had to wrap, on the screen whole.
    static void expectBoxShape(HWND box) {
        EXPECT_TRUE(GetDlgItem(box, IDOK) && IsWindowVisible(GetDlgItem(box, IDOK)));
        for (int other : {IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE}) {
            HWND button = GetDlgItem(box, other);
            EXPECT_FALSE(button && IsWindowVisible(button)) << "a button " << other;
        }
        HWND icon = GetDlgItem(box, kBoxIcon);
        ASSERT_TRUE(icon && IsWindowVisible(icon));
        int unlike = -1;
        // Until the box has painted.
        driver::waitUntil([&] { return (unlike = pixelsUnlikeTheInformationIcon(icon)) == 0; }, 5000);
        EXPECT_EQ(unlike, 0) << "pixels unlike the information icon";

        HWND text = GetDlgItem(box, 0xFFFF);
        ASSERT_NE(text, nullptr);
        RECT textRect, boxRect;
        ASSERT_TRUE(GetWindowRect(text, &textRect) && GetWindowRect(box, &boxRect));
        const int lineHeight = messageFontLineHeight();
        ASSERT_GT(lineHeight, 0);
        const int lines = lineCount(driver::controlText(box, 0xFFFF));
        EXPECT_LT(textRect.bottom - textRect.top, (lines + 1) * lineHeight)
            << lines << " lines of " << lineHeight << " pixels: a line was wrapped";
        EXPECT_GE(boxRect.left, 0);
        EXPECT_GE(boxRect.top, 0);
        EXPECT_LE(boxRect.right, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_LE(boxRect.bottom, GetSystemMetrics(SM_CYSCREEN));
    }

    static void expectNamesEverything(const Program& program, const std::wstring& text) {
        EXPECT_NE(text.find(L" " + fromShiftJis(program.exe) + L" ["), std::wstring::npos) << toShiftJis(text);
        for (const std::wstring& option : program.options) {
            EXPECT_NE(text.find(option), std::wstring::npos) << "the help lacks " << toShiftJis(option);
        }
        for (const std::wstring& option : program.absent) {
            EXPECT_EQ(text.find(option), std::wstring::npos) << "the help names " << toShiftJis(option);
        }
        EXPECT_NE(text.find(L"\n終了コード"), std::wstring::npos) << toShiftJis(text);
        for (int code : kExitCodes) {
            EXPECT_NE(text.find(L"\n" + std::to_wstring(code) + L"　"), std::wstring::npos)
                << "the help lacks exit code " << code;
        }
    }

    TempFolder root_{"help"};
};

TEST_F(HelpBox, EitherSpellingInAnyCaseShowsTheOptionsAndExitCodesAndDoesNothingElse) {
    expectHelp(kSetup, L"/?", "help-setup.bmp");
    expectHelp(kUpdate, L"-HELP", "help-update.bmp");
    expectHelp(kUpdate, L"/?");
    // Help wins over whatever else the line holds, a refused argument included.
    expectHelp(kSetup, L"/UNINSTALL -Help");
    expectHelp(kSetup, L"/DIR=C:\\elsewhere /? /BOGUS");
    expectHelp(kUpdate, L"/bogus -?");
    EXPECT_FALSE(exists("C:\\elsewhere"));
}

TEST_F(HelpBox, ComesWhileAnotherCopyRuns) {
    UpdaterProcess running;
    ASSERT_TRUE(running.start(exe(kUpdate)));
    HWND dialog = running.waitForDialog(kUpdateCaption);
    ASSERT_NE(dialog, nullptr);
    expectHelp(kSetup, L"/?");
    expectHelp(kUpdate, L"/help");
    running.press(dialog, IDCANCEL);
    EXPECT_EQ(running.waitForExit(), 0);
    EXPECT_EQ(readFile(game() + "\\grd.pac"), "installed grd.pac");
}

}  // namespace
