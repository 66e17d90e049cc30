#pragma once
// One run of the real VelmoraUpdate.exe as a player makes it: start, Update, the box it
// shows answered, the end. Every wait has a bound; a run past it is killed and counted
// as a hang, an end other than exit code 0 as a crash.
#include <string>

#include "faults/fault_tally.h"
#include "gui/driver.h"

namespace faults {

extern const wchar_t* const kUpdateCaption;
extern const wchar_t* const kCompleted;
extern const wchar_t* const kNotInstalled;
// "<name> を更新できませんでした。…": the warning that names a file left as it was.
std::wstring notUpdated(const std::string& name);

struct UpdateEnd {
    bool dialog = false;   // the update dialog appeared
    std::wstring caption;  // the box shown after Update; empty when none came
    std::wstring text;
    int exitCode = 0;      // -1 when the program did not end within its bound
};

// Presses Update in an updater whose dialog is up, answers the box that follows (a
// not-installed warning keeps the dialog open: Cancel ends it then), and waits for
// the end.
UpdateEnd finishUpdate(driver::UpdaterProcess& process, HWND dialog, int boundMs = 60000);
UpdateEnd runUpdate(const std::string& exe, int boundMs = 60000);

// Counts the run itself: one scenario, a crash, a hang, or a program that ended
// without a word.
void judgeEnd(const UpdateEnd& end, Figures& figures, const std::string& when);
// Counts a box other than the one that tells the truth as a wrong report.
void judgeReport(const UpdateEnd& end, const std::wstring& caption, const std::wstring& text, Figures& figures,
                 const std::string& when);
std::string utf8(const std::wstring& text);

}  // namespace faults
