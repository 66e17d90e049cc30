// The uninstall: after the player confirms, the listed files, the Start-menu group and
// the installation record go. Folders and unlisted files stay.
#include "engine/setup_engine.h"

#include <cstring>

#include "engine/text_format.h"

bool SetupEngine::uninstall() {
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

bool SetupEngine::deleteInstalledFiles(const char* dir) {
    char path[kTextCapacity];
    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            std::memset(path, 0, sizeof path);
            // A path that does not fit names some other file: it is never deleted.
            if (!formatText(path, sizeof path, "%s\\%s", dir, list[i])) continue;
            // A copy stopped by a crash may have left its unfinished new file beside it.
            removeCopyLeftovers(path);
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
