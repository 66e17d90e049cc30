/*
 * Fills fixed buffers with formatted or copied text, and finds the running program's path and
 * folder. A failed fill leaves an empty string, not a shortened one. moduleFolder cuts what
 * modulePath returns, in a local buffer.
 */
#include "engine/text_format.h"

#include <windows.h>
#include <strsafe.h>
#include <cstdarg>
#include <cstring>

#include "engine/code_page.h"
#include "engine/file_predicates.h"

bool formatText(char* out, size_t capacity, const char* format, ...) {
    // With no room even for the terminator, emptying out on failure would itself write past the
    // buffer.
    if (capacity == 0) return false;
    va_list args;
    va_start(args, format);
    HRESULT result = StringCchVPrintfA(out, capacity, format, args);
    va_end(args);
    if (FAILED(result)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool copyText(char* out, size_t capacity, const char* source) {
    if (capacity == 0) return false;
    if (FAILED(StringCchCopyA(out, capacity, source))) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool endsWithBackslash(const char* path) {
    if (!*path) return false;
    const char* end = path + std::strlen(path);
    // Steps back a whole character, since in a double-byte code page such as Shift-JIS a trail
    // byte can equal the backslash.
    return *previousChar(path, end) == '\\';
}

bool modulePath(char* out, size_t capacity) {
    wchar_t wide[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    char path[MAX_PATH];
    // A full buffer means the path was cut: it names some other file.
    if (length == 0 || length >= MAX_PATH || !fromSystemPath(path, sizeof path, wide)) {
        if (capacity) out[0] = '\0';
        return false;
    }
    return copyText(out, capacity, path);
}

bool moduleFolder(char* out, size_t capacity) {
    char path[MAX_PATH];
    if (!modulePath(path, sizeof path)) {
        if (capacity) out[0] = '\0';
        return false;
    }
    char* lastSlash = lastBackslash(path);
    // C:\Games\setup.exe gives C:\Games; a program in a drive's root gives just C: with no
    // backslash.
    if (lastSlash) *lastSlash = '\0';
    return copyText(out, capacity, path);
}
