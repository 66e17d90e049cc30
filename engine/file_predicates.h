#pragma once
// What stands at a path, and where a path's last name begins: the questions every
// operation asks of the disk, answered in one place. Paths are the program's Shift-JIS
// (fileAttributes converts them), or long wide forms where a name says so.
#include <windows.h>

// A file, not a folder, stands at path.
bool isFile(const char* path);
// A folder stands at path.
bool isFolder(const char* path);
// Anything (a file, a folder, a link) stands at path.
bool anythingAt(const char* path);
// True when nothing is at path any more. A name the system cannot look up for another
// reason (a delete still pending, a refused look) is not gone.
bool isGone(const char* path);
// The error says the name or a folder on its way does not exist.
bool isMissing(DWORD error);
// "C:\…" or "\\server\share\…", whether or not it exists.
bool isWholePath(const char* path);

// The names (hard links) and attributes of an open file or folder. GetFileInformationByHandle
// also looks up the volume's serial number, which under Wine costs a quarter of a
// millisecond a call: too much for a look at every file of an update, twice.
struct LinksAndAttributes {
    DWORD links = 0;
    DWORD attributes = 0;
};
bool linksAndAttributesOf(HANDLE file, LinksAndAttributes& facts);

// The same questions of a long wide form ("\\?\…").
bool fileExists(const wchar_t* longPath);
bool anythingAt(const wchar_t* longPath);

// The last '\' of path, or null; a trail byte of a double-byte character is never one.
char* lastBackslash(char* path);
// The last '\' or '/' of text, or null.
char* lastSeparator(char* text);
// The last name of path, cut off it: "C:\a\b" gives "b" and leaves "C:\a". Null when
// no backslash is left to cut at.
const char* cutLastName(char* path);
