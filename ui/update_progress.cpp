#include "ui/update_progress.h"

#include <commctrl.h>

#include <cstring>

#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/status_line.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"
#include "ui/dialog_controls.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kRefreshMilliseconds = 100;
constexpr int kBarRange = 1000;

// The bar's own id: the dialog's template has no control of that number.
constexpr int kUpdateBarId = 1100;

// The bar covers the question's lower half; the upper half keeps the text.
void makeBar(HWND dialog) {
    if (GetDlgItem(dialog, kUpdateBarId)) return;
    HWND question = GetDlgItem(dialog, IDC_QUESTION);
    if (!question) return;
    // The updater's start-up loads no common controls: the bar's class comes with the
    // first update, from the system folder.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    late::InitCommonControlsEx(&controls);
    RECT place;
    GetWindowRect(question, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    const int height = (place.bottom - place.top) / 2;
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, place.left,
                               place.bottom - height + 2, place.right - place.left, height - 2, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUpdateBarId)),
                               GetModuleHandleW(nullptr), nullptr);
    if (bar) SendMessageA(bar, PBM_SETRANGE32, 0, kBarRange);
}

}  // namespace

uint32_t percentDone(uint64_t copied, uint64_t total) {
    if (total == 0) return 0;
    uint64_t percent = copied * 100 / total;
    return percent > 100 ? 100 : static_cast<uint32_t>(percent);
}

bool formatUpdateProgress(char* out, size_t capacity, UpdateStep step, uint64_t copied, uint64_t total,
                          const char* file) {
    switch (step) {
        case UpdateStep::Idle:
        case UpdateStep::Preparing:
            return copyText(out, capacity, "アップデートの準備をしています…");
        case UpdateStep::Staging:
            return formatText(out, capacity, "%s をコピーしています…　%u%%", file,
                              static_cast<unsigned>(percentDone(copied, total)));
        case UpdateStep::WritingThrough:
            return copyText(out, capacity, "ディスクに書き込んでいます…");
        case UpdateStep::Committing:
            return copyText(out, capacity, "ファイルを入れ替えています…");
        case UpdateStep::RemovingOldFiles:
            return copyText(out, capacity, "アップデートが完了しました。");
    }
    return false;
}

void showUpdateStarted(HWND dialog, const DialogContext& context) {
    enableControl(dialog, IDC_UPDATE, false);
    makeBar(dialog);
    // Neither Enter nor Space may act on a button while the files are copied: the focus
    // goes to the bar (or the question), which no key presses, and the disabled default
    // button takes no Enter. The dialog itself would hand the focus on to キャンセル.
    HWND bar = GetDlgItem(dialog, kUpdateBarId);
    SetFocus(bar ? bar : GetDlgItem(dialog, IDC_QUESTION));
    refreshUpdateProgress(dialog, context);
    SetTimer(dialog, kProgressTimer, kRefreshMilliseconds, nullptr);
}

void refreshUpdateProgress(HWND dialog, const DialogContext& context) {
    const SetupEngine& engine = *context.engine;
    const UpdateStep step = engine.update.state.updateStep.load();
    const uint64_t total = engine.update.state.updateTotalBytes.load();
    const uint64_t copied = engine.copier.bytesCopied.load();
    char file[kStatusTextCapacity] = "";
    currentFile.read(file, sizeof file);
    char text[kStatusTextCapacity];
    if (formatUpdateProgress(text, sizeof text, step, copied, total, file)) {
        char shown[kStatusTextCapacity];
        // Rewritten only when it changes: no flicker at every refresh. Compared byte for
        // byte: a linguistic comparison reads the locale's sort tables, which Wine maps
        // from a file, and with a cold cache that read waits behind the write-through's
        // flushes while the dialog answers nothing.
        if (!windowText(GetDlgItem(dialog, IDC_QUESTION), shown, sizeof shown) || std::strcmp(shown, text) != 0) {
            setDialogItemText(dialog, IDC_QUESTION, text);
        }
    }
    int position = 0;
    if (step == UpdateStep::Staging) position = static_cast<int>(total ? copied * kBarRange / total : 0);
    if (step > UpdateStep::Staging) position = kBarRange;
    if (position > kBarRange) position = kBarRange;
    SendDlgItemMessageA(dialog, kUpdateBarId, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void showUpdateEnded(HWND dialog, const DialogContext& context, bool finished) {
    KillTimer(dialog, kProgressTimer);
    if (finished) {
        refreshUpdateProgress(dialog, context);
        return;
    }
    char question[256];
    if (formatUpdateQuestion(question, sizeof question, context.title)) {
        setDialogItemText(dialog, IDC_QUESTION, question);
    }
    SendDlgItemMessageA(dialog, kUpdateBarId, PBM_SETPOS, 0, 0);
}
