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

bool isFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct TimeStamps {
    bool known = false;
    FILETIME created, accessed, written;
};

// Taken before the copy reads the source, which may move its last-access time.
TimeStamps timeStampsOf(const char* source) {
    TimeStamps stamps;
    UniqueHandle from(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (from) stamps.known = GetFileTime(from.get(), &stamps.created, &stamps.accessed, &stamps.written);
    return stamps;
}

// Gives the replaced file its source's creation, last-access and last-write times.
bool applyTimeStamps(const char* destination, const TimeStamps& stamps) {
    UniqueHandle to(CreateFileA(destination, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!to) return false;
    if (stamps.known) SetFileTime(to.get(), &stamps.created, &stamps.accessed, &stamps.written);
    return true;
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
        TimeStamps stamps;
        if (isFile(source)) {
            createSubfolders(installDir, name);
            stamps = timeStampsOf(source);
        }
        CopyResult result = copyFile(destination, source);
        SetFileAttributesA(destination, FILE_ATTRIBUTE_NORMAL);
        if (result == CopyResult::NoSource) return EntryOutcome::NotShipped;
        if (result != CopyResult::Copied) return EntryOutcome::Stuck;
        if (!applyTimeStamps(destination, stamps)) return EntryOutcome::Stuck;
        return EntryOutcome::Replaced;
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
