#pragma once
// A Restart Manager that names a holder, which Wine's does not: it says that "Velmora
// ランチャー", process 4321, holds the file whose path ends with heldName, and that
// nothing holds any other file.
#include <windows.h>
#include <restartmanager.h>

#include <cwchar>
#include <string>

#include "engine/running_programs.h"

namespace testing_support {

struct NamedHolder {
    static inline std::wstring heldName;
    static DWORD query(const wchar_t* path, RM_PROCESS_INFO* programs, UINT capacity, UINT* count) {
        *count = 0;
        const std::wstring file(path);
        if (capacity == 0 || file.size() < heldName.size() ||
            file.compare(file.size() - heldName.size(), heldName.size(), heldName) != 0) {
            return ERROR_SUCCESS;
        }
        programs[0] = RM_PROCESS_INFO{};
        programs[0].Process.dwProcessId = 4321;
        std::wcscpy(programs[0].strAppName, L"Velmora ランチャー");
        *count = 1;
        return ERROR_SUCCESS;
    }
    // Puts this one in the system's place for the scope, naming the holder of heldName.
    explicit NamedHolder(const std::wstring& held) : saved(queryHolders) {
        heldName = held;
        queryHolders = query;
    }
    ~NamedHolder() { queryHolders = saved; }
    HolderQuery saved;
};

}  // namespace testing_support
