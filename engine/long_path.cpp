/*
 * Brings an ANSI path into the "\\?\" form by widening it, letting the system make it full, then
 * putting the prefix on. joinWide builds each prefixed name and refuses one that does not fit
 * instead of cutting it.
 */
#include "engine/long_path.h"

#include <cwchar>

#include "engine/code_page.h"

bool startsWith(const wchar_t* text, const wchar_t* prefix) {
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

bool joinWide(wchar_t* out, size_t capacity, const wchar_t* first, const wchar_t* second, const wchar_t* third) {
    size_t a = std::wcslen(first), b = std::wcslen(second), c = std::wcslen(third);
    // The 1 is for the terminator: "\\?\" and "C:\a" need a capacity of 9.
    if (a + b + c + 1 > capacity) {
        if (capacity) out[0] = L'\0';
        return false;
    }
    std::wmemcpy(out, first, a);
    std::wmemcpy(out + a, second, b);
    std::wmemcpy(out + a + b, third, c + 1);
    return true;
}

bool toLongForm(const wchar_t* fullPath, wchar_t* out, size_t capacity) {
    // The bare "\\" test must come after the two longer ones, or "\\?\C:\a" would pass for a share
    // and become "\\?\UNC\?\C:\a".
    if (startsWith(fullPath, L"\\\\?\\")) return joinWide(out, capacity, fullPath, L"");
    if (startsWith(fullPath, L"\\\\.\\")) return joinWide(out, capacity, L"\\\\?\\", fullPath + 4);
    if (startsWith(fullPath, L"\\\\")) return joinWide(out, capacity, L"\\\\?\\UNC\\", fullPath + 2);
    return joinWide(out, capacity, L"\\\\?\\", fullPath);
}

bool toRenameTarget(const wchar_t* longForm, wchar_t* out, size_t capacity) {
    if (!startsWith(longForm, L"\\\\?\\")) {
        if (capacity) out[0] = L'\0';
        return false;
    }
    return joinWide(out, capacity, L"\\??\\", longForm + 4);
}

bool longPathOf(const char* path, const wchar_t* suffix, wchar_t* out, size_t capacity) {
    wchar_t wide[kLongPathCapacity];
    // When this or a later step before the last join fails, out is left untouched, so only the
    // return value tells.
    if (!toWide(wide, kLongPathCapacity, path)) return false;
    // The full form first: it turns "movie/movie01.mpg" into backslashes, which the
    // "\\?\" form would otherwise take as part of a name.
    wchar_t full[kLongPathCapacity];
    DWORD length = GetFullPathNameW(wide, kLongPathCapacity, full, nullptr);
    // A buffer too small gives the size needed, not 0, and full is then unusable.
    if (length == 0 || length >= kLongPathCapacity) return false;
    wchar_t longForm[kLongPathCapacity];
    return toLongForm(full, longForm, kLongPathCapacity) && joinWide(out, capacity, longForm, suffix);
}
