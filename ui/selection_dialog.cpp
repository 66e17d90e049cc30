#include "ui/selection_dialog.h"

#include "engine/code_page.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"
#include "ui/dialog_layout.h"

namespace {

// An item box and the main-list position whose selection flag it sets.
struct Item {
    int controlId;
    int position;
};
// The positions must agree with the flags computeRequiredMegabytes reads, or a box would change a
// flag without changing the size shown.
const Item kItems[] = {
    {IDC_ITEM_GRD, 1},  // grd.pac
    {IDC_ITEM_MUS, 5},  // mus.pac
    {IDC_ITEM_VIC, 2},  // vic.pac
};

void showRequirement(HWND dialog, const char* format, uint32_t megabytes) {
    char text[64];
    if (formatText(text, sizeof text, format, static_cast<int>(megabytes))) {
        setDialogItemText(dialog, IDC_REQUIRED_SPACE, text);
    }
}

ItemSelection* selectionOf(HWND dialog) {
    return reinterpret_cast<ItemSelection*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void initialiseSelection(HWND dialog, ItemSelection& selection) {
    setWindowText(dialog, "インストールする項目の選択");
    centreOnWorkArea(dialog);
    selection.result = 0;
    CheckDlgButton(dialog, IDC_ITEM_BASE, BST_CHECKED);
    // A box whose flag is not 1 keeps the template's state.
    for (const Item& item : kItems) {
        if (selection.context->engine->install.state.selection[item.position] == 1) {
            CheckDlgButton(dialog, item.controlId, BST_CHECKED);
        }
    }
}

void toggleInstallType(HWND dialog, ItemSelection& selection) {
    const DialogContext& context = *selection.context;
    SetupEngine& engine = *context.engine;
    selection.result = (selection.result - 1) & 1;
    uint32_t megabytes;
    if (selection.result == 1) {
        engine.setInstallRange(2, 0, 9999);
        megabytes = context.fullInstallMegabytes;
    } else {
        engine.setInstallRange(1, 0, 11);
        megabytes = context.partialInstallMegabytes;
    }
    engine.install.state.setRequiredMegabytes(megabytes);
    showRequirement(dialog, "%dM byte", megabytes);
}

void itemChanged(HWND dialog, ItemSelection& selection, const Item& item) {
    const DialogContext& context = *selection.context;
    SetupEngine& engine = *context.engine;
    bool checked = SendDlgItemMessageA(dialog, item.controlId, BM_GETCHECK, 0, 0) == BST_CHECKED;
    engine.install.state.selection[item.position] = checked ? 1 : 0;
    const uint32_t megabytes = computeRequiredMegabytes(engine);
    if (context.installMegabytes) *context.installMegabytes = megabytes;
    engine.install.state.setRequiredMegabytes(megabytes);
    showRequirement(dialog, "%dM", megabytes);
}

void selectionCommand(HWND dialog, ItemSelection& selection, int id) {
    switch (id) {
        case IDC_SELECTION_START:
            EndDialog(dialog, IDC_SELECTION_START);
            return;
        case IDC_SELECTION_CANCEL:
            // What the user changed stays in the engine.
            selection.result = kSelectionCancelled;
            EndDialog(dialog, IDC_SELECTION_CANCEL);
            return;
        case IDC_INSTALL_TYPE:
            toggleInstallType(dialog, selection);
            return;
        default:
            // IDCANCEL (the Esc key) among them: only start and cancel end the dialog.
            for (const Item& item : kItems) {
                if (item.controlId == id) itemChanged(dialog, selection, item);
            }
            return;
    }
}

}  // namespace

uint32_t computeRequiredMegabytes(const SetupEngine& engine) {
    uint32_t size = engine.install.state.selection[1] == 1 ? 1340 : 140;
    if (engine.install.state.selection[5] == 1) size += 220;
    if (engine.install.state.selection[2] == 1) size += 740;
    return size;
}

INT_PTR CALLBACK selectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    ItemSelection* selection = selectionOf(dialog);
    if (!selection || !selection->context) return FALSE;
    switch (message) {
        case WM_INITDIALOG:
            initialiseSelection(dialog, *selection);
            return TRUE;
        case WM_COMMAND:
            selectionCommand(dialog, *selection, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}
