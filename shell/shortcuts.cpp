// The product's program group in the Start menu of all users: Zarvik\Velmora with links
// to the game, its readme and its uninstaller, written through the shell-link object.
#include "engine/setup_engine.h"

#include <direct.h>
#include <shlobj.h>

#include <cstring>

#include "engine/late_bound.h"
#include "engine/text_format.h"
#include "shell/shortcuts.h"

namespace {

// The links' targets sit at positions 0, 10 and 11 of the main list.
bool listReaches(NameList list, size_t position) {
    if (!list) return false;
    for (size_t i = 0; i <= position; ++i) {
        if (!list[i][0]) return false;
    }
    return true;
}

}  // namespace

BOOL specialFolderPath(int csidl, char* out, size_t length) {
    char local[kTextCapacity] = {};
    std::memset(out, 0, length);
    BOOL found = late::SHGetSpecialFolderPathA(nullptr, local, csidl, FALSE);
    // A folder that does not fit the caller's buffer is as good as none.
    if (!copyText(out, length, local)) return FALSE;
    return found;
}

bool SetupEngine::createShortcut(const char* linkDir, const char* workDir, const char* target,
                                 const char* linkName) {
    ComScope com;
    if (!com.usable()) return false;

    // Declared so that the link is released before the persist-file interface.
    ComPtr<IPersistFile> persist;
    ComPtr<IShellLinkA> link;
    if (FAILED(late::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(link.put())))) {
        return false;
    }
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())) != S_OK) return false;

    char path[kTextCapacity];
    if (!formatText(path, sizeof path, "%s\\%s", workDir, target)) return false;
    link->SetPath(path);
    link->SetWorkingDirectory(workDir);
    link->SetIconLocation(nullptr, 0);
    link->SetHotkey(0);
    link->SetDescription("");
    link->SetShowCmd(SW_SHOW);

    if (!formatText(path, sizeof path, "%s\\%s.lnk", linkDir, linkName)) return false;
    wchar_t wide[kTextCapacity];
    if (!MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, path, -1, wide, kTextCapacity)) return false;
    return persist->Save(wide, TRUE) == S_OK;
}

bool SetupEngine::createShortcuts(int kind) {
    std::memset(shortcutRoot, 0, sizeof shortcutRoot);
    int csidl;
    switch (kind) {
        case 0: csidl = CSIDL_COMMON_STARTMENU; break;
        case 1: csidl = CSIDL_COMMON_PROGRAMS; break;
        default: return false;
    }
    // Without the special folder the group would land at the root of the current drive,
    // and the install would report a Start-menu group that no player can find.
    if (!specialFolderPath(csidl, shortcutRoot, sizeof shortcutRoot) || !shortcutRoot[0]) return false;

    char group[kTextCapacity];
    if (!formatText(group, sizeof group, "%s\\%s", shortcutRoot, makerFolder)) return false;
    _mkdir(group);
    char maker[kTextCapacity];
    copyText(maker, sizeof maker, group);
    if (!formatText(group, sizeof group, "%s\\%s", maker, productTitle)) return false;
    _mkdir(group);

    if (!listReaches(mainFiles, 11)) return false;

    return createShortcut(group, installDir, mainFiles[0], productTitle) &&
           createShortcut(group, installDir, mainFiles[10], "README") &&
           createShortcut(group, installDir, mainFiles[11], "アンインストール");
}

void SetupEngine::removeShortcuts() {
    // Never links or folders at the root of the current drive: those are not the group's.
    if (!specialFolderPath(CSIDL_COMMON_PROGRAMS, shortcutRoot, sizeof shortcutRoot) || !shortcutRoot[0]) return;
    char path[kTextCapacity];
    for (const char* linkName : {static_cast<const char*>(productTitle), "README", "アンインストール"}) {
        if (formatText(path, sizeof path, "%s\\%s\\%s\\%s.lnk", shortcutRoot, makerFolder, productTitle, linkName)) {
            DeleteFileA(path);
        }
    }
    // Only empty folders go: a maker folder that holds another group stays.
    if (formatText(path, sizeof path, "%s\\%s\\%s", shortcutRoot, makerFolder, productTitle)) _rmdir(path);
    if (formatText(path, sizeof path, "%s\\%s", shortcutRoot, makerFolder)) _rmdir(path);
}
