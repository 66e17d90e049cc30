/*
 * Switches dialog controls and builds the texts that carry the product's names, with formatText
 * telling whether each fitted its buffer.
 */
#include "ui/dialog_controls.h"

#include "app/app_globals.h"
#include "app/product_profile.h"
#include "engine/code_page.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"

void enableControl(HWND dialog, int id, bool enabled) {
    if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

void refreshInstallPath(HWND dialog) {
    char text[1024];
    // A path too long for the buffer leaves the text shown before.
    if (formatText(text, sizeof text, "%s\\%s\\%s", setupEngine.installBase,
                   productProfile.makerName, productProfile.productFolder)) {
        setDialogItemText(dialog, IDC_INSTALL_PATH, text);
    }
}

bool formatUpdateQuestion(char* out, size_t capacity, const char* title) {
    // The line break puts the title on a line above the question.
    return formatText(out, capacity, "%s　を\nアップデートしますか？", title);
}

bool formatUpdateCaption(char* out, size_t capacity, const char* title) {
    return formatText(out, capacity, "%s Updata", title);
}
