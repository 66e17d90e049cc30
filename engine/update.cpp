// The update: every listed file that lies in the update folder replaces the installed
// one and takes over the new file's time stamps, all of them or none. Missing sources
// are passed over quietly, since an update ships only the files that changed.
//
// It runs in two phases. Staging copies every shipped file, whole and with its times,
// beside its destination; nothing installed changes. The commit then swaps the staged
// files in by renames only (ReplacementSet). A failure in either phase leaves the old
// installation as it was; a run killed in either phase is repaired by
// recoverInterruptedUpdate at the next start.
#include <string>
#include <vector>

#include "engine/replacement_set.h"
#include "engine/setup_engine.h"
#include "engine/text_format.h"

namespace {

// Creates the subfolders that a name such as "movie/movie01.mpg" needs under base, and
// remembers those it made, so that a failed update can take them away again.
void createSubfolders(const char* base, const char* name, std::vector<std::string>& made) {
    char folder[1024];
    for (const char* p = name; *p; p = CharNextA(p)) {
        if (*p != '/' && *p != '\\') continue;
        int length = static_cast<int>(p - name);
        if (formatText(folder, sizeof folder, "%s\\%.*s", base, length, name) &&
            CreateDirectoryA(folder, nullptr)) {
            made.push_back(folder);
        }
    }
}

void removeFolders(std::vector<std::string>& made) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryA(folder->c_str());
    made.clear();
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

// A destination can be replaced now when it is missing, or is a file that no other
// program holds open, so that the commit can move it aside. A file moved aside by an
// earlier run that could not be repaired stands in the way too.
bool replaceableNow(const Replacement& entry) {
    if (fileExists(entry.aside)) return false;
    DWORD attributes = GetFileAttributesW(entry.target);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    UniqueHandle file(CreateFileW(entry.target, DELETE | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

const Replacement* firstNotReplaceable(ReplacementSet& set) {
    for (const Replacement& entry : set.entries()) {
        if (!replaceableNow(entry)) return &entry;
    }
    return nullptr;
}

void warn(HWND owner, const char* text) { MessageBoxA(owner, text, "確認", MB_OK | MB_ICONWARNING); }

void warnNotUpdated(HWND owner, const char* name) {
    char text[256];
    formatText(text, sizeof text,
               "%s を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。", name);
    warn(owner, text);
}

}  // namespace

void SetupEngine::update() {
    bool haveFolder = moduleFolder(sourceDir, sizeof sourceDir);
    recoverInterruptedUpdate();

    // Which listed files the update folder ships, each destination once.
    ReplacementSet shipped;
    std::vector<const char*> sources;
    std::vector<std::string> notShipped;
    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char source[1024];
            char destination[1024];
            if (!haveFolder ||
                !formatText(source, sizeof source, "%s\\%s\\%s", sourceDir, sourceSubdir, list[i]) ||
                !formatText(destination, sizeof destination, "%s\\%s", installDir, list[i])) {
                warnNotUpdated(ownerWindow, list[i]);
                return;
            }
            if (!isFile(source)) {
                notShipped.push_back(destination);
                continue;
            }
            size_t known = shipped.entries().size();
            if (!shipped.add(list[i], destination)) {
                warnNotUpdated(ownerWindow, list[i]);
                return;
            }
            if (shipped.entries().size() > known) sources.push_back(list[i]);
        }
    }

    if (shipped.entries().empty()) {
        for (const std::string& destination : notShipped) SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
        char text[1024];
        formatText(text, sizeof text,
                   "アップデートするファイルが見つかりませんでした。\n%s\\%s フォルダを確認してください。",
                   sourceDir, sourceSubdir);
        warn(ownerWindow, text);
        return;
    }

    // A destination held open is found before anything is copied, and again after the
    // copies, right before the commit.
    if (const Replacement* stuck = firstNotReplaceable(shipped)) {
        warnNotUpdated(ownerWindow, stuck->name);
        return;
    }

    std::vector<std::string> madeFolders;
    const Replacement* stuck = nullptr;
    std::vector<Replacement>& entries = shipped.entries();
    for (size_t i = 0; i < entries.size() && !stuck; ++i) {
        char source[1024];
        formatText(source, sizeof source, "%s\\%s\\%s", sourceDir, sourceSubdir, sources[i]);
        if (hasSubfolder(entries[i].name)) createSubfolders(installDir, entries[i].name, madeFolders);
        CopyResult result = stageFile(entries[i].destination, source);
        if (result == CopyResult::NoSource) {
            // Gone or unreadable since it was seen: not shipped after all.
            notShipped.push_back(entries[i].destination);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
            continue;
        }
        if (result != CopyResult::Copied) stuck = &entries[i];
    }
    if (!stuck) stuck = firstNotReplaceable(shipped);
    if (!stuck && !shipped.commit(&stuck)) shipped.putBack();
    if (stuck) {
        const char* name = stuck->name;
        shipped.removeStaged();
        removeFolders(madeFolders);
        warnNotUpdated(ownerWindow, name);
        return;
    }
    shipped.removeMovedAside();

    for (const std::string& destination : notShipped) SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    MessageBoxA(ownerWindow, "アップデートが完了しました。", "終了", MB_OK | MB_ICONWARNING);
}

void SetupEngine::recoverInterruptedUpdate() {
    if (!installDir[0]) return;
    ReplacementSet listed;
    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char destination[1024];
            if (formatText(destination, sizeof destination, "%s\\%s", installDir, list[i])) {
                listed.add(list[i], destination);
            }
        }
    }
    if (listed.anyMovedAside()) {
        // The commit began, so every staged file is complete: finish it. Should that
        // fail now, the old files go back instead.
        const Replacement* failed = nullptr;
        if (listed.commit(&failed)) {
            listed.removeMovedAside();
        } else {
            listed.putBack();
        }
    }
    // Staged files of a commit that never began.
    listed.removeStaged();
}
