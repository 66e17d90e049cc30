#pragma once
// Files and folders reached through handles that were checked, so that no name is looked
// up twice: a folder is opened as itself (never through a link), found to be the one its
// whole path names, and held without delete sharing, which keeps it from being renamed or
// replaced by a link while it is held; what lies in it is opened relative to that handle
// and deleted through its own handle.
#include <windows.h>

#include "engine/unique_handle.h"

// True when the open file or folder is the one its whole path names: neither the name
// itself nor a folder above it led elsewhere (a link that Windows would show as a reparse
// point, or that Wine follows and shows only in the name it keeps for the handle).
// path: a full path, with or without the "\\?\" prefix.
bool leadsWhereItsPathSays(HANDLE file, const wchar_t* path);

// A folder at a full path, opened as itself and checked: a folder, no reparse point, the
// one its path names. Held with read and write sharing only. Empty otherwise.
UniqueHandle openCheckedFolder(const wchar_t* path);
// The same, without the tests' call below: for the removal of a single leftover, which
// would otherwise take the point the tests mean for what follows a folder's check.
UniqueHandle openCheckedFolderUnseen(const wchar_t* path);
// A folder or file by a single name in a checked folder, opened relative to the folder's
// handle and never through a link: empty when nothing is there (GetLastError gives
// ERROR_FILE_NOT_FOUND), when it is a reparse point, or when it is another object's (a
// link Wine followed: ERROR_CANT_RESOLVE_FILENAME). folder: true for a folder, false for
// a file. Folders are held without delete sharing; a file opened for a change without
// any sharing, one opened with no access (only to be looked at) with all of it.
UniqueHandle openInFolder(HANDLE parent, const wchar_t* name, ACCESS_MASK access, bool folder);
// A new file by a single name in a checked folder, made relative to the folder's handle
// where nothing stands, without sharing; empty when it cannot be made there, or when the
// file made is not at that name in the folder (it goes again at once).
UniqueHandle createInFolder(HANDLE parent, const wchar_t* name, ACCESS_MASK access);
// Renames an open file (opened with DELETE) to a single name in a checked folder, given
// relative to the folder's handle. Without replace, a file at that name makes it fail.
bool renameInFolder(HANDLE file, HANDLE parent, const wchar_t* name, bool replace);
// Marks an open file or empty folder (opened with DELETE) for deletion at its close.
bool deleteAtClose(HANDLE file);
// The same for a file's name, read-only or not, without changing the attributes its
// other names (hard links) keep: opened with DELETE and both attribute rights.
bool deleteNameAtClose(HANDLE file);
// True when nothing stands at the name in the checked folder.
bool goneFromFolder(HANDLE parent, const wchar_t* name);

// Tests put a function here that is called once a folder's check is done and before
// anything in it is opened: the point at which a folder swapped for a link would
// mislead a program that looks its names up again. The program itself never sets it.
extern void (*afterFolderChecked)(const wchar_t* path);
