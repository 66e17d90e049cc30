#pragma once
// Makes the copier's handle information call refuse one kind of request (times and
// attributes, or renames), every time, only the n-th time, or the n-th to the m-th, and
// passes every other request to the platform. The platform refuses neither on demand.
#include <windows.h>

#include "engine/file_copier.h"

namespace testing_support {

class RefusedInformationCall {
public:
    explicit RefusedInformationCall(FILE_INFO_BY_HANDLE_CLASS refused, int onlyCall = 0, int lastCall = 0) {
        refused_ = refused;
        onlyCall_ = onlyCall;
        lastCall_ = lastCall ? lastCall : onlyCall;
        calls_ = 0;
        setFileInformation = call;
    }
    ~RefusedInformationCall() { setFileInformation = SetFileInformationByHandle; }
    RefusedInformationCall(const RefusedInformationCall&) = delete;
    RefusedInformationCall& operator=(const RefusedInformationCall&) = delete;
    // How many requests of the refused kind were made.
    int calls() const { return calls_; }

private:
    static BOOL WINAPI call(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
        if (kind == refused_ && (++calls_, onlyCall_ == 0 || (calls_ >= onlyCall_ && calls_ <= lastCall_))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return SetFileInformationByHandle(file, kind, info, size);
    }
    static inline FILE_INFO_BY_HANDLE_CLASS refused_;
    static inline int onlyCall_;
    static inline int lastCall_;
    static inline int calls_;
};

}  // namespace testing_support
