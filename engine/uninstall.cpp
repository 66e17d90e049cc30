// The uninstall: after the player confirms, the listed files, the Start-menu group and
// the installation record go. Folders and unlisted files stay. It acts only on a folder
// the setup could have made, and only when every listed file can go: otherwise nothing
// changes and the player can try again.
#include "engine/setup_engine.h"

#include <cstring>

#include "engine/file_copier.h"
#include "engine/folders.h"
#include "engine/install_journal.h"
#include "engine/text_format.h"

namespace {

constexpr size_t kFolderTextCapacity = 1024;

// The last name of path, cut off it: "C:\a\b" gives "b" and leaves "C:\a". Null when
// no backslash is left to cut at.
const char* cutLastName(char* path) {
    char* separator = lastBackslash(path);
    if (!separator) return nullptr;
    *separator = '\0';
    return separator + 1;
}

// A listed file that another program holds open cannot be removed: it is found before
// anything is, so that a running game keeps its whole installation. Opening it for
// deletion with no sharing fails while any other handle is open.
bool removableNow(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    UniqueHandle file(CreateFileA(path, DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    return static_cast<bool>(file);
}

}  // namespace

bool SetupEngine::isProductFolder(const char* dir) const {
    if (!isAbsoluteFolder(dir)) return false;
    char path[kTextCapacity];
    if (!copyText(path, sizeof path, dir)) return false;
    const char* product = cutLastName(path);
    const char* maker = product ? cutLastName(path) : nullptr;
    // Above the maker's folder there must still be a drive or a share: "C:\Zarvik\Velmora"
    // leaves "C:", while "\\Zarvik\Velmora" (a share of that name) leaves only "\".
    return maker && std::strlen(path) >= 2 && lstrcmpiA(product, sourceSubdir) == 0 &&
           lstrcmpiA(maker, makerFolder) == 0;
}

bool SetupEngine::uninstall() {
    // Only the folder the setup makes, <base>\<maker>\<product>: any other recorded
    // folder (empty, relative, a drive root, a system folder) would lead the deletions
    // to files that are not the game's.
    if (!isProductFolder(installDir)) {
        char text[kFolderTextCapacity];
        if (!formatText(text, sizeof text, "インストール先のフォルダが見つかりませんでした。\n%s", installDir)) {
            copyText(text, sizeof text, "インストール先のフォルダが見つかりませんでした。");
        }
        tell(text, "確認", MB_OK | MB_ICONWARNING);
        endWith(Outcome::FolderUntrusted, installDir);
        return false;
    }

    char question[256];
    if (!formatText(question, sizeof question,
                    "%s のアンインストールを開始します。\n開始してもよろしいですか？", productTitle)) {
        endWith(Outcome::Failed);
        return false;
    }
    if (tell(question, "確認", MB_YESNO | MB_ICONQUESTION) == IDNO) {
        endWith(Outcome::Declined);
        return false;
    }

    if (const char* held = firstHeldFile(installDir)) {
        char text[512];
        formatText(text, sizeof text,
                   "%s を削除できませんでした。\nゲームを終了してから、もう一度アンインストールを行ってください。", held);
        tell(text, "確認", MB_OK | MB_ICONWARNING);
        endWith(Outcome::FileHeld, held);
        return false;
    }

    deleteInstalledFiles(installDir);
    removeShortcuts();
    if (!deleteKey(recordKeyPath)) {
        endWith(Outcome::Failed, recordKeyPath);
        return false;
    }

    tell("アンインストールが完了しました。", "終了", MB_OK | MB_ICONWARNING);
    installed = 0;
    endWith(Outcome::Done);
    return true;
}

const char* SetupEngine::firstHeldFile(const char* dir) const {
    char path[kTextCapacity];
    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (!formatText(path, sizeof path, "%s\\%s", dir, list[i])) continue;
            if (!removableNow(path)) return list[i];
        }
    }
    return nullptr;
}

bool SetupEngine::deleteInstalledFiles(const char* dir) {
    char path[kTextCapacity];
    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            std::memset(path, 0, sizeof path);
            // A path that does not fit names some other file: it is never deleted.
            if (!formatText(path, sizeof path, "%s\\%s", dir, list[i])) continue;
            // A copy stopped by a crash may have left its unfinished new file beside it,
            // and an install killed part-way the old file it kept aside.
            removeCopyLeftovers(path);
            removeKeptLeftover(path);
            WIN32_FIND_DATAA found;
            UniqueFind search(FindFirstFileA(path, &found));
            if (!search) continue;
            search.reset();
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path);
        }
    }
    return true;
}
