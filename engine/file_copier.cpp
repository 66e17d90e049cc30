// Copies one file in 65536-byte chunks, whole or not at all: the new bytes go into a
// temporary file beside the destination, which replaces the destination only when it
// is complete. A failed or cancelled copy never leaves a truncated game file.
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

bool sizeOf(const char* path, ULONGLONG& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool sameSize(const char* a, const char* b) {
    ULONGLONG sizeA = 0, sizeB = 0;
    return sizeOf(a, sizeA) && sizeOf(b, sizeB) && sizeA == sizeB;
}

// Takes the cancel request if there is one: 1 -> 2.
bool takeCancelRequest(std::atomic<int32_t>& cancelState) {
    int32_t requested = 1;
    return cancelState.compare_exchange_strong(requested, 2);
}

}  // namespace

CopyResult SetupEngine::copyFile(const char* destination, const char* source) {
    // Readers may share the source while it is copied; writers may not.
    StreamField input(sourceStream, _fsopen(source, "rb", _SH_DENYWR));
    if (!input) return CopyResult::NoSource;

    char temporary[1024];
    if (!formatText(temporary, sizeof temporary, "%s.~new", destination)) return CopyResult::Failed;
    StreamField output(destStream, _fsopen(temporary, "wb", _SH_DENYRW));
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
    if (!output.close()) broken = true;

    if (stopped) {
        DeleteFileA(temporary);
        return CopyResult::Cancelled;
    }

    bool whole = !broken && sameSize(source, temporary);
    if (!whole && cancelState.load() == 0) {
        // The stream copy came out wrong: one more try with the platform's whole-file copy.
        whole = CopyFileA(source, temporary, FALSE) && sameSize(source, temporary);
        ULONGLONG sourceBytes = 0;
        sizeOf(source, sourceBytes);
        bytesCopied = runTotal + static_cast<uint32_t>(sourceBytes);
    }
    if (!whole || !putInPlace(temporary, destination)) {
        SetFileAttributesA(temporary, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(temporary);
        return CopyResult::Failed;
    }
    return CopyResult::Copied;
}

// Replaces the destination with the complete temporary file. A destination that another
// program holds open keeps its content; a read-only one loses that attribute only when
// it is really replaced.
bool SetupEngine::putInPlace(const char* temporary, const char* destination) {
    SetFileAttributesA(temporary, FILE_ATTRIBUTE_NORMAL);
    DWORD attributes = GetFileAttributesA(destination);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(destination, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (exists) {
        // Fails while anyone holds the file without sharing writes and deletion.
        UniqueHandle probe(CreateFileA(destination, GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe) {
            SetFileAttributesA(destination, attributes);
            return false;
        }
    }
    if (MoveFileExA(temporary, destination, MOVEFILE_REPLACE_EXISTING)) return true;
    if (exists) SetFileAttributesA(destination, attributes);
    return false;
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
