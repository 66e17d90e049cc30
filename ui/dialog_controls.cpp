#include "ui/dialog_controls.h"

#include <strsafe.h>

#include <cwchar>

#include "engine/code_page.h"
#include "engine/installation.h"
#include "engine/text_format.h"
#include "ui/control_ids.h"

void enableControl(HWND dialog, int id, bool enabled) {
    if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, enabled ? TRUE : FALSE);
}

namespace {

// The folder as the player named it: inside, a folder that Shift-JIS cannot name is held
// by its 8.3 form ("C:\\Jeux\\_DIT~YH4"), which no player recognises. The longest part of
// the path that exists is asked for its long name; the rest, not made yet, is as given.
bool showFolderByItsLongName(HWND dialog, int controlId, const char* folder) {
    WidePath wide(folder);
    if (!wide) return false;
    const size_t length = std::wcslen(wide.text);
    for (size_t cut = length; cut > 0; --cut) {
        if (cut < length && wide.text[cut] != L'\\') continue;
        wchar_t head[1024];
        wchar_t longHead[1024];
        if (FAILED(StringCchCopyNW(head, 1024, wide.text, cut))) return false;
        const DWORD got = GetLongPathNameW(head, longHead, 1024);
        if (got == 0 || got >= 1024) continue;
        wchar_t shown[1024];
        if (FAILED(StringCchPrintfW(shown, 1024, L"%s%s", longHead, wide.text + cut))) return false;
        return SetDlgItemTextW(dialog, controlId, shown) != FALSE;
    }
    return SetDlgItemTextW(dialog, controlId, wide.text) != FALSE;
}

}  // namespace

void refreshInstallPath(HWND dialog, const Installation& installation, const char* makerName, const char* productFolder) {
    // Once installed, the folder the game is in (the record's): the uninstall and the
    // game's start act on that folder, wherever the base would put a new install.
    char text[1024];
    const bool made = installation.installed && installation.installDir[0]
                          ? copyText(text, sizeof text, installation.installDir)
                          : formatText(text, sizeof text, "%s\\%s\\%s", installation.installBase, makerName, productFolder);
    if (made) showFolderByItsLongName(dialog, IDC_INSTALL_PATH, text);
}

bool formatUpdateQuestion(char* out, size_t capacity, const char* title) {
    // The line break puts the title on a line above the question.
    return formatText(out, capacity, "%s　を\nアップデートしますか？", title);
}

bool formatUpdateCaption(char* out, size_t capacity, const char* title) {
    return formatText(out, capacity, "%s Updata", title);
}
