#include "engine/checked_folder.h"

#include <winternl.h>

#include <cwchar>
#include <string>

#include "engine/long_path.h"

void (*afterFolderChecked)(const wchar_t* path) = nullptr;

namespace {

// The name the system keeps for an open object, in the "\\?\C:\…" form. GetFinalPathNameByHandleW
// first; under Wine it answers nothing past MAX_PATH, where the object's own name
// ("\??\C:\…") is asked for.
bool finalNameOf(HANDLE file, std::wstring* name) {
    wchar_t final[kLongPathCapacity];
    DWORD length = GetFinalPathNameByHandleW(file, final, kLongPathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < kLongPathCapacity) {
        name->assign(final, length);
        return true;
    }
    alignas(UNICODE_STRING) unsigned char block[sizeof(UNICODE_STRING) + 4 * kLongPathCapacity * sizeof(wchar_t)];
    ULONG returned = 0;
    if (!NT_SUCCESS(NtQueryObject(file, ObjectNameInformation, block, sizeof block, &returned))) return false;
    const UNICODE_STRING* found = reinterpret_cast<const UNICODE_STRING*>(block);
    if (!found->Buffer || found->Length == 0) return false;
    name->assign(found->Buffer, found->Length / sizeof(wchar_t));
    if (startsWith(name->c_str(), L"\\??\\")) name->replace(0, 4, L"\\\\?\\");
    return startsWith(name->c_str(), L"\\\\?\\");
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Each name of a checked folder's objects: the folder's own name and one more.
bool standsInFolder(HANDLE parent, HANDLE child, const wchar_t* name) {
    std::wstring parentName, childName;
    return finalNameOf(parent, &parentName) && finalNameOf(child, &childName) &&
           sameName(parentName + L"\\" + name, childName);
}

// The one call that opens or makes an object by a single name relative to a folder's
// handle; the handle, or empty with the status.
UniqueHandle openRelative(HANDLE parent, const wchar_t* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                          ULONG options, NTSTATUS* status) {
    UNICODE_STRING objectName;
    objectName.Buffer = const_cast<wchar_t*>(name);
    objectName.Length = static_cast<USHORT>(std::wcslen(name) * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE opened = nullptr;
    *status = NtCreateFile(&opened, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                           FILE_ATTRIBUTE_NORMAL, share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr,
                           0);
    return UniqueHandle(NT_SUCCESS(*status) ? opened : nullptr);
}

}  // namespace

bool leadsWhereItsPathSays(HANDLE file, const wchar_t* path) {
    wchar_t full[kLongPathCapacity];
    DWORD length = GetFullPathNameW(path, kLongPathCapacity, full, nullptr);
    if (length == 0 || length >= kLongPathCapacity) return false;
    std::wstring found;
    if (!finalNameOf(file, &found)) return false;
    // A name the system shortened holds a '~'; a path without one is already spelt out
    // (its case aside, which the comparison ignores). Spelling it out reads the entries of
    // every folder on the way, twice, and the update's commit checks a folder for every
    // rename and delete. A short name set by hand without a '~' is not spelt out here,
    // and its folder is refused, never taken for another.
    if (!std::wcschr(full, L'~')) {
        wchar_t longForm[kLongPathCapacity];
        return toLongForm(full, longForm, kLongPathCapacity) && sameName(longForm, found);
    }
    // Short (8.3) names in the path are spelt out as the system's own name spells them;
    // GetLongPathNameW reads each folder's entries and follows no link. Wine spells out
    // only a plain path, Windows a "\\?\" one past MAX_PATH too: the plain one first.
    std::wstring plain(full);
    if (startsWith(full, L"\\\\?\\UNC\\")) {
        plain = L"\\\\" + plain.substr(8);
    } else if (startsWith(full, L"\\\\?\\")) {
        plain = plain.substr(4);
    }
    wchar_t spelt[kLongPathCapacity];
    length = GetLongPathNameW(plain.c_str(), spelt, kLongPathCapacity);
    wchar_t longForm[kLongPathCapacity];
    if (!toLongForm(length > 0 && length < kLongPathCapacity ? spelt : full, longForm, kLongPathCapacity)) return false;
    length = GetLongPathNameW(longForm, spelt, kLongPathCapacity);
    std::wstring expected = length > 0 && length < kLongPathCapacity ? spelt : longForm;
    return sameName(expected, found);
}

UniqueHandle openCheckedFolder(const wchar_t* path) {
    UniqueHandle folder(openCheckedFolderUnseen(path));
    if (folder && afterFolderChecked) afterFolderChecked(path);
    return folder;
}

UniqueHandle openCheckedFolderUnseen(const wchar_t* path) {
    UniqueHandle folder(CreateFileW(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO info;
    if (folder && (!GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &info, sizeof info) ||
                   !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                   (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !leadsWhereItsPathSays(folder.get(), path))) {
        folder.reset();
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    }
    return folder;
}

UniqueHandle openInFolder(HANDLE parent, const wchar_t* name, ACCESS_MASK access, bool folder) {
    const ULONG options = FILE_OPEN_REPARSE_POINT | (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    const ULONG share = folder        ? FILE_SHARE_READ | FILE_SHARE_WRITE
                        : access == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                      : 0;
    NTSTATUS status = 0;
    UniqueHandle child(openRelative(parent, name, access, share, FILE_OPEN, options, &status));
    if (!child) {
        SetLastError(RtlNtStatusToDosError(status));
        return child;
    }
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(child.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !standsInFolder(parent, child.get(), name)) {
        child.reset();
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    }
    return child;
}

UniqueHandle createInFolder(HANDLE parent, const wchar_t* name, ACCESS_MASK access) {
    NTSTATUS status = 0;
    UniqueHandle file(openRelative(parent, name, access | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &status));
    if (!file) {
        SetLastError(RtlNtStatusToDosError(status));
        return file;
    }
    // Wine may make it through a folder's name rather than its handle: a folder swapped
    // for a link since its check then shows in the new file's name.
    if (!standsInFolder(parent, file.get(), name)) {
        deleteAtClose(file.get());
        file.reset();
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    }
    return file;
}

bool deleteAtClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool deleteNameAtClose(HANDLE file) {
    // Windows 10 1809 and later delete a read-only name outright; older systems, and Wine
    // (8 refuses the class as an invalid parameter), need the attribute off first.
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr DWORD kDeleteIgnoringReadOnly = 0x1 | 0x10;
    DWORD flags = kDeleteIgnoringReadOnly;
    if (SetFileInformationByHandle(file, kDispositionInfoEx, &flags, sizeof flags)) return true;
    FILE_BASIC_INFO kept = {};
    FILE_STANDARD_INFO links = {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &kept, sizeof kept) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &links, sizeof links)) {
        return false;
    }
    if (!(kept.FileAttributes & FILE_ATTRIBUTE_READONLY)) return deleteAtClose(file);
    // Times of 0 leave each time as it is.
    FILE_BASIC_INFO attributesOnly = {};
    attributesOnly.FileAttributes = kept.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (attributesOnly.FileAttributes == 0) attributesOnly.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &attributesOnly, sizeof attributesOnly)) return false;
    const bool marked = deleteAtClose(file);
    const DWORD reason = GetLastError();
    // The attributes are the file's, not the name's: the names that stay keep them.
    if (links.NumberOfLinks > 1 || !marked) {
        attributesOnly.FileAttributes = kept.FileAttributes;
        SetFileInformationByHandle(file, FileBasicInfo, &attributesOnly, sizeof attributesOnly);
    }
    SetLastError(reason);
    return marked;
}

bool goneFromFolder(HANDLE parent, const wchar_t* name) {
    NTSTATUS status = 0;
    UniqueHandle found(openRelative(parent, name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                    FILE_OPEN_REPARSE_POINT, &status));
    return !found && (status == static_cast<NTSTATUS>(0xC0000034L) || status == static_cast<NTSTATUS>(0xC000003AL));
}

bool renameInFolder(HANDLE file, HANDLE parent, const wchar_t* name, bool replace) {
    // FILE_RENAME_INFORMATION with the folder's handle and the single name, in one aligned
    // block. The system's own call: Wine's kernel32 would make the name a path from the
    // current folder.
    struct RenameInformation {
        BOOLEAN ReplaceIfExists;
        HANDLE RootDirectory;
        ULONG FileNameLength;
        WCHAR FileName[1];
    };
    const size_t length = std::wcslen(name);
    if (length == 0 || length >= kLongPathCapacity || std::wcspbrk(name, L"\\/")) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    alignas(RenameInformation) unsigned char
        block[sizeof(RenameInformation) + kLongPathCapacity * sizeof(wchar_t)] = {};
    RenameInformation* info = reinterpret_cast<RenameInformation*>(block);
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = parent;
    info->FileNameLength = static_cast<ULONG>(length * sizeof(wchar_t));
    std::wmemcpy(info->FileName, name, length);
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = NtSetInformationFile(file, &io, info, sizeof block, FileRenameInformation);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}
