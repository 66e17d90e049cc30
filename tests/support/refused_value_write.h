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
    ~RefusedValueWrite() { writeRegistryValue = RegSetValueExA; }
    RefusedValueWrite(const RefusedValueWrite&) = delete;
    RefusedValueWrite& operator=(const RefusedValueWrite&) = delete;
    int calls() const { return calls_; }

private:
    static LONG WINAPI call(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
        if (++calls_ == refusedCall_) return ERROR_ACCESS_DENIED;
        return RegSetValueExA(key, name, reserved, type, data, size);
    }
    static inline int refusedCall_;
    static inline int calls_;
};

}  // namespace testing_support
