#pragma once
// Folders that listed names need. A name such as "movie/movie01.mpg" carries its
// subfolder with a forward slash; the file functions take either separator.

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/file_predicates.h"

// Folders are made, tested and removed by their "\\?\" form only: by a plain path
// Windows makes a folder of at most 248 characters, so that a deep install folder would
// lack its movie folder. The system's call, replaceable by a test: Wine makes a folder
// of any length by its plain path.
extern BOOL(WINAPI* makeFolderCall)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// Makes the folder; on failure GetLastError tells why.
bool makeFolder(const char* path);
// Removes the folder when it is empty, through the checked handle of the folder above.
bool removeFolder(const char* path);
// True when path names an existing folder.
bool folderExists(const char* path);

// True when the name carries a subfolder.
bool hasSubfolder(const char* name);
// Creates each subfolder that the name needs under base, one level at a time. Folders
// that exist already are left as they are; those it made are added to made, when given,
// so that a failed run can take them away again.
void createSubfolders(const char* base, const char* name, std::vector<std::string>* made = nullptr);
// True when path is a whole path ("C:\…" or "\\server\share\…") of an existing folder.
// A relative or drive-relative path would name a folder that depends on where the
// program was started.
bool isAbsoluteFolder(const char* path);
// True when both paths name one existing file or folder, whatever the names' case or
// form (a short name, another path to it); false when either is missing.
bool sameFileOrFolder(const char* a, const char* b);

// The install base a setup offers when none is given: the literal "c:\Program Files",
// as it always was, wherever the machine's own Program Files folder (its 64-bit one on a
// 64-bit system) is that folder; the machine's own where Windows keeps it elsewhere, since
// a "Program Files" folder under another drive's root is one every user may write.
// systemFolder: the machine's folder as the system names it; empty when unknown.
void chooseDefaultBase(const char* systemFolder, char* out, size_t capacity);
// The machine's own Program Files folder, from the system's 64-bit view of its settings
// (never the environment, which the user sets). Empty when it cannot be read.
void machineProgramFiles(char* out, size_t capacity);
