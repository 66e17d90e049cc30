// Stands in for a program that the shell opens: writes its current folder, its command
// line and the program that started it to the file that tests name in the registry
// (kOpenRecordKey), so that tests can see what the shell launched, from where, with
// what and through whom. The registry, not the environment: a program that the
// desktop's shell starts has the shell's environment, not the test's.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>

#include "engine/unique_handle.h"
#include "support/open_record.h"

namespace {

// The file name of the process that started this one, or "" when it cannot be had.
void parentName(char* name, size_t capacity) {
    name[0] = '\0';
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more && parent; more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == parent) {
            std::snprintf(name, capacity, "%s", entry.szExeFile);
            break;
        }
    }
}

}  // namespace

int main() {
    char recordPath[MAX_PATH] = {};
    DWORD size = sizeof recordPath;
    if (RegGetValueA(HKEY_CURRENT_USER, kOpenRecordKey, kOpenRecordValue, RRF_RT_REG_SZ, nullptr, recordPath,
                     &size) != ERROR_SUCCESS) {
        return 2;
    }
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    char parent[MAX_PATH];
    parentName(parent, sizeof parent);
    char temporary[MAX_PATH + 8];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", recordPath);
    FILE* out = std::fopen(temporary, "wb");
    if (!out) return 1;
    std::fprintf(out, "%s\n%s\n%s\n", folder, GetCommandLineA(), parent);
    std::fclose(out);
    // Appears whole or not at all.
    MoveFileExA(temporary, recordPath, MOVEFILE_REPLACE_EXISTING);
    return 0;
}
