/*
 * Sets up a game folder from known old and new bytes and afterwards tells from each file's content
 * which version it holds. GameImage::add records both versions with their hashes, installOld and
 * shipNew write them out, and after a run check hashes the disk and judge turns the counts into
 * figures. These work on the names added so far, so add comes first. Paths are code page 932 text
 * and pass through longForm on their way to the file calls.
 */
#include "faults/game_image.h"

#include <windows.h>

#include <cstdio>

#include "engine/unique_handle.h"
#include "support/test_support.h"

namespace faults {

namespace {

std::wstring longForm(const std::string& path) {
    int length = MultiByteToWideChar(932, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(932, 0, path.c_str(), -1, &wide[0], length);
    wide.resize(wide.size() - 1);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return L"\\\\?\\" + wide;
}

std::string narrow(const std::wstring& wide) {
    int length = WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(932, 0, wide.c_str(), -1, &text[0], length, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

// Goes depth first; folder is already in long form, and prefix is empty or ends in a backslash. A
// folder that cannot be searched adds nothing.
void walk(const std::wstring& folder, const std::wstring& prefix, std::vector<std::string>& out) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search) return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            walk(folder + L"\\" + name, prefix + name + L"\\", out);
        } else {
            out.push_back(narrow(prefix + name));
        }
    } while (FindNextFileW(search.get(), &entry));
}

// Starting at 3 skips the root of a drive path: c:\a\b\f.txt makes c:\a, then c:\a\b, and leaves
// the last part to the caller. Results are ignored because the call also fails for a folder
// already there.
void makeParents(const std::string& path) {
    for (size_t at = path.find_first_of("\\/", 3); at != std::string::npos; at = path.find_first_of("\\/", at + 1)) {
        CreateDirectoryW(longForm(path.substr(0, at)).c_str(), nullptr);
    }
}

}  // namespace

// Must stay in step with the loop in fileHash, or no file on disk would match its recorded
// version.
uint64_t contentHash(const std::string& bytes) {
    // FNV-1a, 64 bits.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool fileHash(const std::string& path, uint64_t& hash) {
    UniqueHandle file(CreateFileW(longForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    hash = 1469598103934665603ull;
    static unsigned char chunk[1 << 16];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return false;
        // A successful read of no bytes is the end of the file; an empty file thus keeps the
        // starting value, just as contentHash gives for an empty string.
        if (got == 0) return true;
        for (DWORD i = 0; i < got; ++i) {
            hash ^= chunk[i];
            hash *= 1099511628211ull;
        }
    }
}

GameImage::GameImage(std::string folder, std::string shipFolder)
    : folder_(std::move(folder)), shipFolder_(std::move(shipFolder)) {}

// Adding a name again replaces its bytes but keeps its one place in names_, so it is not counted
// twice. The two versions must differ, since check would take equal ones for old.
void GameImage::add(const std::string& name, const std::string& oldBytes, const std::string& newBytes) {
    if (!entries_.count(name)) names_.push_back(name);
    entries_[name] = {contentHash(oldBytes), contentHash(newBytes), oldBytes, newBytes, !shipFolder_.empty()};
}

std::string GameImage::path(const std::string& name) const { return folder_ + "\\" + name; }

bool GameImage::installOld() const {
    bool ok = true;
    for (const std::string& name : names_) {
        makeParents(path(name));
        // The write stands before ok so that one failure does not stop the remaining files.
        ok = writeFileLong(path(name), entries_.at(name).oldBytes) && ok;
    }
    return ok;
}

bool GameImage::shipNew() const {
    bool ok = true;
    for (const std::string& name : names_) {
        std::string shipped = shipFolder_ + "\\" + name;
        makeParents(shipped);
        ok = writeFileLong(shipped, entries_.at(name).newBytes) && ok;
    }
    return ok;
}

// Each name lands in exactly one of olds, news, missing and damaged, so they add up to files. A
// file that exists but cannot be read counts as missing.
ImageCheck GameImage::check() const {
    ImageCheck result;
    for (const std::string& name : names_) {
        const Entry& entry = entries_.at(name);
        ++result.files;
        uint64_t hash = 0;
        if (!fileHash(path(name), hash)) {
            ++result.missing;
            result.notes.push_back(name + ": missing");
        } else if (hash == entry.oldHash) {
            ++result.olds;
        } else if (hash == entry.newHash) {
            ++result.news;
        } else {
            ++result.damaged;
            result.notes.push_back(name + ": neither old nor new");
        }
    }
    return result;
}

// With ten files and New reported, seven new and three old add 3 to mixed, while ten old add 1 to
// wrongReports and nothing to mixed.
void GameImage::judge(Version reported, Figures& figures, const std::string& when) const {
    ImageCheck found = check();
    figures.files += found.files;
    figures.mixed += found.damaged + found.missing;
    Version other = reported == Version::Old ? Version::New : Version::Old;
    int wrongVersion = reported == Version::Old ? found.news : found.olds;
    // With no names added the image is uniform in both versions, so the last condition keeps an
    // empty list from being a wrong report.
    if (found.damaged + found.missing == 0 && found.uniform(other) && wrongVersion > 0) {
        ++figures.wrongReports;
        std::printf("  %s: reported %s, but the game is wholly %s\n", when.c_str(),
                    reported == Version::Old ? "old" : "new", reported == Version::Old ? "new" : "old");
    } else {
        figures.mixed += wrongVersion;
    }
    if (!found.uniform(reported)) {
        std::printf("  %s: %d old, %d new, %d missing, %d damaged of %d (reported %s)\n", when.c_str(), found.olds,
                    found.news, found.missing, found.damaged, found.files, reported == Version::Old ? "old" : "new");
        for (const std::string& note : found.notes) std::printf("    %s\n", note.c_str());
    }
}

std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : allFiles(folder)) {
        if (name.find(".~new") != std::string::npos || name.find(".~old") != std::string::npos) found.push_back(name);
    }
    return found;
}

std::vector<std::string> allFiles(const std::string& folder) {
    std::vector<std::string> out;
    walk(longForm(folder), L"", out);
    return out;
}

bool makeFolderLong(const std::string& path) {
    makeParents(path);
    CreateDirectoryW(longForm(path).c_str(), nullptr);
    // Success is read from the attributes, not from the call above, so a folder that was already
    // there gives true and a file of that name gives false.
    DWORD attributes = GetFileAttributesW(longForm(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool writeFileLong(const std::string& path, const std::string& bytes) {
    std::wstring wide = longForm(path);
    // CREATE_ALWAYS is refused on an existing read-only, hidden or system file, so the attributes
    // are reset first.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void removeTreeLong(const std::string& path) {
    std::wstring wide = longForm(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide.c_str());
        return;
    }
    // Names are gathered first and the search closed before anything is removed, since an open
    // search handle can keep the folder from going.
    std::vector<std::string> children;
    WIN32_FIND_DATAW entry;
    {
        UniqueFind search(FindFirstFileW((wide + L"\\*").c_str(), &entry));
        if (search) {
            do {
                std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") children.push_back(narrow(name));
            } while (FindNextFileW(search.get(), &entry));
        }
    }
    for (const std::string& child : children) removeTreeLong(path + "\\" + child);
    RemoveDirectoryW(wide.c_str());
}

bool existsLong(const std::string& path) { return GetFileAttributesW(longForm(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace faults
