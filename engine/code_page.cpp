#include "engine/code_page.h"

#include <strsafe.h>

#include <climits>
#include <cstring>

namespace {
constexpr size_t kCompareCapacity = 1100;  // the longest path the programs handle, with room
}  // namespace

bool toWide(wchar_t* out, size_t capacity, const char* text) {
    if (capacity == 0) return false;
    if (capacity > INT_MAX) capacity = INT_MAX;
    int length = MultiByteToWideChar(kTextCodePage, MB_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(capacity));
    if (length == 0) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

bool fromWide(char* out, size_t capacity, const wchar_t* text) {
    if (capacity == 0) return false;
    if (capacity > INT_MAX) capacity = INT_MAX;
    BOOL lost = FALSE;
    int length = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, text, -1, out, static_cast<int>(capacity),
                                     nullptr, &lost);
    if (length == 0 || lost) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool fromSystemPath(char* out, size_t capacity, const wchar_t* path) {
    if (fromWide(out, capacity, path)) return true;
    wchar_t shortForm[MAX_PATH];
    DWORD length = GetShortPathNameW(path, shortForm, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    return fromWide(out, capacity, shortForm);
}

DWORD fileAttributes(const char* path) {
    WidePath wide(path);
    if (!wide) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide.text);
}

bool isLeadByte(char c) { return IsDBCSLeadByteEx(kTextCodePage, static_cast<BYTE>(c)) != FALSE; }

const char* nextChar(const char* p) {
    if (!*p) return p;
    // A lead byte at the very end has no trail: it is taken alone, so the walk stops at the terminator.
    if (isLeadByte(*p) && p[1]) return p + 2;
    return p + 1;
}

char* nextChar(char* p) { return const_cast<char*>(nextChar(static_cast<const char*>(p))); }

const char* previousChar(const char* start, const char* p) {
    // Only a walk from the start tells a trail byte from a character: both can be 0x40 to 0xFC.
    const char* previous = start;
    for (const char* q = start; q < p; q = nextChar(q)) previous = q;
    return previous;
}

bool sameTextIgnoringCase(const char* a, const char* b) {
    // Folded as the file system folds names (ordinal, upper-case table), never through a
    // locale's code page: a half-width kana byte must not fold onto a kanji's lead byte.
    wchar_t wideA[kCompareCapacity];
    wchar_t wideB[kCompareCapacity];
    if (!toWide(wideA, kCompareCapacity, a) || !toWide(wideB, kCompareCapacity, b)) return std::strcmp(a, b) == 0;
    return CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}

namespace {
constexpr size_t kWindowTextCapacity = 2048;
}  // namespace

bool setWindowText(HWND window, const char* text) {
    WideText<kWindowTextCapacity> wide(text);
    return wide && SetWindowTextW(window, wide.text);
}

bool setDialogItemText(HWND dialog, int controlId, const char* text) {
    WideText<kWindowTextCapacity> wide(text);
    return wide && SetDlgItemTextW(dialog, controlId, wide.text);
}

bool windowText(HWND window, char* out, size_t capacity) {
    wchar_t wide[kWindowTextCapacity];
    wide[0] = L'\0';
    GetWindowTextW(window, wide, kWindowTextCapacity);
    return fromWide(out, capacity, wide);
}

int messageBox(HWND owner, const char* text, const char* caption, UINT style) {
    WideText<kWindowTextCapacity> wideText(text);
    WideText<256> wideCaption(caption);
    if (!wideText || !wideCaption) return 0;
    return MessageBoxW(owner, wideText.text, wideCaption.text, style);
}

int messageBoxNaming(HWND owner, const char* before, const wchar_t* path, const char* after, const char* caption,
                     UINT style) {
    WideText<kWindowTextCapacity> wideBefore(before);
    WideText<kWindowTextCapacity> wideAfter(after);
    WideText<256> wideCaption(caption);
    wchar_t text[kWindowTextCapacity * 2];
    if (!wideBefore || !wideAfter || !wideCaption ||
        FAILED(StringCchCopyW(text, kWindowTextCapacity * 2, wideBefore.text)) ||
        FAILED(StringCchCatW(text, kWindowTextCapacity * 2, path)) ||
        FAILED(StringCchCatW(text, kWindowTextCapacity * 2, wideAfter.text))) {
        return 0;
    }
    return MessageBoxW(owner, text, wideCaption.text, style);
}
