// The update: every listed file that lies in the update folder replaces the installed
// one and takes over the new file's time stamps. Missing sources are passed over
// quietly, since an update ships only the files that changed.
#include "engine/setup_engine.h"
#include "engine/text_format.h"

namespace {

enum class EntryOutcome { Replaced, NotShipped, Stuck };

// Creates the subfolders that a name such as "movie/movie01.mpg" needs under base.
void createSubfolders(const char* base, const char* name) {
    char folder[1024];
    for (const char* p = name; *p; p = CharNextA(p)) {
        if (*p != '/' && *p != '\\') continue;
        int length = static_cast<int>(p - name);
        if (formatText(folder, sizeof folder, "%s\\%.*s", base, length, name)) {
            CreateDirectoryA(folder, nullptr);
        }
    }
}

bool hasSubfolder(const char* name) {
    for (const char* p = name; *p; p = CharNextA(p)) {
        if (*p == '/' || *p == '\\') return true;
    }
    return false;
}

bool isFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void warn(HWND owner, const char* text) { MessageBoxA(owner, text, "確認", MB_OK | MB_ICONWARNING); }

}  // namespace

void SetupEngine::update() {
    bool haveFolder = moduleFolder(sourceDir, sizeof sourceDir);
    int replaced = 0;

    auto updateEntry = [&](const char* name) {
        char source[1024];
        char destination[1024];
        if (!haveFolder ||
            !formatText(source, sizeof source, "%s\\%s\\%s", sourceDir, sourceSubdir, name) ||
            !formatText(destination, sizeof destination, "%s\\%s", installDir, name)) {
            return EntryOutcome::Stuck;
        }
        if (hasSubfolder(name) && isFile(source)) createSubfolders(installDir, name);
        // The new file takes its time stamps with it: only a replaced file gets them.
        // A replaced file is already a plain file; any other keeps the attribute reset
        // that the update has always done.
        CopyResult result = copyFile(destination, source, true);
        if (result == CopyResult::Copied) return EntryOutcome::Replaced;
        SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
        return result == CopyResult::NoSource ? EntryOutcome::NotShipped : EntryOutcome::Stuck;
    };

    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            EntryOutcome outcome = updateEntry(list[i]);
            if (outcome == EntryOutcome::NotShipped) continue;
            if (outcome == EntryOutcome::Stuck) {
                char text[256];
                formatText(text, sizeof text,
                           "%s を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。",
                           list[i]);
                warn(ownerWindow, text);
                return;
            }
            ++replaced;
        }
    }

    if (replaced == 0) {
        char text[1024];
        formatText(text, sizeof text,
                   "アップデートするファイルが見つかりませんでした。\n%s\\%s フォルダを確認してください。",
                   sourceDir, sourceSubdir);
        warn(ownerWindow, text);
        return;
    }
    MessageBoxA(ownerWindow, "アップデートが完了しました。", "終了", MB_OK | MB_ICONWARNING);
}
