/*
 * Builds a real window that is never shown, with a progress bar and two status labels, and points
 * the shared presenter at it for the object's lifetime. The readers ask the controls themselves,
 * so they report what reached the window.
 */
#include "support/stand_in_dialog.h"

#include <commctrl.h>

#include "support/test_support.h"
#include "ui/control_ids.h"
#include "support/program_objects.h"
#include "ui/dialog_presenter.h"

namespace testing_support {

StandInDialog::StandInDialog() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    window_ = CreateWindowExA(0, "STATIC", "stand-in", WS_POPUP, 0, 0, 400, 120, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 16, window_,
                    reinterpret_cast<HMENU>(IDC_PROGRESS), GetModuleHandleA(nullptr), nullptr);
    for (int id : {IDC_STATUS0, IDC_STATUS1}) {
        CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, id == IDC_STATUS0 ? 30 : 60, 300, 20,
                        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        GetModuleHandleA(nullptr), nullptr);
    }
    // Comes after the children are created, so the presenter never gets a window that still lacks
    // its controls.
    dialogPresenter.showIn(window_);
}

StandInDialog::~StandInDialog() {
    // Detached first, so the shared presenter is not left holding a destroyed window.
    dialogPresenter.showIn(nullptr);
    DestroyWindow(window_);
}

int StandInDialog::barPosition() const {
    return static_cast<int>(SendMessageA(GetDlgItem(window_, IDC_PROGRESS), PBM_GETPOS, 0, 0));
}

int StandInDialog::barMaximum() const {
    // FALSE asks for the upper limit; TRUE would return the lower one.
    return static_cast<int>(SendMessageA(GetDlgItem(window_, IDC_PROGRESS), PBM_GETRANGE, FALSE, 0));
}

std::string StandInDialog::statusBytes(int line) const {
    wchar_t text[1024] = {};
    GetDlgItemTextW(window_, line == 0 ? IDC_STATUS0 : IDC_STATUS1, text, 1024);
    return toShiftJis(text);
}

void StandInDialog::setStatus(int line, const char* text) {
    SetDlgItemTextW(window_, line == 0 ? IDC_STATUS0 : IDC_STATUS1, fromShiftJis(text).c_str());
}

}  // namespace testing_support
