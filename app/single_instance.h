#pragma once
// One copy of either program at a time, on the whole machine.
#include <windows.h>

// Claims the single-instance mutex, or, where it cannot be had, looks for an elevated
// program's window of the class and title. True when another copy runs.
bool anotherCopyRuns(const wchar_t* className, const wchar_t* title);
// The single-instance mutex this copy holds; null before anotherCopyRuns claimed it.
HANDLE singleInstanceHandle();
