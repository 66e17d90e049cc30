// End to end: the statics of both dialogs under Windows' default colours, as the screen
// shows them. The test prefix's own colours paint COLOR_SCROLLBAR white, close to a
// dialog's face: a static painted with a system brush it was never meant to have shows
// only under the colours a player's Windows has.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "gui/driver.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;
using driver::UpdaterProcess;

const char* const kColoursKey = "Control Panel\\Colors";

struct ColourValue {
    const char* name;
    const char* windowsDefault;
};
const ColourValue kWindowsDefaults[] = {
    {"Scrollbar", "200 200 200"},
    {"ButtonFace", "240 240 240"},
    {"Window", "255 255 255"},
};

std::optional<std::string> readColour(const char* name) {
    char value[64] = {};
    DWORD size = sizeof value - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, kColoursKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::string(value);
}

void writeColour(const char* name, const std::optional<std::string>& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kColoursKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    if (value) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>(value->size() + 1));
    } else {
        RegDeleteValueA(key, name);
    }
    RegCloseKey(key);
}

// Windows' default colours for the programs started while it lives. Every program
// reads the colours when it starts, so the rest of the suite, which shares the prefix,
// sees the prefix's own again once they are put back.
class WindowsDefaultColours {
public:
    WindowsDefaultColours() {
        for (const ColourValue& colour : kWindowsDefaults) {
            saved_.push_back(readColour(colour.name));
            writeColour(colour.name, std::string(colour.windowsDefault));
        }
    }
    ~WindowsDefaultColours() {
        for (size_t i = 0; i < saved_.size(); ++i) writeColour(kWindowsDefaults[i].name, saved_[i]);
    }
    WindowsDefaultColours(const WindowsDefaultColours&) = delete;
    WindowsDefaultColours& operator=(const WindowsDefaultColours&) = delete;

private:
    std::vector<std::optional<std::string>> saved_;
};

std::string describe(COLORREF colour) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

// "" when the static is painted wholly in its background: the right fifth, where no
// text of these statics reaches, is that colour throughout; no pixel anywhere is
// lighter than it (black text only darkens it, a band of another colour behind the
// text does not); and it holds most of the static. Otherwise what is wrong.
std::string paintedIn(const driver::Pixels& pixels, COLORREF background) {
    int backgroundCount = 0;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            COLORREF seen = pixels.at(x, y);
            if (seen == background) {
                ++backgroundCount;
                continue;
            }
            bool blank = x >= pixels.width * 4 / 5;
            bool lighter = GetRValue(seen) > GetRValue(background) || GetGValue(seen) > GetGValue(background) ||
                           GetBValue(seen) > GetBValue(background);
            if (blank || lighter) {
                return describe(seen) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ") of " +
                       std::to_string(pixels.width) + "x" + std::to_string(pixels.height);
            }
        }
    }
    if (backgroundCount * 2 < pixels.width * pixels.height) {
        return "only " + std::to_string(backgroundCount) + " of " + std::to_string(pixels.width * pixels.height) +
               " pixels";
    }
    return "";
}

class DialogColours : public ::testing::Test {
protected:
    void SetUp() override {
        removeRecord();
        CreateDirectoryA(folder().c_str(), nullptr);
        CreateDirectoryA((folder() + "\\Velmora").c_str(), nullptr);
        ASSERT_TRUE(writeFile(folder() + "\\Velmora\\readme.txt", "readme"));
    }
    void TearDown() override { removeRecord(); }
    std::string folder() const { return root_ / "program"; }

    // Starts the program from the folder, waits for its dialog and expects the static
    // to be painted in the colour.
    void expectStaticPainted(const char* exeName, int controlId, COLORREF background) {
        std::string exe = folder() + "\\" + exeName;
        ASSERT_TRUE(CopyFileA((exeFolder() + "\\" + exeName).c_str(), exe.c_str(), FALSE));
        UpdaterProcess process;
        ASSERT_TRUE(process.start(exe));
        HWND dialog = process.waitForDialog(L"Velmora Updata");
        ASSERT_NE(dialog, nullptr) << exeName << ": no dialog";
        HWND control = GetDlgItem(dialog, controlId);
        ASSERT_NE(control, nullptr) << exeName << ": no control " << controlId;
        std::string wrong = "nothing read back";
        driver::waitUntil([&] {
            driver::Pixels pixels;
            wrong = driver::clientPixels(control, pixels) ? paintedIn(pixels, background) : "nothing read back";
            return wrong.empty();
        }, 5000);
        EXPECT_EQ(wrong, "") << exeName << ": control " << controlId << " should be " << describe(background);
        process.press(dialog, IDCANCEL);
        EXPECT_EQ(process.waitForExit(), 0) << exeName;
    }

    TempFolder root_{"colours"};
};

TEST_F(DialogColours, TheQuestionSitsOnTheDialogsFaceAndThePathBoxIsWhollyItsOwnColour) {
    WindowsDefaultColours colours;
    expectStaticPainted("VelmoraUpdate.exe", 1009, RGB(240, 240, 240));
    expectStaticPainted("VelmoraSetup.exe", 1004, RGB(236, 233, 216));
}

}  // namespace
