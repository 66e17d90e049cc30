#include "engine/file_owner.h"

#include <aclapi.h>

#include <mutex>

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

// The owner a file this run makes is given, read back from one it makes in the temporary
// folder and removes at once. Empty (no such owner) when none can be made.
struct OwnFilesOwner {
    alignas(SID) unsigned char sid[kSidCapacity] = {};
    bool known = false;
};

const OwnFilesOwner& ownFilesOwner() {
    static OwnFilesOwner owner;
    static std::once_flag probed;
    std::call_once(probed, [] {
        wchar_t folder[MAX_PATH + 1];
        wchar_t probe[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH || !GetTempFileNameW(folder, L"vlo", 0, probe)) return;
        // GetTempFileNameW made the file; it is opened once more only to go at its close.
        UniqueHandle file(CreateFileW(probe, READ_CONTROL | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
        if (!file) {
            DeleteFileW(probe);
            return;
        }
        owner.known = ownerOfHandle(file.get(), owner.sid, sizeof owner.sid);
    });
    return owner;
}

}  // namespace

FileOwnerCall readFileOwner = ownerFromSystem;

bool ownedByAdministrators(const wchar_t* longPath) {
    alignas(SID) unsigned char sid[kSidCapacity];
    if (!readFileOwner(longPath, sid, sizeof sid)) return false;
    PSID owner = sid;
    if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid)) return true;
    const OwnFilesOwner& own = ownFilesOwner();
    return own.known && EqualSid(owner, const_cast<unsigned char*>(own.sid));
}
