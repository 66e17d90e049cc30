/*
 * Appends lines holding a time in milliseconds, the process id and a caller's text to the file
 * that VELMORA_PROFILE names, and does nothing when that variable is unset.
 */
#pragma once
#include <windows.h>
#include <cstdio>
inline void profileMark(const char* what) {
    static FILE* out = [] {
        char path[512];
        DWORD n = GetEnvironmentVariableA("VELMORA_PROFILE", path, sizeof path);
        return (n && n < sizeof path) ? std::fopen(path, "a") : nullptr;
    }();
    if (!out) return;
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    std::fprintf(out, "%.3f %lu %s\n", c.QuadPart * 1000.0 / f.QuadPart, GetCurrentProcessId(), what);
    std::fflush(out);
}
