#pragma once
// What an elevated run makes for itself to run or trust later: made where only the system
// and the Administrators group may change it, and checked to be its own bytes before use.
#include <windows.h>

#include <vector>

// The access of a folder (and of what is made inside it) that only the system and the
// Administrators group may change: full control for both, nothing else, and none of the
// parent's rights inherited.
class AdminOnlySecurity {
public:
    AdminOnlySecurity();
    ~AdminOnlySecurity();
    AdminOnlySecurity(const AdminOnlySecurity&) = delete;
    AdminOnlySecurity& operator=(const AdminOnlySecurity&) = delete;
    explicit operator bool() const { return descriptor_ != nullptr; }
    // Null when the descriptor could not be made; GetLastError says why.
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_ = {};
};

// The whole content of an open file, read from its start.
bool readWholeFile(HANDLE file, std::vector<char>& out);
// The bytes of this process's own program file.
bool readRunningProgram(std::vector<char>& out);
// True when the open file holds exactly these bytes.
bool holdsBytes(HANDLE file, const std::vector<char>& bytes);
