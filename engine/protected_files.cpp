#include "engine/protected_files.h"

#include <aclapi.h>
#include <sddl.h>

#include "engine/unique_handle.h"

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
    if (descriptor_) LocalFree(descriptor_);
}

bool ownedByAdministrators(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool administrators =
        owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return administrators;
}

bool readWholeFile(HANDLE file, std::vector<char>& out) {
    LARGE_INTEGER size = {};
    LARGE_INTEGER start = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 256 * 1024 * 1024 ||
        !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return false;
    }
    out.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < out.size()) {
        DWORD read = 0;
        const DWORD chunk = static_cast<DWORD>(out.size() - done < (1u << 20) ? out.size() - done : (1u << 20));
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
    if (length == 0 || length >= MAX_PATH) return false;
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && readWholeFile(file.get(), out);
}

bool holdsBytes(HANDLE file, const std::vector<char>& bytes) {
    std::vector<char> content;
    return readWholeFile(file, content) && content == bytes;
}
