#pragma once
// Paths in the platform's long form. Every call on a name that may be longer than an ANSI
// path goes through the wide functions with the "\\?\" form, which has no such limit.
#include <windows.h>

#include <cstddef>

constexpr size_t kLongPathCapacity = 1100;  // a 1024-byte path, its prefix and a suffix

// A full path from the platform ("C:\…", "\\server\share\…", "\\?\…", "\\.\…") in the
// "\\?\" form: "\\?\C:\…", "\\?\UNC\server\share\…".
bool toLongForm(const wchar_t* fullPath, wchar_t* out, size_t capacity);
// The "\\?\" form as the name a rename takes: "\??\C:\…", "\??\UNC\server\share\…".
bool toRenameTarget(const wchar_t* longForm, wchar_t* out, size_t capacity);
// An ANSI path made full, with a suffix after it, in the "\\?\" form.
bool longPathOf(const char* path, const wchar_t* suffix, wchar_t* out, size_t capacity);

bool startsWith(const wchar_t* text, const wchar_t* prefix);
// first, second and third joined into out; false (and out empty) when they do not fit.
bool joinWide(wchar_t* out, size_t capacity, const wchar_t* first, const wchar_t* second, const wchar_t* third = L"");
