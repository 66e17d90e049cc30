#include "engine/file_version.h"

#include <windows.h>

#include <vector>

#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/text_format.h"
#include "engine/unique_handle.h"

namespace {

// A version resource counts its length in 16 bits, and the system asks for about twice
// the resource for its conversions. A larger size comes from a resource directory that
// lies about the resource: its block would neither be had in memory nor lie in the file,
// whose reading runs past its end.
constexpr DWORD kLargestVersionInfo = 4 * 0x10000;

// The version of the file at path, times aside.
bool readVersionResource(const wchar_t* path, char* out, size_t capacity) {
    DWORD ignored = 0;
    const DWORD size = late::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0 || size > kLargestVersionInfo) return false;
    std::vector<BYTE> block(size);
    if (!late::GetFileVersionInfoW(path, 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!late::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
        return false;
    }
    return formatText(out, capacity, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                      static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                      static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                      static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
}

}  // namespace

bool readFileVersion(const char* path, char* out, size_t capacity) {
    if (capacity > 0) out[0] = '\0';
    WidePath wide(path);
    if (!wide) return false;
    // The read moves the file's last-access time where the file system keeps it (Linux's
    // relatime under Wine does, for a time older than the last write): the game's program
    // and the update's new one would carry the time of this look rather than their own.
    // It is put back as it was; only that time, and only when the read moved it.
    WIN32_FILE_ATTRIBUTE_DATA before;
    const bool timed = GetFileAttributesExW(wide.text, GetFileExInfoStandard, &before) &&
                       !(before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool read = readVersionResource(wide.text, out, capacity);
    WIN32_FILE_ATTRIBUTE_DATA after;
    if (!timed || !GetFileAttributesExW(wide.text, GetFileExInfoStandard, &after) ||
        CompareFileTime(&before.ftLastAccessTime, &after.ftLastAccessTime) == 0) {
        return read;
    }
    // A plain open: a file that a link leads to gets back its own time, which this read moved.
    UniqueHandle file(CreateFileW(wide.text, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) SetFileTime(file.get(), nullptr, &before.ftLastAccessTime, nullptr);
    return read;
}
