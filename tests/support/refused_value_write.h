#pragma once
// Makes the record's value writes refuse the n-th write and passes every other write to
// the registry. The registry refuses no write on demand.
#include <windows.h>

#include "engine/setup_engine.h"

namespace testing_support {

class RefusedValueWrite {
public:
    explicit RefusedValueWrite(int refusedCall) {
        refusedCall_ = refusedCall;
        calls_ = 0;
        writeRegistryValue = call;
    }
    ~RefusedValueWrite() { writeRegistryValue = RegSetValueExW; }
    RefusedValueWrite(const RefusedValueWrite&) = delete;
    RefusedValueWrite& operator=(const RefusedValueWrite&) = delete;
    int calls() const { return calls_; }

private:
    static LONG WINAPI call(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
        if (++calls_ == refusedCall_) return ERROR_ACCESS_DENIED;
        return RegSetValueExW(key, name, reserved, type, data, size);
    }
    static inline int refusedCall_;
    static inline int calls_;
};

}  // namespace testing_support
