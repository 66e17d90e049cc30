#include "engine/file_version.h"

#include <windows.h>

#include <vector>

#include "engine/code_page.h"
#include "engine/late_bound.h"
#include "engine/text_format.h"

namespace {

// A version resource counts its length in 16 bits, and the system asks for about twice
// the resource for its conversions. A larger size comes from a resource directory that
// lies about the resource: its block would neither be had in memory nor lie in the file,
// whose reading runs past its end.
constexpr DWORD kLargestVersionInfo = 4 * 0x10000;

}  // namespace

bool readFileVersion(const char* path, char* out, size_t capacity) {
    if (capacity > 0) out[0] = '\0';
    WidePath wide(path);
    if (!wide) return false;
    DWORD ignored = 0;
    const DWORD size = late::GetFileVersionInfoSizeW(wide.text, &ignored);
    if (size == 0 || size > kLargestVersionInfo) return false;
    std::vector<BYTE> block(size);
    if (!late::GetFileVersionInfoW(wide.text, 0, size, block.data())) return false;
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
