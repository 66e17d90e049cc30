#pragma once
// Whose a file is. The start-up repair acts on the journal and the staged and moved-aside
// files it names only when an elevated run of these programs could have made them: a
// user who can write in the game's folder could otherwise forge them and have the
// repair replace or delete the game's files with administrator rights.
#include <windows.h>

// The owner of the file at a long path, copied into owner (capacity bytes). Tests put a
// function of their own here, since Wine keeps no owner a file is given (every file
// reads as the asking user's); the program itself never changes it.
using FileOwnerCall = bool (*)(const wchar_t* longPath, PSID owner, DWORD capacity);
extern FileOwnerCall readFileOwner;
// The owner of an open file, for the same reason: the owner this run's own new files get
// is read through it, from a file the run makes for that alone.
using HandleOwnerCall = bool (*)(HANDLE file, PSID owner, DWORD capacity);
extern HandleOwnerCall readHandleOwner;
// Tests put a function here that is called with the path of that file once it is made and
// before its owner is read: the point at which another program of the same user would put
// a file of its own at that name, to be read in its place. The program itself never sets it.
extern void (*afterOwnerProbeMade)(const wchar_t* path);

// True when the file is owned by Administrators or SYSTEM, or by the owner this run's
// own new files get (Administrators for an elevated run, which changes nothing; on a
// system that keeps no owners, the owner every file reads as).
bool ownedByAdministrators(const wchar_t* longPath);
