// Copies one file in 65536-byte chunks, whole or not at all: the new bytes go into a
// temporary file beside the destination, which replaces the destination only when it
// is complete and carries its times. A failed or cancelled copy never leaves a
// truncated game file.
#include "engine/file_copier.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "engine/checked_folder.h"
#include "engine/code_page.h"
#include "engine/file_predicates.h"
#include "engine/text_format.h"

const wchar_t* const kStagedSuffix = L".~new";
const wchar_t* const kAsideSuffix = L".~old";

FileInformationCall setFileInformation = SetFileInformationByHandle;
FlushCall flushFileBuffers = FlushFileBuffers;
ChunkHook afterChunk = nullptr;

namespace {

// Keeps an engine stream field filled for as long as the stream is open.
class StreamField {
public:
    StreamField(FILE*& field, FILE* stream) : field_(field) { field_ = stream; }
    StreamField(const StreamField&) = delete;
    StreamField& operator=(const StreamField&) = delete;
    ~StreamField() { close(); }
    explicit operator bool() const { return field_ != nullptr; }
    FILE* get() const { return field_; }
    HANDLE handle() const { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(field_))); }
    // False when buffered data could not be written out.
    bool close() {
        if (!field_) return true;
        bool flushed = std::fclose(field_) == 0;
        field_ = nullptr;
        return flushed;
    }

private:
    FILE*& field_;
};

// The new file as a write stream over its handle, which may also rename it in place.
FILE* streamOver(UniqueHandle file) {
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) return nullptr;
    file.release();
    FILE* stream = _fdopen(descriptor, "wb");
    if (!stream) _close(descriptor);
    return stream;
}

// The folder a new file is made in and its destination's own name there. The folder is
// held from before the file is made until it is in place: its handle, not its name, is
// what the file is made, renamed and looked at through.
struct NewFileFolder {
    UniqueHandle folder;
    std::wstring name;
    std::wstring temporary() const { return name + kStagedSuffix; }
};

