/*
 * Builds access lists that name only the system and the Administrators group, and reads and
 * compares files byte for byte. AdminOnlySecurity owns one descriptor and lends it to calls that
 * make an object, through attributes(), or to protectFolder, which puts its list on a folder that
 * already stands. The comparisons and readRunningProgram all go through readWholeFile, so its size
 * limit and its check for a growing file hold for them too.
 */
#include "engine/protected_files.h"

#include <aclapi.h>
#include <sddl.h>

#include "engine/code_page.h"
#include "engine/unique_handle.h"

ProtectedFolderMaker makeProtectedFolder = CreateDirectoryW;

AdminOnlySecurity::AdminOnlySecurity(AdminOnly kind) {
    // P: the parent's list is not inherited; OICI: files and folders made inside get it.
    const wchar_t* text = kind == AdminOnly::Folder        ? L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                          : kind == AdminOnly::NamedObject ? L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)"
                                                           : L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor_, nullptr)) {
        descriptor_ = nullptr;
        return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

AdminOnlySecurity::~AdminOnlySecurity() {
    // The conversion allocates with LocalAlloc, so LocalFree is its match. What attributes() and
    // descriptor() hand out points here, so this object must outlive its use.
    if (descriptor_) LocalFree(descriptor_);
}

bool ownedByAdministrators(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // The owner points into the descriptor, so the answer is worked out before that is freed.
    const bool administrators =
        owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return administrators;
}

bool readWholeFile(HANDLE file, std::vector<char>& out) {
    LARGE_INTEGER size = {};
    LARGE_INTEGER start = {};
    // The limit, 256 MiB, bounds the memory taken below. Going back to the start lets a handle
    // that was already read be read again.
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 256 * 1024 * 1024 ||
        !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return false;
    }
    out.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < out.size()) {
        DWORD read = 0;
        // At most 1 MiB is asked for at a time: 2.5 MiB takes reads of 1, 1 and 0.5 MiB. A shorter
        // read is fine, as done moves on by what came.
        const DWORD chunk = static_cast<DWORD>(out.size() - done < (1u << 20) ? out.size() - done : (1u << 20));
        // Reading 0 bytes before the end means that the file shrank after its size was taken.
        if (!ReadFile(file, out.data() + done, chunk, &read, nullptr) || read == 0) return false;
        done += read;
    }
    // A file that grew while it was read is not the one whose size was taken.
    char extra;
    DWORD read = 0;
    return ReadFile(file, &extra, 1, &read, nullptr) && read == 0;
}

bool readRunningProgram(std::vector<char>& out) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that was cut to fit gives MAX_PATH itself as the length, so that counts as a failure.
    if (length == 0 || length >= MAX_PATH) return false;
    // Without FILE_SHARE_WRITE no one can open the file for writing while it is being read.
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && readWholeFile(file.get(), out);
}

bool holdsBytes(HANDLE file, const std::vector<char>& bytes) {
    std::vector<char> content;
    return readWholeFile(file, content) && content == bytes;
}

DWORD protectFolder(const wchar_t* folder, const AdminOnlySecurity& security) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!security || !GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted) || !present) {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    // The owner first: a user who owns the folder could otherwise give it back to anyone.
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        SetNamedSecurityInfoW(const_cast<wchar_t*>(folder), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators,
                              nullptr, nullptr, nullptr);
    }
    // The list alone does not carry the descriptor's P flag, so
    // PROTECTED_DACL_SECURITY_INFORMATION is what stops the parent's rights from being inherited.
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(folder), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr);
}

bool sameContent(const char* a, const char* b) {
    WidePath wideA(a);
    WidePath wideB(b);
    if (!wideA || !wideB) return false;
    UniqueHandle first(CreateFileW(wideA.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    // A link at b is opened as itself and not followed, so the file it points to is never what
    // gets compared.
    UniqueHandle second(CreateFileW(wideB.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::vector<char> bytes;
    return first && second && readWholeFile(first.get(), bytes) && holdsBytes(second.get(), bytes);
}
