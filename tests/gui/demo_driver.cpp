// Plays the player in the headless demo, one step of the game's life per run: the
// install with VelmoraSetup.exe, the update with VelmoraUpdate.exe, the uninstall with
// VelmoraSetup.exe again. It presses what a player would press, saves a screenshot of
// each moment, and says what the programs showed.
// Usage: velmora_demo_driver.exe install|update|uninstall <exe> <screenshot folder>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/driver.h"

namespace {

std::string shots;

std::string utf8(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(length > 0 ? length - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &bytes[0], length, nullptr, nullptr);
    return bytes;
}

void say(const std::string& text) {
    std::string line = "demo: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The whole screen, so that a box and the dialog behind it are seen together.
void shoot(const char* name) {
    Sleep(400);  // let it paint
    driver::screenshot(GetDesktopWindow(), shots + "\\" + name + ".bmp");
    say(std::string("  screenshot ") + name + ".png");
}

bool answer(driver::UpdaterProcess& program, int button, const char* shot) {
    HWND box = program.waitForBox({L"確認", L"終了"}, 120000);
    if (!box) {
        say("no message box came");
        return false;
    }
    if (shot) shoot(shot);
    driver::Box seen;
    program.answerBox(box, seen, button);
    std::string text = utf8(seen.text);
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    const wchar_t* pressed = button == IDYES ? L"はい" : button == IDNO ? L"いいえ" : L"OK";
    say("box \"" + utf8(seen.caption) + "\": " + text + "  -> " + utf8(pressed));
    return true;
}

int reportExit(driver::UpdaterProcess& program) {
    int code = program.waitForExit();
    say("exit code " + std::to_string(code));
    return code == 0 ? 0 : 1;
}

int finish(driver::UpdaterProcess& program, HWND dialog) {
    program.press(dialog, IDCANCEL);
    return reportExit(program);
}

int install(driver::UpdaterProcess& setup, HWND dialog) {
    shoot("01-setup-dialog");
    say(utf8(L"pressing インストール (1000)"));
    setup.press(dialog, 1000);
    HWND selection = setup.waitForDialog(L"インストールする項目の選択");
    if (!selection) return 1;
    setup.click(selection, 1015);  // the full install: the whole list, movies included
    say("item selection: every item, the full install type; it shows " + utf8(driver::controlText(selection, 1011)));
    shoot("02-item-selection");
    setup.press(selection, 1012);
    if (!answer(setup, IDYES, "03-folder-question")) return 1;

    // Part-way: the bar between a fifth and four fifths, and the clock counting.
    bool partWay = driver::waitUntil([&] {
        int position = driver::progressPosition(dialog, 1005);
        return position >= 200 && position <= 800 && !driver::controlText(dialog, 1021).empty();
    }, 60000);
    int position = driver::progressPosition(dialog, 1005);
    driver::screenshot(GetDesktopWindow(), shots + "\\04-copying.bmp");
    say(std::string(partWay ? "" : "(late) ") + "copying: bar at " + std::to_string(position) + " of 1000, status \"" +
        utf8(driver::controlText(dialog, 1019)) + "\", clock " + utf8(driver::controlText(dialog, 1021)));
    say("  screenshot 04-copying.png");

    if (!answer(setup, IDOK, "05-install-complete")) return 1;
    driver::waitUntil([&] { return driver::isEnabled(dialog, 1014); }, 5000);
    shoot("06-installed");
    return finish(setup, dialog);
}

int update(driver::UpdaterProcess& updater, HWND dialog) {
    shoot("07-update-dialog");
    say(utf8(L"pressing アップデート (1008)"));
    updater.press(dialog, 1008);
    // Part-way: the question has given way to the file being copied and the share done.
    bool partWay = driver::waitUntil([&] {
        std::wstring shown = driver::controlText(dialog, 1009);
        return shown.find(L"%") != std::wstring::npos && shown.find(L" 0%") == std::wstring::npos &&
               shown.find(L"100%") == std::wstring::npos;
    }, 60000);
    std::string shown = utf8(driver::controlText(dialog, 1009));
    driver::screenshot(GetDesktopWindow(), shots + "\\07-updating.bmp");
    say(std::string(partWay ? "" : "(late) ") + "updating: \"" + shown + "\", Update " +
        (driver::isEnabled(dialog, 1008) ? "enabled" : "disabled"));
    say("  screenshot 07-updating.png");
    if (!answer(updater, IDOK, "08-update-complete")) return 1;
    return reportExit(updater);
}

int uninstall(driver::UpdaterProcess& setup, HWND dialog) {
    shoot("09-setup-installed");
    say(utf8(L"pressing アンインストール (1014)"));
    setup.press(dialog, 1014);
    if (!answer(setup, IDYES, "10-uninstall-question")) return 1;
    if (!answer(setup, IDOK, "11-uninstall-complete")) return 1;
    driver::waitUntil([&] { return driver::isEnabled(dialog, 1000); }, 5000);
    shoot("12-uninstalled");
    return finish(setup, dialog);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velmora_demo_driver install|update|uninstall <exe> <screenshot folder>\n");
        return 2;
    }
    const std::string step = argv[1];
    shots = argv[3];
    driver::UpdaterProcess program;
    if (!program.start(argv[2])) {
        std::fprintf(stderr, "demo: cannot start %s\n", argv[2]);
        return 1;
    }
    // Both programs' dialogs carry the shared caption.
    HWND dialog = program.waitForDialog(L"Velmora Updata");
    if (!dialog) {
        std::fprintf(stderr, "demo: the dialog of %s did not appear\n", argv[2]);
        return 1;
    }
    if (step == "install") return install(program, dialog);
    if (step == "update") return update(program, dialog);
    if (step == "uninstall") return uninstall(program, dialog);
    std::fprintf(stderr, "demo: unknown step %s\n", step.c_str());
    return 2;
}
