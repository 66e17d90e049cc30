/*
 * Drives one updater run through its windows and turns what was seen into tallies. runUpdate
 * starts the program and hands its dialog to finishUpdate, and both record the outcome in an
 * UpdateEnd. The judge functions then read that record, judgeEnd for how the process ended and
 * judgeReport for what its box said.
 */
#include "faults/program_run.h"

#include <cstdio>

namespace faults {

const wchar_t* const kUpdateCaption = L"Velmora Updata";
const wchar_t* const kCompleted = L"アップデートが完了しました。";
const wchar_t* const kNotInstalled =
    L"インストールがされてませんでした。\nインストールを行ってからアップデートしてください。";

// Widens byte by byte, so the name must be plain ASCII to match the box's text.
std::wstring notUpdated(const std::string& name) {
    std::wstring wide(name.begin(), name.end());
    return wide + L" を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。";
}

std::string utf8(const std::wstring& text) {
    // The -1 makes the length count the terminating null, which the resize drops: "abc" gives 4,
    // then 3 characters. A failed conversion gives 0 and ends as an empty string.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

UpdateEnd finishUpdate(driver::UpdaterProcess& process, HWND dialog, int boundMs) {
    UpdateEnd end;
    end.dialog = true;
    process.press(dialog, 1008);
    if (HWND box = process.waitForBox({L"終了", L"確認"}, boundMs)) {
        driver::Box seen;
        process.answerBox(box, seen);
        end.caption = seen.caption;
        end.text = seen.text;
        // The not-installed warning leaves the dialog open; the player then cancels.
        if (seen.text == kNotInstalled) process.press(dialog, IDCANCEL);
    }
    // boundMs applies to each wait separately, so a run can last longer than one bound.
    end.exitCode = process.waitForExit(boundMs);
    return end;
}

UpdateEnd runUpdate(const std::string& exe, int boundMs) {
    driver::UpdaterProcess process;
    UpdateEnd end;
    if (!process.start(exe)) {
        // Not -1, so judgeEnd counts a failed start as a crash, not a hang.
        end.exitCode = -2;
        return end;
    }
    HWND dialog = process.waitForDialog(kUpdateCaption, boundMs);
    if (!dialog) {
        end.exitCode = process.waitForExit(1000);
        return end;
    }
    return finishUpdate(process, dialog, boundMs);
}

void judgeEnd(const UpdateEnd& end, Figures& figures, const std::string& when) {
    ++figures.scenarios;
    if (end.exitCode == -1) {
        ++figures.hangs;
        std::printf("  %s: still running past its bound\n", when.c_str());
    } else if (end.exitCode != 0) {
        ++figures.crashes;
        std::printf("  %s: ended with code 0x%X\n", when.c_str(), static_cast<unsigned>(end.exitCode));
    } else if (!end.dialog) {
        ++figures.wrongReports;
        std::printf("  %s: ended without showing its dialog\n", when.c_str());
    }
}

void judgeReport(const UpdateEnd& end, const std::wstring& caption, const std::wstring& text, Figures& figures,
                 const std::string& when) {
    // Without a dialog, judgeEnd has already counted the run under one of its three faults;
    // counting here would double it.
    if (!end.dialog || (end.caption == caption && end.text == text)) return;
    ++figures.wrongReports;
    std::printf("  %s: said \"%s: %s\", the truth is \"%s: %s\"\n", when.c_str(), utf8(end.caption).c_str(),
                utf8(end.text).c_str(), utf8(caption).c_str(), utf8(text).c_str());
}

}  // namespace faults
