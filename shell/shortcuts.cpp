// The product's program group in the Start menu of all users: Zarvik\Velmora with links
// to the game, its readme and the installed setup's uninstall, written through the
// shell-link object.
#include "shell/shortcuts.h"

#include <shlobj.h>
#include <strsafe.h>

#include <cstring>

#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/file_predicates.h"
#include "engine/late_bound.h"
#include "engine/text_format.h"

namespace {

// The game's and the readme's links lead to positions 0 and 10 of the main list.
bool listReaches(NameList list, size_t position) {
    if (!list) return false;
    for (size_t i = 0; i <= position; ++i) {
        if (!list[i][0]) return false;
    }
    return true;
}

// The folders and links one making of the group created, newest last: a group that
// cannot be made whole takes back exactly these, and nothing that stood before it.
class GroupParts {
public:
    void add(const char* path, bool folder) {
        if (count_ < kMost && copyText(parts_[count_].path, sizeof parts_[count_].path, path)) {
            parts_[count_++].folder = folder;
        }
    }
    void takeBack() {
        while (count_ > 0) {
            const Part& part = parts_[--count_];
            WidePath wide(part.path);
            if (!wide) continue;
            if (part.folder) {
                RemoveDirectoryW(wide.text);
            } else {
                DeleteFileW(wide.text);
            }
        }
    }

private:
    static constexpr int kMost = 5;  // the maker folder, the group folder, three links
    struct Part {
        char path[kTextCapacity];
        bool folder;
    };
    Part parts_[kMost];
    int count_ = 0;
};


// Removes a link of the group; ERROR_SUCCESS when nothing stays at its name, otherwise
// why something does. A name that leads to another file (a symbolic link Wine follows)
// stays: its delete would remove that file.
DWORD removeLink(const char* path) {
    if (!anythingAt(path)) return ERROR_SUCCESS;
    wchar_t longPath[kLongPathCapacity];
    if (!longPathOf(path, L"", longPath, kLongPathCapacity)) return ERROR_FILENAME_EXCED_RANGE;
    if (leadsElsewhere(longPath)) return ERROR_CANT_RESOLVE_FILENAME;
    SetLastError(ERROR_SUCCESS);
    if (removeFile(longPath)) return ERROR_SUCCESS;
    return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_FILE_EXISTS;
}

void noteFailure(GroupFailure& failure, const char* path, bool folder, DWORD error) {
    if (!copyText(failure.path, sizeof failure.path, path)) failure.path[0] = '\0';
    failure.folder = folder;
    failure.error = error;
}

// A folder of the group stands when it is a folder, made now or before.
bool makeGroupFolder(const char* path, GroupParts& made, GroupFailure& failure) {
    WidePath wide(path);
    if (wide && CreateDirectoryW(wide.text, nullptr)) {
        made.add(path, true);
        return true;
    }
    DWORD error = wide ? GetLastError() : ERROR_INVALID_NAME;
    DWORD attributes = fileAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    noteFailure(failure, path, true, error);
    return false;
}

// The path by the name the player gave it: inside, a folder Shift-JIS cannot name is held
// by its 8.3 form. A path that does not exist (yet) stays as given.
bool longNameOf(const wchar_t* path, wchar_t* out) {
    const DWORD length = GetLongPathNameW(path, out, kLongPathCapacity);
    if (length > 0 && length < kLongPathCapacity) return true;
    return SUCCEEDED(StringCchCopyW(out, kLongPathCapacity, path));
}

// The target as the link keeps it. A link holds its target in the system's ANSI code page
// too (its ID list's names and its local path), and Wine's links hold nothing else: a
// name that code page cannot hold ("ゲーム" in a Western session) would be kept as
// "???", and the link would lead nowhere, in this session and in any later one. Such a
// target is given by its 8.3 form, which every code page holds; any other by its long name.
bool linkTargetForm(const wchar_t* path, wchar_t* out) {
    if (!longNameOf(path, out)) return false;
    BOOL lossy = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, out, -1, nullptr, 0, nullptr, &lossy);
    if (bytes > 0 && !lossy) return true;
    wchar_t shortForm[kLongPathCapacity];
    const DWORD length = GetShortPathNameW(out, shortForm, kLongPathCapacity);
    if (length == 0 || length >= kLongPathCapacity) return true;
    return SUCCEEDED(StringCchCopyW(out, kLongPathCapacity, shortForm));
}

// The error a failed COM call carries, as a Win32 number where it holds one.
DWORD errorOf(HRESULT result) {
    return HRESULT_FACILITY(result) == FACILITY_WIN32 ? static_cast<DWORD>(HRESULT_CODE(result))
                                                      : static_cast<DWORD>(result);
}

}  // namespace

BOOL specialFolderPath(int csidl, char* out, size_t length) {
    wchar_t wide[MAX_PATH] = {};
    std::memset(out, 0, length);
    bool found = late::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, wide) == S_OK;
    // A folder that does not fit the caller's buffer, or that Shift-JIS cannot name, is as
    // good as none.
    char local[kTextCapacity] = {};
    if (found && !fromSystemPath(local, sizeof local, wide)) return FALSE;
    if (!copyText(out, length, local)) return FALSE;
    return found ? TRUE : FALSE;
}

