#pragma once
#include <windows.h>

#include <cstddef>

// The path of a shell special folder (a CSIDL number) in out[length], or the empty
// string when it cannot be had or does not fit. The folder is not created.
BOOL specialFolderPath(int csidl, char* out, size_t length);
