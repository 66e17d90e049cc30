/*
 * Runs the item selection as a modal dialog whose state lives outside it, in the engine, the
 * product profile and selectionResult. Opening the dialog loads the boxes from the engine's flags;
 * a click on a box writes its flag back and recomputes the space from the flags, while the
 * install-type button sets a range and a fixed size from the profile. The caller reads
 * selectionResult after the dialog ends, not the value given to EndDialog.
 */
#include "ui/selection_dialog.h"

#include "app/app_globals.h"
#include "app/product_profile.h"
#include "engine/code_page.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"
#include "ui/dialog_layout.h"

int32_t selectionResult = 0;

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

void initialiseSelection(HWND dialog) {
    setWindowText(dialog, "インストールする項目の選択");
    centreOnWorkArea(dialog);
    // Cleared at each opening: a 99 left by an earlier cancel would otherwise still read as a
    // cancel after start is pressed.
    selectionResult = 0;
    CheckDlgButton(dialog, IDC_ITEM_BASE, BST_CHECKED);
    // A box whose flag is not 1 keeps the template's state.
    for (const Item& item : kItems) {
        if (setupEngine.selection[item.position] == 1) CheckDlgButton(dialog, item.controlId, BST_CHECKED);
    }
}

void toggleInstallType(HWND dialog) {
    // Flips between 0 and 1: from 0, -1 & 1 gives 1; from 1, 0 & 1 gives 0.
    selectionResult = (selectionResult - 1) & 1;
    uint32_t megabytes;
    if (selectionResult == 1) {
        setupEngine.setInstallRange(2, 0, 9999);
        megabytes = productProfile.fullInstallMegabytes;
    } else {
        setupEngine.setInstallRange(1, 0, 11);
        megabytes = productProfile.partialInstallMegabytes;
    }
    setupEngine.setRequiredMegabytes(megabytes);
    showRequirement(dialog, "%dM byte", megabytes);
}

void itemChanged(HWND dialog, const Item& item) {
    bool checked = SendDlgItemMessageA(dialog, item.controlId, BM_GETCHECK, 0, 0) == BST_CHECKED;
    setupEngine.selection[item.position] = checked ? 1 : 0;
    // The sum replaces whatever size the install-type button set, so the later of the two actions
    // decides the engine's requirement.
    productProfile.installMegabytes = computeRequiredMegabytes();
    setupEngine.setRequiredMegabytes(productProfile.installMegabytes);
    showRequirement(dialog, "%dM", productProfile.installMegabytes);
}

void selectionCommand(HWND dialog, int id) {
    switch (id) {
        case IDC_SELECTION_START:
            EndDialog(dialog, IDC_SELECTION_START);
            return;
        case IDC_SELECTION_CANCEL:
            // What the user changed stays in the engine.
            selectionResult = kSelectionCancelled;
            EndDialog(dialog, IDC_SELECTION_CANCEL);
            return;
        case IDC_INSTALL_TYPE:
            toggleInstallType(dialog);
            return;
        default:
            // IDCANCEL (the Esc key) among them: only start and cancel end the dialog.
            for (const Item& item : kItems) {
                if (item.controlId == id) itemChanged(dialog, item);
            }
            return;
    }
}

}  // namespace

uint32_t computeRequiredMegabytes() {
    // Flag 1 swaps the base figure instead of adding to it: no items give 140, all three 1340 +
    // 220 + 740 = 2300.
    uint32_t size = setupEngine.selection[1] == 1 ? 1340 : 140;
    if (setupEngine.selection[5] == 1) size += 220;
    if (setupEngine.selection[2] == 1) size += 740;
    return size;
}

INT_PTR CALLBACK selectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            initialiseSelection(dialog);
            return TRUE;
        case WM_COMMAND:
            selectionCommand(dialog, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}
