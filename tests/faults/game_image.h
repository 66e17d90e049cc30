#pragma once
// A game folder whose listed files are each known by the content hash of their old and
// their new version. After a run, every file is classified by its bytes alone: a file
// of the right size but the wrong bytes is as damaged as a truncated one.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_tally.h"

namespace faults {

uint64_t contentHash(const std::string& bytes);
// The hash of a file's content, read with the wide "\\?\" form so that long paths work;
// false when the file cannot be read.
bool fileHash(const std::string& path, uint64_t& hash);

enum class Version { Old, New };

struct ImageCheck {
    int files = 0;       // listed files looked at
    int olds = 0;
    int news = 0;
    int missing = 0;
    int damaged = 0;     // neither version's bytes
    std::vector<std::string> notes;  // "name: what it is"
    bool uniform(Version v) const { return damaged == 0 && missing == 0 && (v == Version::Old ? news : olds) == 0; }
};

class GameImage {
public:
    // folder: the install folder; shipFolder: where the update takes the new versions
    // from (empty: none are written).
    GameImage(std::string folder, std::string shipFolder);
    // Old bytes installed under the name, new bytes shipped (when newBytes is set).
    void add(const std::string& name, const std::string& oldBytes, const std::string& newBytes);
    // Writes every old version into the install folder (subfolders made).
    bool installOld() const;
    bool shipNew() const;
    const std::vector<std::string>& names() const { return names_; }
    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const;

    ImageCheck check() const;
    // Adds the figures of one run that reported the given version: every file must be of
    // that version. A mix of both counts each file of the wrong version; a whole game of
    // the other version is a wrong report instead.
    void judge(Version reported, Figures& figures, const std::string& when) const;

private:
    struct Entry {
        uint64_t oldHash, newHash;
        std::string oldBytes, newBytes;
        bool shipped;
    };
    std::string folder_;
    std::string shipFolder_;
    std::vector<std::string> names_;
    std::map<std::string, Entry> entries_;
};

// Files that the copier and the update leave beside their destinations (".~new",
// ".~old") anywhere under folder, as paths relative to it.
std::vector<std::string> leftovers(const std::string& folder);
// Every file under folder, relative to it.
std::vector<std::string> allFiles(const std::string& folder);

// Wide "\\?\" helpers for folders and files beyond the ANSI path limit.
bool makeFolderLong(const std::string& path);
bool writeFileLong(const std::string& path, const std::string& bytes);
void removeTreeLong(const std::string& path);
bool existsLong(const std::string& path);

}  // namespace faults
