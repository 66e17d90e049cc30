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

#include "engine/folders.h"
#include "engine/replacement_set.h"
#include "engine/setup_engine.h"
#include "engine/text_format.h"

namespace {

void removeFolders(std::vector<std::string>& made) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryA(folder->c_str());
    made.clear();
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

void warn(SetupEngine& engine, const char* text) { engine.tell(text, "確認", MB_OK | MB_ICONWARNING); }

void warnNotUpdated(SetupEngine& engine, const char* name) {
    char text[256];
    formatText(text, sizeof text,
               "%s を更新できませんでした。\nゲームを終了してから、もう一度アップデートを行ってください。", name);
    warn(engine, text);
}

void warnNothingShipped(SetupEngine& engine, const char* updaterFolder, const char* subfolder) {
    char text[1024];
    formatText(text, sizeof text,
               "アップデートするファイルが見つかりませんでした。\n%s\\%s フォルダを確認してください。",
               updaterFolder, subfolder);
    warn(engine, text);
}

// Listed files that the update folder does not ship keep the attribute reset that the
// update has always given them.
void resetAttributes(const std::vector<std::string>& destinations) {
    for (const std::string& destination : destinations) {
        SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

struct UpdatePlan {
    ReplacementSet shipped;
    std::vector<std::string> sources;     // the new file of each shipped entry, in order
    std::vector<std::string> notShipped;  // destinations of listed files the folder lacks
};

// Which listed files the update folder ships, each destination once. Null, or the entry
// whose paths cannot be composed.
const char* planUpdate(const SetupEngine& engine, bool haveFolder, UpdatePlan& plan) {
    for (NameList list : {engine.mainFiles, engine.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char source[1024];
            char destination[1024];
            if (!haveFolder ||
                !formatText(source, sizeof source, "%s\\%s\\%s", engine.sourceDir, engine.sourceSubdir, list[i]) ||
                !formatText(destination, sizeof destination, "%s\\%s", engine.installDir, list[i])) {
                return list[i];
            }
            if (!isFile(source)) {
                plan.notShipped.push_back(destination);
                continue;
            }
            size_t known = plan.shipped.entries().size();
            if (!plan.shipped.add(list[i], destination)) return list[i];
            if (plan.shipped.entries().size() > known) plan.sources.push_back(source);
        }
    }
    return nullptr;
}

// Stages every shipped file beside its destination. Null, or the entry that could not
// be staged.
const Replacement* stageAll(SetupEngine& engine, UpdatePlan& plan, std::vector<std::string>& madeFolders) {
    std::vector<Replacement>& entries = plan.shipped.entries();
    for (size_t i = 0; i < entries.size();) {
        if (hasSubfolder(entries[i].name)) createSubfolders(engine.installDir, entries[i].name, &madeFolders);
        CopyResult result = engine.stageFile(entries[i].destination, plan.sources[i].c_str());
        if (result == CopyResult::NoSource) {
            // Gone or unreadable since it was seen: not shipped after all.
            plan.notShipped.push_back(entries[i].destination);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            plan.sources.erase(plan.sources.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (result != CopyResult::Copied) return &entries[i];
        ++i;
    }
    return nullptr;
}

}  // namespace

Outcome SetupEngine::update() {
    bool haveFolder = moduleFolder(sourceDir, sizeof sourceDir);
    recoverInterruptedUpdate();

    UpdatePlan plan;
    if (const char* unplanned = planUpdate(*this, haveFolder, plan)) {
        warnNotUpdated(*this, unplanned);
        return endWith(Outcome::Failed, unplanned);
    }
    if (plan.shipped.entries().empty()) {
        resetAttributes(plan.notShipped);
        warnNothingShipped(*this, sourceDir, sourceSubdir);
        return endWith(Outcome::NothingShipped);
    }
    // A file held open is found before anything is copied, and again after the copies,
    // right before the commit.
    if (const Replacement* held = firstNotReplaceable(plan.shipped)) {
        warnNotUpdated(*this, held->name);
        return endWith(Outcome::FileHeld, held->name);
    }

    std::vector<std::string> madeFolders;
    const Replacement* stuck = stageAll(*this, plan, madeFolders);
    // Every staged file is written out before the commit, all in one pass after the
    // copies rather than each right after its own: no copy waits for the disk.
    if (!stuck) plan.shipped.flushStaged(&stuck);
    if (!stuck) stuck = firstNotReplaceable(plan.shipped);
    if (!stuck && !plan.shipped.commit(&stuck)) plan.shipped.putBack();
    if (stuck) {
        plan.shipped.removeStaged();
        removeFolders(madeFolders);
        warnNotUpdated(*this, stuck->name);
        return endWith(Outcome::FileHeld, stuck->name);
    }
    plan.shipped.removeMovedAside();
    resetAttributes(plan.notShipped);
    tell("アップデートが完了しました。", "終了", MB_OK | MB_ICONWARNING);
    return endWith(Outcome::Done);
}

void SetupEngine::recoverInterruptedUpdate() {
    // Only a whole path: a relative one would lead the renames into whatever folder the
    // program was started in.
    if (!isAbsoluteFolder(installDir)) return;
    ReplacementSet listed;
    for (NameList list : {mainFiles, updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            char destination[1024];
            if (formatText(destination, sizeof destination, "%s\\%s", installDir, list[i])) {
                listed.add(list[i], destination);
            }
        }
    }
    // The usual case, a clean installation, costs a listing of each folder.
    if (!listed.mayHoldLeftovers()) return;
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
