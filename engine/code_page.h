#pragma once
// The one boundary between the programs' texts and the system's. Inside, every text and
// path is Shift-JIS (code page 932) whatever code page the system runs in; every text that
// goes to or comes from a Windows call crosses here as UTF-16, converted with code page 932
// named explicitly, never with the system's ANSI code page.
#include <windows.h>

#include <cstddef>

constexpr UINT kTextCodePage = 932;

// text into out[capacity] wide characters; false (and an empty out) when text is not valid
// Shift-JIS or does not fit. A text of n bytes never needs more than n + 1 wide characters.
bool toWide(wchar_t* out, size_t capacity, const char* text);

// text into out[capacity] Shift-JIS bytes; false (and an empty out) when a character has no
// Shift-JIS form (never a best-fit look-alike or a '?') or the result does not fit.
bool fromWide(char* out, size_t capacity, const wchar_t* text);

// A path the system handed over, into Shift-JIS. A path that Shift-JIS cannot hold (a
// profile folder named "José") is taken in its short 8.3 form when its volume keeps one;
// false when neither form can be held or the path does not fit.
bool fromSystemPath(char* out, size_t capacity, const wchar_t* path);

// A text's wide form on the stack, for handing one text to one call:
//   WideText<MAX_PATH> wide(path); if (!wide) return false; CreateFileW(wide.text, ...);
template <size_t Capacity>
struct WideText {
    explicit WideText(const char* narrow) : converted(toWide(text, Capacity, narrow)) {}
    explicit operator bool() const { return converted; }
    wchar_t text[Capacity];
    bool converted;
};
// Every narrow path buffer of the programs holds at most 1024 bytes, so at most 1024 wide characters.
using WidePath = WideText<1024>;

// GetFileAttributesW of a Shift-JIS path; INVALID_FILE_ATTRIBUTES when it is no such path.
DWORD fileAttributes(const char* path);

// Double-byte walking in Shift-JIS: a trail byte (0x5C in "表") is never taken for a
// character of its own.
bool isLeadByte(char c);
const char* nextChar(const char* p);
char* nextChar(char* p);
// The character before p, or start when p is start.
const char* previousChar(const char* start, const char* p);

// Equality of two Shift-JIS texts as the file system compares names, case folded.
bool sameTextIgnoringCase(const char* a, const char* b);

// The install folder as the program holds it, and as the player named it: inside, a folder
// Shift-JIS cannot name is held by its 8.3 form ("C:\Jeux\_DIT~YH4"), which no player
// recognises. Once noted, the boxes and the log show the held form by the real name
// (the long name of the part that exists, the rest as given). Any thread.
void noteFolderRealName(const char* heldForm);
// toWide, with the noted folder by its real name; where that does not fit, as held.
bool toReadableWide(wchar_t* out, size_t capacity, const char* text);

// Window and box texts, set and read through the W forms: a dialog or control given its
// text by an A call would have it converted in the system's code page.
bool setWindowText(HWND window, const char* text);
bool setDialogItemText(HWND dialog, int controlId, const char* text);
// The window's text into out[capacity]; false (and an empty out) when it cannot be held.
bool windowText(HWND window, char* out, size_t capacity);
// MessageBoxW with both texts converted; 0 (as MessageBox's own failure) when either is no
// Shift-JIS text.
int messageBox(HWND owner, const char* text, const char* caption, UINT style);
// A box that names a path the system handed over as the system spells it, between two
// Shift-JIS texts: a path that Shift-JIS cannot hold is still shown as it is.
int messageBoxNaming(HWND owner, const char* before, const wchar_t* path, const char* after, const char* caption,
                     UINT style);
