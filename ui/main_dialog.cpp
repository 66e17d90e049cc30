// The main dialog procedure: the update dialog of this product, and the shared parts of
// the full setup dialog (enabling, install-path display, coloured statics).
#include "ui/main_dialog.h"

#include "engine/code_page.h"
#include "engine/folders.h"
#include "engine/text_format.h"
#include "ui/close_request.h"
#include "ui/control_ids.h"
#include "ui/dialog_context.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_layout.h"
#include "ui/install_runner.h"
#include "ui/message_texts.h"
#include "ui/outcome_table.h"
#include "ui/setup_commands.h"
#include "ui/update_progress.h"

namespace {

// The install path's box colour. The statics' bold face is 16 pixels high at 96 DPI, and
// scaled with the display's DPI as the dialog's own font is.
constexpr COLORREF kInstallPathColour = RGB(236, 233, 216);

HFONT boldStaticFont(MainDialogState& state, HDC dc) {
    UniqueFont& boldFont = state.boldFont;
    if (!boldFont) {
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        boldFont.reset(CreateFontA(MulDiv(16, dpi, 96), MulDiv(8, dpi, 96), 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                   SHIFTJIS_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                   FIXED_PITCH | FF_DONTCARE, nullptr));
    }
    return boldFont.get();
}

void initialiseDialog(HWND dialog, DialogContext& context) {
    if (context.presenter) context.presenter->showIn(dialog);
    context.dialog = MainDialogState();
    context.closeRequest->serve(dialog);

    char question[256];
    if (formatUpdateQuestion(question, sizeof question, context.title)) {
        setDialogItemText(dialog, IDC_QUESTION, question);
    }
    char caption[64];
    if (formatUpdateCaption(caption, sizeof caption, context.title)) {
        setWindowText(dialog, caption);
    }

    // The bold face is the statics' own font: a static selects its font after it has asked
    // for its colours, so a face selected in that answer is never the one drawn.
    HWND boldStatics[] = {GetDlgItem(dialog, IDC_BOLD_WHITE), GetDlgItem(dialog, IDC_BOLD_BLACK)};
    if (boldStatics[0] || boldStatics[1]) {
        HDC dc = GetDC(dialog);
        HFONT bold = boldStaticFont(context.dialog, dc);
        ReleaseDC(dialog, dc);
        for (HWND control : boldStatics) {
            if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
        }
    }

    centreOnWorkArea(dialog);

    bool installed = context.engine->installation.installed != 0;
    enableControl(dialog, IDC_INSTALL, !installed);
    enableControl(dialog, IDC_UNINSTALL, installed);
    enableControl(dialog, IDC_LAUNCH, installed);
    enableControl(dialog, IDC_BROWSE, !installed);

    refreshInstallPath(dialog, context.engine->installation, context.makerName, context.productFolder);
}

HBRUSH installPathBoxBrush(MainDialogState& state) {
    if (!state.installPathBrush) state.installPathBrush.reset(CreateSolidBrush(kInstallPathColour));
    return state.installPathBrush.get();
}

// The brush answered is what the static is filled with, and the text's background
// must match it. Never the null brush for a static whose text changes: its new text
// would be drawn over the old.
INT_PTR colourStatic(HWND dialog, MainDialogState& state, HDC dc, HWND control) {
    if (control == GetDlgItem(dialog, IDC_INSTALL_PATH)) {
        SetBkColor(dc, kInstallPathColour);
        return reinterpret_cast<INT_PTR>(installPathBoxBrush(state));
    }
    COLORREF textColour;
    if (control == GetDlgItem(dialog, IDC_BOLD_WHITE)) {
        textColour = RGB(255, 255, 255);
    } else if (control == GetDlgItem(dialog, IDC_BOLD_BLACK)) {
        textColour = RGB(0, 0, 0);
    } else {
        // The dialog's own face, as the dialog manager paints the dialog itself.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    SelectObject(dc, boldStaticFont(state, dc));
    SetTextColor(dc, textColour);
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

void endProgram(HWND dialog) {
    EndDialog(dialog, IDCANCEL);
    PostQuitMessage(0);
}

// The worker's end, posted to the dialog with the update's Outcome.
constexpr UINT WM_UPDATE_ENDED = WM_APP + 1;

// While a close waits for an install whose copy has not begun, the abort is tried again
// at each tick: the copy's start clears a request made before it.
constexpr UINT_PTR kCloseAbortTimer = 2;
constexpr UINT kCloseAbortMilliseconds = 100;

// A cancel is taken until the commit's first rename; after that the commit runs to its
// end and the player gets the completion box.
void requestUpdateCancel(SetupEngine& engine) {
    if (engine.update.state.updateStep.load() >= UpdateStep::Committing) return;
    engine.worker.cancel.request();
}

void startUpdate(HWND dialog, DialogContext& context) {
    SetupEngine& engine = *context.engine;
    context.dialog.update = DialogUpdate::Running;
    context.closeRequest->blockSessionEnd(context.title, "アップデート");
    showUpdateStarted(dialog, context);
    // The worker's end comes to the dialog's own thread as a message.
    const auto postEnd = [](Outcome outcome, void* window) {
        PostMessageA(static_cast<HWND>(window), WM_UPDATE_ENDED, static_cast<WPARAM>(outcome), 0);
    };
    if (engine.update.start(postEnd, dialog)) return;
    // No thread to be had: the update runs here, as it always could.
    PostMessageA(dialog, WM_UPDATE_ENDED, static_cast<WPARAM>(engine.update.run()), 0);
}

// Today's texts in today's order: the completion box or the warning, owned by the
// dialog, then the program ends; the old files are removed on the worker once the box
// is answered, and the process ends after them.
void updateEnded(HWND dialog, DialogContext& context, Outcome outcome) {
    SetupEngine& engine = *context.engine;
    context.dialog.update = DialogUpdate::Ended;
    showUpdateEnded(dialog, context, outcome == Outcome::Done);
    // Asked to close, the program ends without the box.
    if (!context.closeRequest->requested()) {
        char text[kMessageCapacity];
        composeMessage(engine.report.result.message, text, sizeof text);
        messageBox(dialog, text, outcomeTexts(outcome).caption, MB_OK | MB_ICONWARNING);
    }
    engine.update.letOldFilesGo();
    endProgram(dialog);
}

// Commands while an update runs or has ended: Cancel and Esc ask for the cancel, and
// nothing else acts.
bool updateCommand(const DialogContext& context, int id) {
    if (context.dialog.update == DialogUpdate::Idle) return false;
    if (context.dialog.update == DialogUpdate::Running && id == IDCANCEL) requestUpdateCancel(*context.engine);
    return true;
}

INT_PTR command(HWND dialog, DialogContext& context, int id) {
    SetupEngine& engine = *context.engine;
    if (updateCommand(context, id)) return 1;
    if (isSetupCommand(id)) return setupCommand(dialog, context, id);
    switch (id) {
        case IDCANCEL:
        case IDC_EXIT:
            // Ending the program would stop an install halfway, without its rollback.
            if (!context.installRunner->done()) break;
            endProgram(dialog);
            break;
        case IDC_UPDATE:
            // Only the update dialog carries the button: a dialog without it (the setup
            // program's) updates nothing, since its folder is no update folder.
            if (!GetDlgItem(dialog, IDC_UPDATE)) break;
            // The copier is single: no update while an install runs.
            if (!context.installRunner->done()) break;
            // A record that names no whole path of an existing folder (empty, relative, a
            // folder since removed) is no installation: updating it would write the
            // game's files wherever that path happens to lead.
            if (!engine.installation.installed || !isAbsoluteFolder(engine.installation.installDir)) {
                messageBox(dialog,
                           "インストールがされてませんでした。\nインストールを行ってからアップデートしてください。",
                           "確認", MB_OK | MB_ICONWARNING);
                break;
            }
            startUpdate(dialog, context);
            break;
        default:
            break;
    }
    return 1;
}

bool workRunning(const DialogContext& context) {
    return context.dialog.update != DialogUpdate::Idle || context.installRunner->alive() || context.engine->worker.isBusy();
}

INT_PTR commandOnce(HWND dialog, DialogContext& context, int id) {
    bool& commandRunning = context.dialog.commandRunning;
    if (commandRunning) return 1;
    commandRunning = true;
    INT_PTR result = command(dialog, context, id);
    commandRunning = false;
    // A close that came while the command's box was up ends the program now, unless the
    // command began work that ends it later.
    if (context.closeRequest->requested() && !workRunning(context)) endProgram(dialog);
    return result;
}

// A box or a dialog the program shows over this one gets the close too, so that no
// modal loop keeps the program from its end.
void closeOpenBox(HWND dialog) {
    HWND box = GetWindow(dialog, GW_ENABLEDPOPUP);
    if (box && box != dialog) PostMessageA(box, WM_CLOSE, 0, 0);
}

// From then on the engine's boxes are withheld.
void noteClose(DialogContext& context) {
    context.closeRequest->note();
    if (context.presenter) context.presenter->withholdBoxes();
}

// A close of any of the program's windows. Whatever ends the work under way (the update's
// end, the runner's end, the command's return) then ends the program.
void closeAsked(HWND dialog, DialogContext& context) {
    SetupEngine& engine = *context.engine;
    noteClose(context);
    if (context.dialog.update == DialogUpdate::Running) {
        requestUpdateCancel(engine);
    } else if (context.installRunner->alive()) {
        context.installRunner->abortCopy();
        SetTimer(dialog, kCloseAbortTimer, kCloseAbortMilliseconds, nullptr);
    }
    if (context.dialog.commandRunning || workRunning(context)) {
        closeOpenBox(dialog);
        return;
    }
    endProgram(dialog);
}

// Windows ends the process once the session's end is answered: the work is cancelled
// where it may be, and the worker reaches a point from which the next start repairs.
void sessionEnds(HWND dialog, DialogContext& context) {
    SetupEngine& engine = *context.engine;
    noteClose(context);
    if (context.dialog.update == DialogUpdate::Running) requestUpdateCancel(engine);
    // The install runner joins the worker it starts, and the updater has no runner: one of
    // the two waits holds the whole bound.
    if (context.installRunner->join(true, kSessionEndWaitMs)) engine.worker.joinWorker(kSessionEndWaitMs);
    KillTimer(dialog, kCloseAbortTimer);
}

void installEnded(HWND dialog, DialogContext& context) {
    // The end of a runner waited for by a command that started the next one: that one's
    // own end comes later.
    if (context.installRunner->alive()) return;
    KillTimer(dialog, kCloseAbortTimer);
    context.closeRequest->allowSessionEnd();
    if (context.closeRequest->requested()) endProgram(dialog);
}

INT_PTR answer(HWND dialog, LRESULT result) {
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
    return 1;
}

}  // namespace

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) keepDialogContext(dialog, lParam);
    // The messages before WM_INITDIALOG (the font, the frame) are the dialog manager's own.
    DialogContext* context = dialogContextOf(dialog);
    if (!context || !context->engine) return 0;
    switch (message) {
        case WM_INITDIALOG:
            initialiseDialog(dialog, *context);
            return 1;
        case WM_CTLCOLORSTATIC:
            return colourStatic(dialog, context->dialog, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_COMMAND:
            return commandOnce(dialog, *context, LOWORD(wParam));
        case WM_TIMER:
            if (wParam == kCloseAbortTimer) {
                context->installRunner->abortCopy();
            } else {
                refreshUpdateProgress(dialog, *context);
            }
            return 1;
        case WM_UPDATE_ENDED:
            updateEnded(dialog, *context, static_cast<Outcome>(wParam));
            return 1;
        case WM_INSTALL_ENDED:
            installEnded(dialog, *context);
            return 1;
        case WM_CLOSE:
            closeAsked(dialog, *context);
            return 1;
        case WM_QUERYENDSESSION:
            return answer(dialog, workRunning(*context) ? FALSE : TRUE);
        case WM_ENDSESSION:
            if (wParam) sessionEnds(dialog, *context);
            return answer(dialog, 0);
        case WM_DESTROY:
            context->dialog.boldFont.reset();
            context->dialog.installPathBrush.reset();
            return 0;
        default:
            return 0;
    }
}
