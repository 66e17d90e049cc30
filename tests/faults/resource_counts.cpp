#include "faults/resource_counts.h"

#include <winternl.h>

#include <cstddef>
#include <cstdint>

namespace faults {

namespace {

// Wine keeps a process's GDI objects in a table that the PEB points to: 65536 entries
// of 24 bytes, an entry in use having a non-zero type.
#pragma pack(push, 1)
struct WineGdiEntry {
    uint64_t object;
    uint32_t owner;
    uint16_t unique;
    uint8_t type;
    uint8_t flags;
    uint64_t userPointer;
};
#pragma pack(pop)
static_assert(sizeof(WineGdiEntry) == 24, "Wine's GDI handle entry");
constexpr int kWineGdiEntries = 0x10000;
constexpr size_t kPebGdiTableOffset = 0x94;  // GdiSharedHandleTable in the 32-bit PEB
// Wine's user32 keeps the device contexts it hands out in a cache that grows whenever
// all are in use at once and never shrinks; each comes with its clip region and its
// default bitmap. Those three kinds are the platform's, so they are left out: what
// remains are the objects a program creates and must delete (fonts, brushes, pens).
constexpr uint8_t kWineDc = 1, kWineRegion = 4, kWineBitmap = 5;

}  // namespace

int handleCount(HANDLE process) {
    DWORD count = 0;
    if (GetProcessHandleCount(process, &count) && count > 0) return static_cast<int>(count);
    int found = 0;
    for (uintptr_t value = 4; value < 4 * 8192; value += 4) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            ++found;
            CloseHandle(copy);
        }
    }
    return found;
}

int gdiObjectCount() {
    DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (count > 0) return static_cast<int>(count);
    PROCESS_BASIC_INFORMATION basic = {};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
        return -1;
    }
    const char* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
    const WineGdiEntry* table = *reinterpret_cast<const WineGdiEntry* const*>(peb + kPebGdiTableOffset);
    if (!table) return -1;
    int found = 0;
    for (int i = 0; i < kWineGdiEntries; ++i) {
        uint8_t type = table[i].type;
        if (type != 0 && type != kWineDc && type != kWineRegion && type != kWineBitmap) ++found;
    }
    return found;
}

}  // namespace faults