bool createShortcut(StartMenuGroupState& state, const char* linkDir, const char* workDir, const char* target,
                    const char* linkName, const char* arguments) {
    char linkPath[kTextCapacity];
    if (!formatText(linkPath, sizeof linkPath, "%s\\%s.lnk", linkDir, linkName)) {
        noteFailure(state.groupFailure, "", false, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    ComScope com;
    if (!com.usable()) {
        noteFailure(state.groupFailure, linkPath, false, ERROR_NOT_SUPPORTED);
        return false;
    }

    // Declared so that the link is released before the persist-file interface.
    ComPtr<IPersistFile> persist;
    ComPtr<IShellLinkW> link;
    HRESULT result = late::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                            reinterpret_cast<void**>(link.put()));
    if (SUCCEEDED(result)) result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put()));
    if (result != S_OK) {
        noteFailure(state.groupFailure, linkPath, false, errorOf(result));
        return false;
    }

    char path[kTextCapacity];
    if (!formatText(path, sizeof path, "%s\\%s", workDir, target)) {
        noteFailure(state.groupFailure, linkPath, false, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    WidePath widePath(path);
    WidePath wideFolder(workDir);
    WidePath wideLink(linkPath);
    WidePath wideArguments(arguments);
    if (!widePath || !wideFolder || !wideLink || !wideArguments) {
        noteFailure(state.groupFailure, linkPath, false, ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    wchar_t kept[kLongPathCapacity];
    wchar_t folder[kLongPathCapacity];
    if (!linkTargetForm(widePath.text, kept) || !longNameOf(wideFolder.text, folder)) {
        noteFailure(state.groupFailure, linkPath, false, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    link->SetPath(kept);
    link->SetArguments(wideArguments.text);
    link->SetWorkingDirectory(folder);
    link->SetIconLocation(nullptr, 0);
    link->SetHotkey(0);
    link->SetDescription(L"");
    link->SetShowCmd(SW_SHOW);

    // A save over an existing name writes through whatever link stands there into the
    // file it leads to: the name goes first, and the link is made new.
    if (DWORD error = removeLink(linkPath)) {
        noteFailure(state.groupFailure, linkPath, false, error);
        return false;
    }
    result = persist->Save(wideLink.text, TRUE);
    if (result != S_OK) {
        noteFailure(state.groupFailure, linkPath, false, errorOf(result));
        return false;
    }
    return true;
}

bool createShortcuts(const Installation& installation, StartMenuGroupState& state, int kind) {
    std::memset(state.shortcutRoot, 0, sizeof state.shortcutRoot);
    state.groupFailure = GroupFailure();
    int csidl;
    switch (kind) {
        case 0: csidl = CSIDL_COMMON_STARTMENU; break;
        case 1: csidl = CSIDL_COMMON_PROGRAMS; break;
        default: return false;
    }
    // Without the special folder the group would land at the root of the current drive,
    // and the install would report a Start-menu group that no player can find.
    if (!specialFolderPath(csidl, state.shortcutRoot, sizeof state.shortcutRoot) || !state.shortcutRoot[0]) return false;

    if (!listReaches(installation.mainFiles, 10)) return false;
    char maker[kTextCapacity];
    char group[kTextCapacity];
    if (!formatText(maker, sizeof maker, "%s\\%s", state.shortcutRoot, installation.makerFolder) ||
        !formatText(group, sizeof group, "%s\\%s", maker, installation.productTitle)) {
        noteFailure(state.groupFailure, "", true, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }

    GroupParts made;
    // Every way to uninstall goes through the installed setup, whatever the install type
    // left of the disc's files: it alone removes all the install made.
    char setupFolder[kTextCapacity];
    if (!installation.installedSetupFolder(setupFolder, sizeof setupFolder)) {
        noteFailure(state.groupFailure, "", true, ERROR_PATH_NOT_FOUND);
        return false;
    }
    const struct {
        const char* folder;
        const char* target;
        const char* name;
        const char* arguments;
    } links[] = {{installation.installDir, installation.mainFiles[0], installation.productTitle, ""},
                 {installation.installDir, installation.mainFiles[10], "README", ""},
                 {setupFolder, kInstalledSetupName, "アンインストール", "/UNINSTALL"}};
    bool whole = makeGroupFolder(maker, made, state.groupFailure) && makeGroupFolder(group, made, state.groupFailure);
    for (size_t i = 0; whole && i < sizeof links / sizeof links[0]; ++i) {
        char linkPath[kTextCapacity];
        bool existed = formatText(linkPath, sizeof linkPath, "%s\\%s.lnk", group, links[i].name) && anythingAt(linkPath);
        whole = createShortcut(state, group, links[i].folder, links[i].target, links[i].name, links[i].arguments);
        if (whole && !existed) made.add(linkPath, false);
    }
    if (!whole) made.takeBack();
    return whole;
}

void removeShortcuts(const Installation& installation, StartMenuGroupState& state) {
    // Never links or folders at the root of the current drive: those are not the group's.
    if (!specialFolderPath(CSIDL_COMMON_PROGRAMS, state.shortcutRoot, sizeof state.shortcutRoot) || !state.shortcutRoot[0]) return;
    char path[kTextCapacity];
    for (const char* linkName : {static_cast<const char*>(installation.productTitle), "README", "アンインストール"}) {
        if (formatText(path, sizeof path, "%s\\%s\\%s\\%s.lnk", state.shortcutRoot, installation.makerFolder,
                       installation.productTitle, linkName)) {
            removeLink(path);
        }
    }
    // Only empty folders go: a maker folder that holds another group stays.
    if (formatText(path, sizeof path, "%s\\%s\\%s", state.shortcutRoot, installation.makerFolder,
                   installation.productTitle)) {
        WidePath wide(path);
        if (wide) RemoveDirectoryW(wide.text);
    }
    if (formatText(path, sizeof path, "%s\\%s", state.shortcutRoot, installation.makerFolder)) {
        WidePath wide(path);
        if (wide) RemoveDirectoryW(wide.text);
    }
}
