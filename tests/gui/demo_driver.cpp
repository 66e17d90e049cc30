// Plays the user in the headless demo: starts the updater, shows what each step looks
// like in a screenshot, presses Update, answers the box, and reports the exit code.
// Usage: velmora_demo_driver.exe <updater exe> <screenshot folder>
#include <windows.h>

#include <cstdio>
#include <string>

#include "gui/driver.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmora_demo_driver <updater exe> <screenshot folder>\n");
        return 2;
    }
    std::string shots = argv[2];
    driver::UpdaterProcess updater;
    if (!updater.start(argv[1])) {
        std::fprintf(stderr, "demo: cannot start %s\n", argv[1]);
        return 1;
    }
    HWND dialog = updater.waitForDialog(L"Velmora Updata");
    if (!dialog) {
        std::fprintf(stderr, "demo: the update dialog did not appear\n");
        return 1;
    }
    Sleep(500);
    driver::screenshot(dialog, shots + "\\1-update-dialog.bmp");
    std::printf("demo: dialog \"Velmora Updata\" is open; pressing Update (1008)\n");
    updater.press(dialog, 1008);

    HWND box = updater.waitForBox({L"終了", L"確認"}, 120000);
    if (!box) {
        std::fprintf(stderr, "demo: no message box after the update\n");
        return 1;
    }
    Sleep(500);
    driver::screenshot(box, shots + "\\2-after-update.bmp");
    driver::Box seen;
    updater.answerBox(box, seen);
    int length = WideCharToMultiByte(CP_UTF8, 0, seen.text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? length - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, seen.text.c_str(), -1, &text[0], length, nullptr, nullptr);
    std::fwrite("demo: the updater said: ", 1, 24, stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::printf("\n");

    int code = updater.waitForExit();
    std::printf("demo: updater exit code %d\n", code);
    return code == 0 ? 0 : 1;
}