// In both makers below, a temporary left by an interrupted run is deleted, never opened:
// its name may be a hard or symbolic link planted to another file, which an open for
// writing would cut down, while a delete removes only the link. The new one is made
// where nothing stands.
//
// A staged file beside a destination below the install folder, made through handles:
// each folder from the install folder down is opened relative to the one above and
// checked, and the file is made relative to the last, so a folder swapped for a link
// on the way cannot lead the new file outside the game.
FILE* createStaged(const char* installFolder, const char* destination, const wchar_t* temporary, NewFileFolder& at) {
    const size_t top = std::strlen(installFolder);
    wchar_t relative[kLongPathCapacity];
    wchar_t longTop[kLongPathCapacity];
    if (std::strncmp(destination, installFolder, top) != 0 || destination[top] != '\\' ||
        !toWide(relative, kLongPathCapacity, destination + top + 1) ||
        !longPathOf(installFolder, L"", longTop, kLongPathCapacity)) {
        return nullptr;
    }
    removeFile(temporary);
    UniqueHandle folder(CreateFileW(longTop, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return nullptr;
    wchar_t* part = relative;
    for (wchar_t* separator; (separator = std::wcspbrk(part, L"\\/")) != nullptr; part = separator + 1) {
        *separator = L'\0';
        UniqueHandle below(openInFolder(folder.get(), part, 0, true));
        if (!below) return nullptr;
        if (afterFolderChecked) afterFolderChecked(part);
        folder = std::move(below);
    }
    at.name = part;
    UniqueHandle file(createInFolder(folder.get(), at.temporary().c_str(), GENERIC_WRITE));
    if (!file) return nullptr;
    at.folder = std::move(folder);
    return streamOver(std::move(file));
}

// The temporary file beside any destination (the install's, the installed setup's), made
// in the destination's folder opened as itself and checked from its whole path, as the
// update's commit renames in it: a folder swapped for a link before or after that check
// leads neither the new file nor its rename into another folder.
FILE* createPlaced(const wchar_t* longDestination, const wchar_t* temporary, NewFileFolder& at) {
    const wchar_t* name = std::wcsrchr(longDestination, L'\\');
    if (!name || !name[1]) return nullptr;
    removeFile(temporary);
    const std::wstring folderPath(longDestination, static_cast<size_t>(name - longDestination));
    UniqueHandle folder(openCheckedFolder(folderPath.c_str()));
    if (!folder) return nullptr;
    at.name = name + 1;
    UniqueHandle file(createInFolder(folder.get(), at.temporary().c_str(), GENERIC_WRITE));
    if (!file) return nullptr;
    at.folder = std::move(folder);
    return streamOver(std::move(file));
}

struct SourceInfo {
    LONGLONG size = 0;
    bool haveTimes = false;
    FILETIME created, accessed, written;
};

LARGE_INTEGER asLarge(const FILETIME& time) {
    LARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = static_cast<LONG>(time.dwHighDateTime);
    return value;
}

// The new file is a plain file whatever it replaces, with its source's times.
bool setBasicInfo(HANDLE file, const SourceInfo& source) {
    FILE_BASIC_INFO info = {};
    if (source.haveTimes) {
        info.CreationTime = asLarge(source.created);
        info.LastAccessTime = asLarge(source.accessed);
        info.LastWriteTime = asLarge(source.written);
    }
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return setFileInformation(file, FileBasicInfo, &info, sizeof info) != 0;
}

// The attributes of the file at a name in the held folder, set through its own handle.
bool setAttributesInFolder(const NewFileFolder& at, DWORD attributes) {
    UniqueHandle file(openInFolder(at.folder.get(), at.name.c_str(), FILE_WRITE_ATTRIBUTES, false));
    FILE_BASIC_INFO info = {};  // times of 0 leave each time as it is
    info.FileAttributes = attributes;
    return file && SetFileInformationByHandle(file.get(), FileBasicInfo, &info, sizeof info) != 0;
}

// A read-only destination loses that attribute only when it is really replaced.
bool putInPlace(HANDLE file, const NewFileFolder& at) {
    if (renameInFolder(file, at.folder.get(), at.name.c_str(), true)) return true;
    DWORD attributes = 0;
    {
        UniqueHandle destination(openInFolder(at.folder.get(), at.name.c_str(), 0, false));
        FILE_BASIC_INFO basic;
        if (!destination || !GetFileInformationByHandleEx(destination.get(), FileBasicInfo, &basic, sizeof basic) ||
            !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
            return false;
        }
        attributes = basic.FileAttributes;
    }
    if (!setAttributesInFolder(at, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
    if (renameInFolder(file, at.folder.get(), at.name.c_str(), true)) return true;
    setAttributesInFolder(at, attributes);
    return false;
}

// The one rule of both copy paths: a complete new file goes on only with its times
// (and its attributes cleared); then it is put in place, or left staged beside it.
bool finishNewFile(HANDLE file, const SourceInfo& source, const NewFileFolder& at, bool place) {
    if (!setBasicInfo(file, source)) return false;
    return !place || putInPlace(file, at);
}

bool sizeMatches(const wchar_t* path, LONGLONG expected) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    return ((static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) == expected;
}

}  // namespace

bool renameOpenFile(HANDLE file, const wchar_t* longTarget, bool replace) {
    // FILE_RENAME_INFO with the target's name, in one aligned block.
    alignas(FILE_RENAME_INFO) unsigned char block[sizeof(FILE_RENAME_INFO) + kLongPathCapacity * sizeof(wchar_t)] = {};
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(block);
    if (!toRenameTarget(longTarget, info->FileName, kLongPathCapacity)) return false;
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(std::wcslen(info->FileName) * sizeof(wchar_t));
    return setFileInformation(file, FileRenameInfo, info, sizeof block) != 0;
}

namespace {

// The name the system keeps for an open file or folder, in its own form ("\Device\…" on
// Windows, "\??\C:\…" under Wine). Asked directly: GetFinalPathNameByHandleW answers
// nothing past MAX_PATH under Wine.
bool systemNameOf(HANDLE file, std::wstring* name) {
    alignas(UNICODE_STRING) unsigned char block[sizeof(UNICODE_STRING) + 4 * kLongPathCapacity * sizeof(wchar_t)];
    ULONG length = 0;
    if (!NT_SUCCESS(NtQueryObject(file, ObjectNameInformation, block, sizeof block, &length))) return false;
    const UNICODE_STRING* found = reinterpret_cast<const UNICODE_STRING*>(block);
    if (!found->Buffer || found->Length == 0) return false;
    name->assign(found->Buffer, found->Length / sizeof(wchar_t));
    return true;
}

// True when the open file is the one at its own name in its folder. Windows opens a link
// itself under FILE_FLAG_OPEN_REPARSE_POINT, and so finds it here; Wine follows a Unix
// symbolic link whatever the flags, and acts on what it points to (a delete or a cut
// reaches that file), which shows only in the name the system keeps for the handle.
bool standsAtItsName(HANDLE file, const wchar_t* longPath) {
    const wchar_t* name = std::wcsrchr(longPath, L'\\');
    if (!name) return false;
    std::wstring folder(longPath, static_cast<size_t>(name - longPath));
    UniqueHandle parent(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring folderName, fileName;
    return parent && systemNameOf(parent.get(), &folderName) && systemNameOf(file, &fileName) &&
           CompareStringOrdinal((folderName + name).c_str(), -1, fileName.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The one folder both names lie in, opened as itself, checked from its whole path and
// held; empty, with ERROR_INVALID_PARAMETER, when the names lie in two folders. fromName:
// the first name's own part, after its last backslash.
UniqueHandle openFolderOfBoth(const wchar_t* longFrom, const wchar_t* longTarget, const wchar_t** fromName) {
    const wchar_t* from = std::wcsrchr(longFrom, L'\\');
    const wchar_t* target = std::wcsrchr(longTarget, L'\\');
    if (!from || !target || from - longFrom != target - longTarget ||
        CompareStringOrdinal(longFrom, static_cast<int>(from - longFrom), longTarget,
                             static_cast<int>(target - longTarget), TRUE) != CSTR_EQUAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return UniqueHandle();
    }
    *fromName = from + 1;
    return openCheckedFolder(std::wstring(longFrom, static_cast<size_t>(from - longFrom)).c_str());
}

}  // namespace

bool renameFile(const wchar_t* longFrom, const wchar_t* longTarget, bool replace) {
    // Both names lie in one folder, which is opened as itself, checked from its whole path
    // and held, without delete sharing, while the file in it is opened relative to that
    // handle and renamed: a folder on the way swapped for a link since an earlier look
    // leads neither the open nor the rename into another folder, and the held folder
    // cannot be swapped while the rename looks its name up. No sharing of the file: one
    // that another program holds open is not moved under it; another program's handle
    // shows at this open, the rename goes through this handle alone.
    const wchar_t* fromName = nullptr;
    UniqueHandle folder(openFolderOfBoth(longFrom, longTarget, &fromName));
    if (!folder) return false;
    UniqueHandle file(openOnceFree([&] { return openInFolder(folder.get(), fromName, DELETE, false); }));
    return file && renameOpenFile(file.get(), longTarget, replace);
}

bool renameHeldFile(HANDLE file, const wchar_t* longFrom, const wchar_t* longTarget) {
    // As renameFile: the one folder, checked and held while the rename looks its name up.
    const wchar_t* fromName = nullptr;
    UniqueHandle folder(openFolderOfBoth(longFrom, longTarget, &fromName));
    if (!folder) return false;
    if (!standsAtItsName(file, longFrom)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return renameOpenFile(file, longTarget, false);
}

bool leadsElsewhere(const wchar_t* longPath) {
    UniqueHandle file(CreateFileW(longPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    return file && !standsAtItsName(file.get(), longPath);
}

namespace {

// Removes a name that shares its file with other names (a hard link) when only its
// attributes (read-only) keep the delete from going: they are the attributes of the
// file the other names keep, so they are cleared through a handle only for as long as
// it takes to mark the name for deletion, and then put back as they were.
void removeSharedName(const wchar_t* longPath) {
    UniqueHandle file(CreateFileW(longPath, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_BASIC_INFO kept = {};
    if (!file || !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &kept, sizeof kept)) return;
    // Times of 0 leave each time as it is.
    FILE_BASIC_INFO attributesOnly = {};
    attributesOnly.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file.get(), FileBasicInfo, &attributesOnly, sizeof attributesOnly)) return;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
    attributesOnly.FileAttributes = kept.FileAttributes;
    SetFileInformationByHandle(file.get(), FileBasicInfo, &attributesOnly, sizeof attributesOnly);
}

}  // namespace

bool removeFile(const wchar_t* longPath) {
    // A delete at a name that leads elsewhere would remove the other file.
    if (leadsElsewhere(longPath)) return false;
    // The folder is opened as itself, checked from its whole path and held for the
    // delete, and the file is opened relative to it and deleted through its handle: a
    // folder on the way swapped for a link leads no delete into another folder.
    const wchar_t* name = std::wcsrchr(longPath, L'\\');
    if (!name) return false;
    const std::wstring folderPath(longPath, static_cast<size_t>(name - longPath));
    UniqueHandle folder(openCheckedFolderUnseen(folderPath.c_str()));
    if (!folder) {
        if (GetLastError() == ERROR_CANT_RESOLVE_FILENAME) return false;
        return GetFileAttributesW(longPath) == INVALID_FILE_ATTRIBUTES;
    }
    {
        UniqueHandle file(openInFolder(folder.get(), name + 1, DELETE, false));
        if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        if (!file && GetLastError() == ERROR_CANT_RESOLVE_FILENAME) return false;
        if (file && deleteAtClose(file.get())) {
            file.reset();
            return goneFromFolder(folder.get(), name + 1);
        }
    }
    // Held open by another program that lets it be deleted, read-only, or a hard link:
    // by its name, in the folder that stays held.
    // The attributes are cleared only when the delete needs it, and on a hard link only
    // for the moment of its delete: they are the attributes of the file it shares.
    if (!DeleteFileW(longPath) && GetFileAttributesW(longPath) != INVALID_FILE_ATTRIBUTES) {
        if (openOwnFile(longPath, FILE_READ_ATTRIBUTES)) {
            SetFileAttributesW(longPath, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(longPath);
        } else {
            removeSharedName(longPath);
        }
    }
    return GetFileAttributesW(longPath) == INVALID_FILE_ATTRIBUTES;
}

UniqueHandle openOwnFile(const wchar_t* longPath, DWORD access) {
    UniqueHandle file(CreateFileW(longPath, access, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LinksAndAttributes information;
    if (file && (!linksAndAttributesOf(file.get(), information) || information.links != 1 ||
                 (information.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
                 !standsAtItsName(file.get(), longPath))) {
        file.reset();
    }
    return file;
}

namespace {

// Wine's own ntdll names its version; the platform's does not.
bool freedByTheWineServer() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

}  // namespace

bool removeLargeFile(const wchar_t* longPath) {
    // Each cut frees at most this much in one go. The cuts together free what one delete
    // would and take no longer than the disk's own delete of the same files; cuts of 64 MiB
    // took no less time, and held another program's window for 75 ms or more where
    // these hold it for about 35 (ext4, a loaded machine): what the cut frees on this
    // thread still holds up the file system the server works in, for as long.
    constexpr LONGLONG kStep = 16ll << 20;
    // A read-only file loses that attribute only once it is known to be itself.
    if (openOwnFile(longPath, FILE_READ_ATTRIBUTES)) SetFileAttributesW(longPath, FILE_ATTRIBUTE_NORMAL);
    // On Windows a delete frees the clusters in the deleting thread and holds up no
    // other program: cutting would only add a metadata update per step.
    if (freedByTheWineServer()) {
        UniqueHandle file(openOwnFile(longPath, GENERIC_WRITE));
        LARGE_INTEGER size = {};
        if (file && GetFileSizeEx(file.get(), &size) && size.QuadPart > kStep) {
            while (size.QuadPart > 0) {
                size.QuadPart = size.QuadPart > kStep ? size.QuadPart - kStep : 0;
                if (!SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) break;
            }
        }
    }
    return removeFile(longPath);
}

CopyResult FileCopier::copyFile(const char* destination, const char* source, bool keepTimeStamps) {
    return copyThroughTemporary(destination, source, keepTimeStamps, true);
}

CopyResult FileCopier::stageFile(const char* destination, const char* source) {
    return copyThroughTemporary(destination, source, true, false);
}

CopyResult FileCopier::copyThroughTemporary(const char* destination, const char* source,
                                            bool keepTimeStamps, bool place) {
    // No error of an earlier copy is taken for this one's.
    lastCopyError = ERROR_SUCCESS;
    // The times are taken before the source is opened: opening a stream on it may
    // already move its last-access time.
    WIN32_FILE_ATTRIBUTE_DATA data;
    WidePath wideSource(source);
    if (!wideSource || !GetFileAttributesExW(wideSource.text, GetFileExInfoStandard, &data)) {
        return CopyResult::NoSource;
    }
    SourceInfo info;
    info.haveTimes = keepTimeStamps;
    info.created = data.ftCreationTime;
    info.accessed = data.ftLastAccessTime;
    info.written = data.ftLastWriteTime;

    // Readers may share the source while it is copied; writers may not.
    StreamField input(sourceStream, _wfsopen(wideSource.text, L"rb", _SH_DENYWR));
    if (!input) return CopyResult::NoSource;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(input.handle(), &size)) return CopyResult::Failed;
    if (static_cast<uint64_t>(size.QuadPart) > kLargestCopiedFile) {
        lastCopyError = ERROR_FILE_TOO_LARGE;
        return CopyResult::Failed;
    }
    info.size = size.QuadPart;

    wchar_t longDestination[kLongPathCapacity];
    wchar_t temporary[kLongPathCapacity];
    if (!longPathOf(destination, L"", longDestination, kLongPathCapacity) ||
        !longPathOf(destination, kStagedSuffix, temporary, kLongPathCapacity)) {
        return CopyResult::Failed;
    }
    NewFileFolder at;
    StreamField output(destStream, place ? createPlaced(longDestination, temporary, at)
                                         : createStaged(installFolder_, destination, temporary, at));
    if (!output) return CopyResult::Failed;
    // copyBuffer already holds whole chunks: stream buffers would only copy them again.
    std::setvbuf(input.get(), nullptr, _IONBF, 0);
    std::setvbuf(output.get(), nullptr, _IONBF, 0);

    const uint64_t runTotal = bytesCopied.load();
    lastCopyError = ERROR_SUCCESS;
    bool stopped = cancel_.take();
    bool broken = false;
    while (!stopped) {
        size_t got = std::fread(copyBuffer, 1, kCopyChunk, input.get());
        bytesCopied += got;
        if (got < kCopyChunk) {
            if (std::ferror(input.get())) broken = true;
            if (got > 0 && std::fwrite(copyBuffer, 1, got, output.get()) != got) {
                lastCopyError = GetLastError();
                broken = true;
            }
            break;  // the last chunk: no cancel test after it
        }
        if (std::fwrite(copyBuffer, 1, kCopyChunk, output.get()) != kCopyChunk) {
            lastCopyError = GetLastError();
            broken = true;  // disk full: more writes cannot help
            break;
        }
        if (afterChunk && !afterChunk(bytesCopied.load())) {
            broken = true;
            break;
        }
        stopped = cancel_.take();
    }
    input.close();

    bool finished = false;
    bool sizeRight = false;
    if (!stopped && !broken) {
        LARGE_INTEGER copied = {};
        sizeRight = GetFileSizeEx(output.handle(), &copied) && copied.QuadPart == info.size;
        broken = !sizeRight;
        if (sizeRight) finished = finishNewFile(output.handle(), info, at, place);
    }
    // A staged file whose last bytes could not be written out is not complete.
    if (!output.close() && !(finished && place)) {
        finished = false;
        broken = true;
    }
    if (finished) return CopyResult::Copied;

    if (stopped) {
        removeFile(temporary);
        return CopyResult::Cancelled;
    }
    if (broken && !cancel_.asked()) {
        // The stream copy came out wrong: one more try with the platform's whole-file copy,
        // into the folder that stays held; what it made is then taken only through that
        // folder's handle, and only as a file of its own.
        wchar_t longSource[kLongPathCapacity];
        bool whole = longPathOf(source, L"", longSource, kLongPathCapacity) && removeFile(temporary) &&
                     CopyFileW(longSource, temporary, TRUE) && sizeMatches(temporary, info.size);
        if (!whole && lastCopyError == ERROR_SUCCESS) lastCopyError = GetLastError();
        bytesCopied = runTotal + static_cast<uint64_t>(info.size);
        if (whole) {
            // The whole-file copy carries the source's attributes, read-only among them,
            // which finishNewFile clears through the handle.
            UniqueHandle file(
                openInFolder(at.folder.get(), at.temporary().c_str(), DELETE | FILE_WRITE_ATTRIBUTES, false));
            LinksAndAttributes own;
            if (file && linksAndAttributesOf(file.get(), own) && own.links == 1 &&
                finishNewFile(file.get(), info, at, place)) {
                return CopyResult::Copied;
            }
        }
    }
    removeFile(temporary);
    return CopyResult::Failed;
}

uint64_t FileCopier::fileSize(const char* path) {
    WidePath wide(path);
    if (!wide) return 0;
    UniqueHandle file(CreateFileW(wide.text, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.get(), &size)) return 0;
    return static_cast<uint64_t>(size.QuadPart);
}

void FileCopier::removeCopyLeftovers(const char* destination) {
    wchar_t staged[kLongPathCapacity];
    if (longPathOf(destination, kStagedSuffix, staged, kLongPathCapacity)) removeFile(staged);
}
