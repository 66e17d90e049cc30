#include "support/unix_side.h"

#include <windows.h>

#include <cstdlib>

namespace testing_support {

namespace {

// Wine's own exports: the Windows path's Unix name (freed with HeapFree on the process
// heap), and a Linux program run from a Windows one (with wait, to its end).
using UnixFileName = char*(CDECL*)(const wchar_t*);
using UnixSpawn = LONG(CDECL*)(char* const* arguments, int wait);

}  // namespace

std::string unixPathOf(const std::string& windowsPath) {
    auto unixName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return "";
    wchar_t wide[MAX_PATH * 2];
    if (!MultiByteToWideChar(932, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2)) return "";
    char* name = unixName(wide);
    if (!name) return "";
    std::string path = name;
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

bool runLinux(const std::vector<std::string>& arguments) {
    auto spawn = reinterpret_cast<UnixSpawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn || arguments.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return spawn(argv.data(), 1) == 0;
}

ImmutableFile::ImmutableFile(const std::string& path) : unixPath_(unixPathOf(path)) {
    marked_ = !unixPath_.empty() && runLinux({"/usr/bin/chattr", "+i", unixPath_});
}

ImmutableFile::~ImmutableFile() { release(); }

void ImmutableFile::release() {
    if (marked_) runLinux({"/usr/bin/chattr", "-i", unixPath_});
    marked_ = false;
}

}  // namespace testing_support
