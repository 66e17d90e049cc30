#include "engine/code_page.h"

#include <strsafe.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

namespace {
constexpr size_t kCompareCapacity = 1100;  // the longest path the programs handle, with room

std::mutex folderNameLock;
std::wstring heldFolderName;
std::wstring realFolderName;

// The long name of the longest part of path that exists, with the rest as given.
bool realNameOf(const wchar_t* path, std::wstring& out) {
    const size_t length = std::wcslen(path);
    for (size_t cut = length; cut > 0; --cut) {
        if (cut < length && path[cut] != L'\\') continue;
        const std::wstring head(path, cut);
        wchar_t longHead[kCompareCapacity];
        const DWORD got = GetLongPathNameW(head.c_str(), longHead, kCompareCapacity);
        if (got == 0 || got >= kCompareCapacity) continue;
        out = std::wstring(longHead) + (path + cut);
        return true;
    }
    return false;
}

// Where the held form ends a name: a longer name that starts with it is another folder.
bool endsAName(wchar_t next) { return next == L'\0' || next == L'\\' || next == L'\n' || next == L'"' || next == L' '; }

}  // namespace

void noteFolderRealName(const char* heldForm) {
    wchar_t held[kCompareCapacity];
    std::wstring real;
    // A name that differs only in case is the same name: the texts stay as they are.
    const bool known = toWide(held, kCompareCapacity, heldForm) && held[0] && realNameOf(held, real) &&
                       _wcsicmp(real.c_str(), held) != 0;
    std::lock_guard<std::mutex> hold(folderNameLock);
    heldFolderName = known ? held : L"";
    realFolderName = known ? real : L"";
}

bool toReadableWide(wchar_t* out, size_t capacity, const char* text) {
    if (!toWide(out, capacity, text)) return false;
    std::lock_guard<std::mutex> hold(folderNameLock);
    if (heldFolderName.empty()) return true;
    std::wstring shown(out);
    for (size_t at = shown.find(heldFolderName); at != std::wstring::npos; at = shown.find(heldFolderName, at)) {
        if (!endsAName(shown.c_str()[at + heldFolderName.size()])) {
            at += heldFolderName.size();
            continue;
        }
        shown.replace(at, heldFolderName.size(), realFolderName);
        at += realFolderName.size();
    }
    if (shown.size() + 1 > capacity) return true;
    std::wmemcpy(out, shown.c_str(), shown.size() + 1);
    return true;
}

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
    wchar_t wideText[kWindowTextCapacity];
    WideText<256> wideCaption(caption);
    if (!toReadableWide(wideText, kWindowTextCapacity, text) || !wideCaption) return 0;
    return MessageBoxW(owner, wideText, wideCaption.text, style);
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
