#pragma once
// What an elevated run makes for itself to run or trust later: made where only the system
// and the Administrators group may change it, and checked to be its own bytes before use.
#include <windows.h>

#include <vector>

// Full control for the system and the Administrators group, nothing for anyone else.
// A folder's is inherited by what is made inside it and takes none of its parent's
// rights; a named object's is owned by the Administrators group too, which no other
// user can make an object's owner (or, where the token may not name it, by the token's
// default owner).
enum class AdminOnly { Folder, NamedObject, NamedObjectOfDefaultOwner };
class AdminOnlySecurity {
public:
    explicit AdminOnlySecurity(AdminOnly kind = AdminOnly::Folder);
    ~AdminOnlySecurity();
    AdminOnlySecurity(const AdminOnlySecurity&) = delete;
    AdminOnlySecurity& operator=(const AdminOnlySecurity&) = delete;
    explicit operator bool() const { return descriptor_ != nullptr; }
    // Null when the descriptor could not be made; GetLastError says why.
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_ = {};
};

// True when the object's owner is the Administrators group or the system: an object
// that only an administrator or the system can have made.
bool ownedByAdministrators(HANDLE object);

// The whole content of an open file, read from its start.
bool readWholeFile(HANDLE file, std::vector<char>& out);
// The bytes of this process's own program file.
bool readRunningProgram(std::vector<char>& out);
// True when the open file holds exactly these bytes.
bool holdsBytes(HANDLE file, const std::vector<char>& bytes);

// Makes a folder with the access it is given. The system under the tests keeps no access
// list of its own, so tests read what the call is given; the program never changes it.
using ProtectedFolderMaker = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
extern ProtectedFolderMaker makeProtectedFolder;
// Gives a folder that stood before the access of security, its owner the Administrators
// group where the token allows; the Win32 error, or ERROR_SUCCESS.
DWORD protectFolder(const wchar_t* folder, const AdminOnlySecurity& security);
// True when both files can be read and hold the same bytes.
bool sameContent(const char* a, const char* b);
