// Stands in for a program that the shell opens: writes its current folder and its
// command line to the file named by VELMORA_OPEN_RECORD, so that tests can see what the
// shell launched, from where and with what.
#include <windows.h>

#include <cstdio>

int main() {
    char recordPath[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VELMORA_OPEN_RECORD", recordPath, sizeof recordPath);
    if (length == 0 || length >= sizeof recordPath) return 2;
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    char temporary[MAX_PATH + 8];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", recordPath);
    FILE* out = std::fopen(temporary, "wb");
    if (!out) return 1;
    std::fprintf(out, "%s\n%s\n", folder, GetCommandLineA());
    std::fclose(out);
    // Appears whole or not at all.
    MoveFileExA(temporary, recordPath, MOVEFILE_REPLACE_EXISTING);
    return 0;
}
