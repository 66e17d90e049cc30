#include "engine/file_owner.h"

#include <aclapi.h>
#include <ntsecapi.h>
#include <strsafe.h>

#include "engine/unique_handle.h"

namespace {

constexpr DWORD kSidCapacity = SECURITY_MAX_SID_SIZE;

bool ownerOfHandle(HANDLE file, PSID owner, DWORD capacity) {
    PSID found = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &found, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool copied = found && IsValidSid(found) && CopySid(capacity, owner, found);
    LocalFree(descriptor);
    return copied;
}

bool ownerFromSystem(const wchar_t* longPath, PSID owner, DWORD capacity) {
    UniqueHandle file(CreateFileW(longPath, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    return file && ownerOfHandle(file.get(), owner, capacity);
}

// The owner a file this run makes is given, read through the handle that made it. The
// file is made where nothing stood, under a random name, without sharing, and goes at its
// close: no name is looked up again, so no other program can put a file of its own in its
// place. It lies in the system's own temporary folder, never one the environment names: a
// user's own environment reaches an elevated program too, and could name a share whose
// server says who owns each file. False when no such file can be made.
bool ownFilesOwner(PSID owner, DWORD capacity) {
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char bytes[16];
        if (!RtlGenRandom(bytes, sizeof bytes)) return false;
        wchar_t digits[2 * sizeof bytes + 1];
        for (size_t i = 0; i < sizeof bytes; ++i) StringCchPrintfW(digits + 2 * i, 3, L"%02x", bytes[i]);
        wchar_t probe[MAX_PATH + 64];
        if (FAILED(StringCchPrintfW(probe, MAX_PATH + 64, L"%s%sTemp\\vlo%s.tmp", windows,
                                    windows[length - 1] == L'\\' ? L"" : L"\\", digits))) {
            return false;
        }
        const DWORD flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT;
        UniqueHandle file(CreateFileW(probe, READ_CONTROL | DELETE, 0, nullptr, CREATE_NEW, flags, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        if (afterOwnerProbeMade) afterOwnerProbeMade(probe);
        return readHandleOwner(file.get(), owner, capacity);
    }
    return false;
}

}  // namespace

FileOwnerCall readFileOwner = ownerFromSystem;
HandleOwnerCall readHandleOwner = ownerOfHandle;
void (*afterOwnerProbeMade)(const wchar_t* path) = nullptr;

bool ownedByAdministrators(const wchar_t* longPath) {
    alignas(SID) unsigned char sid[kSidCapacity];
    if (!readFileOwner(longPath, sid, sizeof sid)) return false;
    PSID owner = sid;
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) return true;
    // Asked each time rather than kept: the repair asks only about the few files it would act on.
    alignas(SID) unsigned char own[kSidCapacity];
    return ownFilesOwner(own, sizeof own) && EqualSid(owner, own);
}
