#include "support/box_script.h"

#include "support/test_support.h"

namespace testing_support {

namespace {

struct BoxSearch {
    HWND found = nullptr;
};

BOOL CALLBACK findBoxOfThisProcess(HWND window, LPARAM data) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // A message box carries its text in control 0xFFFF.
    if (std::wstring(className) != L"#32770" || !GetDlgItem(window, 0xFFFF)) return TRUE;
    reinterpret_cast<BoxSearch*>(data)->found = window;
    return FALSE;
}

HWND visibleBox() {
    BoxSearch search;
    EnumWindows(findBoxOfThisProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The button to close a box that nobody expected: whichever it has.
HWND anyButton(HWND box) {
    for (int id : {IDOK, IDNO, IDCANCEL, IDYES}) {
        if (HWND button = GetDlgItem(box, id)) return button;
    }
    return nullptr;
}

}  // namespace

BoxScript::BoxScript(std::vector<ExpectedBox> script, int timeoutMs)
    : script_(std::move(script)), timeoutMs_(timeoutMs) {
    thread_ = std::thread([this] { run(); });
}

BoxScript::~BoxScript() { finish(); }

void BoxScript::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::wstring> BoxScript::texts() {
    finish();
    return texts_;
}

std::vector<std::wstring> BoxScript::captions() {
    finish();
    return captions_;
}

bool BoxScript::asExpected() {
    finish();
    return !unexpected_ && answered_ == script_.size();
}

void BoxScript::run() {
    int idleMs = 0;
    // Runs until told to stop, so that a box nobody expected is seen and closed too;
    // gives up only when an expected box is long overdue.
    while (!stop_ || answered_ < script_.size()) {
        if (stop_ && idleMs >= 300) break;
        HWND box = visibleBox();
        if (!box) {
            Sleep(10);
            idleMs += 10;
            if (answered_ < script_.size() && idleMs >= timeoutMs_) break;
            continue;
        }
        idleMs = 0;
        std::wstring caption = windowText(box);
        texts_.push_back(windowText(GetDlgItem(box, 0xFFFF)));
        captions_.push_back(caption);
        HWND button = nullptr;
        if (answered_ < script_.size() && caption == script_[answered_].caption) {
            button = GetDlgItem(box, script_[answered_].button);
        }
        if (button) {
            ++answered_;
        } else {
            unexpected_ = true;
            button = anyButton(box);
        }
        if (button) PostMessageW(button, BM_CLICK, 0, 0);
        for (int waited = 0; waited < 5000 && IsWindow(box); waited += 10) Sleep(10);
    }
}

}  // namespace testing_support
