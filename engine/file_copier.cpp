// Copies one file in 65536-byte chunks, whole or not at all: the new bytes go into a
// temporary file beside the destination, which replaces the destination only when it
// is complete. A failed or cancelled copy never leaves a truncated game file.
#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cstring>

#include "engine/setup_engine.h"
#include "engine/text_format.h"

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

// The temporary file as a write stream whose handle may also rename it in place.
FILE* createTemporary(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    FILE* stream = _fdopen(descriptor, "wb");
    if (!stream) _close(descriptor);
    return stream;
}

struct SourceInfo {
    LONGLONG size = 0;
    bool haveTimes = false;
    FILETIME created, accessed, written;
};

// The new file is a plain file whatever it replaces, with its source's times.
bool setBasicInfo(HANDLE file, const SourceInfo& source) {
    FILE_BASIC_INFO info = {};
    if (source.haveTimes) {
        info.CreationTime.LowPart = source.created.dwLowDateTime;
        info.CreationTime.HighPart = static_cast<LONG>(source.created.dwHighDateTime);
        info.LastAccessTime.LowPart = source.accessed.dwLowDateTime;
        info.LastAccessTime.HighPart = static_cast<LONG>(source.accessed.dwHighDateTime);
        info.LastWriteTime.LowPart = source.written.dwLowDateTime;
        info.LastWriteTime.HighPart = static_cast<LONG>(source.written.dwHighDateTime);
    }
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// Renames the open file over the destination. Fails while another program holds the
// destination open, as a replace must.
bool renameOver(HANDLE file, const char* destination) {
    wchar_t wide[1024];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, destination, -1, wide, 1024)) return false;
    wchar_t full[1024];
    DWORD length = GetFullPathNameW(wide, 1024, full, nullptr);
    if (length == 0 || length >= 1024) return false;

    // FILE_RENAME_INFO with its name, "\??\" and the full path, in one aligned block.
    alignas(FILE_RENAME_INFO) unsigned char block[sizeof(FILE_RENAME_INFO) + 1030 * sizeof(wchar_t)] = {};
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(block);
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    std::memcpy(info->FileName, L"\\??\\", 4 * sizeof(wchar_t));
    std::memcpy(info->FileName + 4, full, (length + 1) * sizeof(wchar_t));
    info->FileNameLength = (4 + length) * sizeof(wchar_t);
    return SetFileInformationByHandle(file, FileRenameInfo, info, sizeof block) != 0;
}

// A read-only destination loses that attribute only when it is really replaced.
bool putInPlace(HANDLE file, const char* destination) {
    if (renameOver(file, destination)) return true;
    DWORD attributes = GetFileAttributesA(destination);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attributes & FILE_ATTRIBUTE_READONLY)) {
        return false;
    }
    SetFileAttributesA(destination, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (renameOver(file, destination)) return true;
    SetFileAttributesA(destination, attributes);
    return false;
}

bool sizeMatches(const char* path, LONGLONG expected) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    return ((static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) == expected;
}

// Takes the cancel request if there is one: 1 -> 2.
bool takeCancelRequest(std::atomic<int32_t>& cancelState) {
    int32_t requested = 1;
    return cancelState.compare_exchange_strong(requested, 2);
}

}  // namespace

CopyResult SetupEngine::copyFile(const char* destination, const char* source, bool keepTimeStamps) {
    // The times are taken before the source is opened: opening a stream on it may
    // already move its last-access time.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(source, GetFileExInfoStandard, &data)) return CopyResult::NoSource;
    SourceInfo info;
    info.haveTimes = keepTimeStamps;
    info.created = data.ftCreationTime;
    info.accessed = data.ftLastAccessTime;
    info.written = data.ftLastWriteTime;

    // Readers may share the source while it is copied; writers may not.
    StreamField input(sourceStream, _fsopen(source, "rb", _SH_DENYWR));
    if (!input) return CopyResult::NoSource;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(input.handle(), &size)) return CopyResult::Failed;
    info.size = size.QuadPart;

    char temporary[1024];
    if (!formatText(temporary, sizeof temporary, "%s.~new", destination)) return CopyResult::Failed;
    StreamField output(destStream, createTemporary(temporary));
    if (!output) return CopyResult::Failed;
    // copyBuffer already holds whole chunks: stream buffers would only copy them again.
    std::setvbuf(input.get(), nullptr, _IONBF, 0);
    std::setvbuf(output.get(), nullptr, _IONBF, 0);

    const uint32_t runTotal = bytesCopied.load();
    bool stopped = takeCancelRequest(cancelState);
    bool broken = false;
    while (!stopped) {
        size_t got = std::fread(copyBuffer, 1, kCopyChunk, input.get());
        bytesCopied += static_cast<uint32_t>(got);
        if (got < kCopyChunk) {
            if (std::ferror(input.get())) broken = true;
            if (got > 0 && std::fwrite(copyBuffer, 1, got, output.get()) != got) broken = true;
            break;  // the last chunk: no cancel test after it
        }
        if (std::fwrite(copyBuffer, 1, kCopyChunk, output.get()) != kCopyChunk) {
            broken = true;  // disk full: more writes cannot help
            break;
        }
        stopped = takeCancelRequest(cancelState);
    }
    input.close();

    bool placed = false;
    if (!stopped && !broken) {
        LARGE_INTEGER copied = {};
        broken = !GetFileSizeEx(output.handle(), &copied) || copied.QuadPart != info.size;
        if (!broken) {
            setBasicInfo(output.handle(), info);
            placed = putInPlace(output.handle(), destination);
        }
    }
    if (!output.close() && !placed) broken = true;
    if (placed) return CopyResult::Copied;

    if (stopped) {
        DeleteFileA(temporary);
        return CopyResult::Cancelled;
    }
    if (broken && cancelState.load() == 0) {
        // The stream copy came out wrong: one more try with the platform's whole-file copy.
        bool whole = CopyFileA(source, temporary, FALSE) && sizeMatches(temporary, info.size);
        bytesCopied = runTotal + static_cast<uint32_t>(info.size);
        if (whole) {
            // The whole-file copy carries the source's attributes, read-only among them.
            SetFileAttributesA(temporary, FILE_ATTRIBUTE_NORMAL);
            UniqueHandle file(CreateFileA(temporary, GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file && setBasicInfo(file.get(), info) && putInPlace(file.get(), destination)) {
                return CopyResult::Copied;
            }
        }
    }
    SetFileAttributesA(temporary, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temporary);
    return CopyResult::Failed;
}

uint32_t SetupEngine::fileSize(const char* path) {
    UniqueHandle file(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 0;
    return GetFileSize(file.get(), nullptr);
}

uint32_t SetupEngine::selectedBytes() {
    uint32_t total = 0;
    if (!mainFiles) return 0;
    for (int32_t position = firstIndex; mainFiles[position][0] && position != endIndex; ++position) {
        if (!isSelected(position)) continue;
        char path[kTextCapacity];
        if (!formatText(path, sizeof path, "%s\\%s", sourceDir, mainFiles[position])) continue;
        total += fileSize(path);
    }
    return total;
}

void SetupEngine::removeCopyLeftovers(const char* destination) {
    char temporary[1024];
    if (!formatText(temporary, sizeof temporary, "%s.~new", destination)) return;
    SetFileAttributesA(temporary, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temporary);
}
