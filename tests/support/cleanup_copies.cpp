/*
 * Finds what an uninstall leaves in the temporary folder and in the registry's list of renames for
 * the next restart, and puts both back. RestartLeftovers notes the two when constructed, and its
 * destructor looks again, deletes what is new and writes the old list back, so it has to be
 * constructed before the uninstall runs. The list is passed around as a flat vector with paths at
 * even indexes and new names at odd ones, a pairing that its reader, its writer and the search all
 * rely on.
 */
#include "support/cleanup_copies.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include "engine/unique_handle.h"

namespace testing_support {

// GetTempPathW ends the path with a backslash, so callers append names directly. A length above
// MAX_PATH would be the size needed and not a path, hence the empty result.
std::wstring temporaryFolder() {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    return length > 0 && length <= MAX_PATH ? std::wstring(temp) : L"";
}

std::string installedSetupFolder() {
    char common[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK) return "";
    return std::string(common) + "\\Zarvik\\Velmora";
}

std::string installedSetup() { return installedSetupFolder() + "\\VelmoraSetup.exe"; }

std::set<std::wstring> cleanupFolders() {
    std::set<std::wstring> folders;
    WIN32_FIND_DATAW found;
    UniqueFind search(FindFirstFileW((temporaryFolder() + L"VelmoraSetup.*").c_str(), &found));
    if (!search) return folders;
    do {
        // The pattern also matches plain files; only folders count, given by their full paths.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.insert(temporaryFolder() + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    return folders;
}

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

}  // namespace

// Reads the value in two steps, size first and then data. A missing value, or one of another type,
// gives an empty list.
std::vector<std::wstring> pendingRenames() {
    std::vector<std::wstring> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
    DWORD type = 0, size = 0;
    std::vector<wchar_t> data;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        data.resize(size / sizeof(wchar_t) + 1);
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size);
        // Cut to the length actually read, or the spare zero from the first resize would be taken
        // for one more empty entry.
        data.resize(size / sizeof(wchar_t));
    }
    RegCloseKey(key);
    // Entries by the value's length, since a removal's empty name is a string of its own.
    size_t start = 0;
    // One removal is stored as the path, its empty new name and the list's closing zero. That
    // splits into three entries, and dropping the odd last one leaves the pair.
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != L'\0') continue;
        entries.push_back(std::wstring(data.data() + start, i - start));
        start = i + 1;
    }
    while (entries.size() % 2 != 0) entries.pop_back();  // the list's own ending
    return entries;
}

void restorePendingRenames(const std::vector<std::wstring>& entries) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    // No entries means no value at all, which is also how pendingRenames reads its absence.
    if (entries.empty()) {
        RegDeleteValueW(key, L"PendingFileRenameOperations");
    } else {
        std::wstring data;
        for (const std::wstring& entry : entries) data += entry + L'\0';
        data += L'\0';
        // The size comes from the string's length, since the zeros inside the data would end any
        // count by terminator.
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

bool removalPending(const std::vector<std::wstring>& entries, const std::wstring& path) {
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (_wcsicmp(entries[i].c_str(), (L"\\??\\" + path).c_str()) == 0 && entries[i + 1].empty()) return true;
    }
    return false;
}

RestartLeftovers::RestartLeftovers() : folders_(cleanupFolders()), pending_(pendingRenames()) {}

RestartLeftovers::~RestartLeftovers() {
    for (const std::wstring& folder : madeSince()) {
        // The copy goes first: RemoveDirectoryW takes only an empty folder.
        DeleteFileW((folder + L"\\VelmoraSetup.exe").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    // A copy moved to wait for the restart goes now: no restart comes in the tests' prefix.
    const std::vector<std::wstring> now = pendingRenames();
    // New pairs are appended after the old ones, so the walk starts at the old length: with 2
    // entries before and 4 now, only the pair at 2 and 3 is handled.
    for (size_t i = pending_.size(); i + 1 < now.size(); i += 2) {
        if (now[i + 1].empty() && now[i].compare(0, 4, L"\\??\\") == 0) DeleteFileW(now[i].substr(4).c_str());
    }
    // Last, because the new entries are needed above to find the files to delete.
    restorePendingRenames(pending_);
}

std::vector<std::wstring> RestartLeftovers::madeSince() const {
    std::vector<std::wstring> made;
    for (const std::wstring& folder : cleanupFolders()) {
        if (!folders_.count(folder)) made.push_back(folder);
    }
    return made;
}

// The caller owns the handle returned and has to close it. Null also comes back when the process
// is found but cannot be opened.
HANDLE childOf(DWORD parent) {
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return nullptr;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"VelmoraSetup.exe") == 0) {
            return OpenProcess(SYNCHRONIZE | PROCESS_SUSPEND_RESUME | PROCESS_QUERY_INFORMATION, FALSE,
                               entry.th32ProcessID);
        }
    }
    return nullptr;
}

}  // namespace testing_support
