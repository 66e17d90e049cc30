#pragma once
// Folders that listed names need. A name such as "movie/movie01.mpg" carries its
// subfolder with a forward slash; the file functions take either separator.

// True when the name carries a subfolder.
bool hasSubfolder(const char* name);
// Creates each subfolder that the name needs under base, one level at a time. Folders
// that exist already are left as they are.
void createSubfolders(const char* base, const char* name);
// True when path names an existing file (not a folder).
bool isFile(const char* path);
// True when path is a whole path ("C:\…" or "\\server\share\…") of an existing folder.
// A relative or drive-relative path would name a folder that depends on where the
// program was started.
bool isAbsoluteFolder(const char* path);
