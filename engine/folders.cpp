#include "engine/folders.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "engine/checked_folder.h"
#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

namespace {
constexpr size_t kBaseCapacity = 260;  // a folder path: 259 bytes and a terminator
}

BOOL(WINAPI* makeFolderCall)(LPCWSTR, LPSECURITY_ATTRIBUTES) = CreateDirectoryW;

namespace {

// The "\\?\" form of a folder, without the separator a walk down leaves after it (the
// form takes the name as it is given); a drive root keeps its own.
bool folderLongForm(const char* path, wchar_t* out) {
    char folder[1024];
    if (!copyText(folder, sizeof folder, path)) return false;
    const size_t length = std::strlen(folder);
    if (length > 3 && endsWithBackslash(folder)) folder[length - 1] = '\0';
    return longPathOf(folder, L"", out, kLongPathCapacity);
}

}  // namespace

bool makeFolder(const char* path) {
    wchar_t longForm[kLongPathCapacity];
    if (!folderLongForm(path, longForm)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return makeFolderCall(longForm, nullptr) != FALSE;
}

bool removeFolder(const char* path) {
    // The folder above is opened as itself, checked from its whole path and held, and the
    // folder is opened relative to it and removed through its own handle: a folder on the
    // way swapped for a link leads the removal into no other folder.
    wchar_t longForm[kLongPathCapacity];
    if (!folderLongForm(path, longForm)) return false;
    const wchar_t* name = std::wcsrchr(longForm, L'\\');
    if (!name || !name[1]) return false;
    std::wstring above(longForm, static_cast<size_t>(name - longForm));
    if (!above.empty() && above.back() == L':') above += L'\\';  // a drive's root: "\\?\C:\"
    UniqueHandle parent(openCheckedFolder(above.c_str()));
    if (!parent) return false;
    UniqueHandle folder(openInFolder(parent.get(), name + 1, DELETE, true));
    if (!folder || !deleteAtClose(folder.get())) return false;
    folder.reset();
    return goneFromFolder(parent.get(), name + 1);
}

bool folderExists(const char* path) {
    wchar_t longForm[kLongPathCapacity];
    if (!folderLongForm(path, longForm)) return false;
    const DWORD attributes = GetFileAttributesW(longForm);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool hasSubfolder(const char* name) {
    for (const char* p = name; *p; p = nextChar(p)) {
        if (*p == '/' || *p == '\\') return true;
    }
    return false;
}

void createSubfolders(const char* base, const char* name, std::vector<std::string>* made) {
    char folder[1024];
    for (const char* p = name; *p; p = nextChar(p)) {
        if (*p != '/' && *p != '\\') continue;
        int length = static_cast<int>(p - name);
        if (!formatText(folder, sizeof folder, "%s\\%.*s", base, length, name)) continue;
        if (makeFolder(folder) && made) made->push_back(folder);
    }
}


bool isAbsoluteFolder(const char* path) {
    // The tests stop at the first mismatch, so a short path is not read past its end; "C:game"
    // fails at path[2].
    bool drivePath = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
    bool sharePath = path[0] == '\\' && path[1] == '\\';
    if (!drivePath && !sharePath) return false;
    DWORD attributes = fileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder too.
bool identityOf(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    WidePath wide(path);
    if (!wide) return false;
    // No access asked: a file another program holds open, or a running program, still
    // tells who it is.
    UniqueHandle handle(CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle && GetFileInformationByHandle(handle.get(), &info);
}

}  // namespace

bool sameFileOrFolder(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    // A file index is unique only within its volume, so the serial number must match as well.
    return identityOf(a, first) && identityOf(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

void chooseDefaultBase(const char* systemFolder, char* out, size_t capacity) {
    static const char kLiteral[] = "c:\\Program Files";
    char folder[kBaseCapacity];
    // Only a folder on a drive ("X:\…") is taken.
    const bool known = systemFolder && copyText(folder, sizeof folder, systemFolder) &&
                       ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')) &&
                       folder[1] == ':' && folder[2] == '\\' && folder[3] != '\0';
    if (known && endsWithBackslash(folder) && std::strlen(folder) > 3) folder[std::strlen(folder) - 1] = '\0';
    if (!known || sameTextIgnoringCase(folder, kLiteral) || !copyText(out, capacity, folder)) {
        copyText(out, capacity, kLiteral);
    }
}

void machineProgramFiles(char* out, size_t capacity) {
    if (capacity) out[0] = '\0';
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS) {
        return;
    }
    UniqueKey key(opened);
    wchar_t value[kBaseCapacity] = {};
    DWORD type = 0;
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), L"ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return;
    }
    if (!fromWide(out, capacity, value) && capacity) out[0] = '\0';
}
