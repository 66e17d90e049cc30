// The installation record: HKLM\<recordKeyPath> with the values Dir, CD and InstType.
// It is read in readRecord and written in writeRecord, nowhere else.
#include <cstring>
#include <cwchar>

#include "engine/code_page.h"
#include "engine/debug_log.h"
#include "engine/installation.h"

namespace {
constexpr size_t kValueNameCapacity = 16;  // "Dir", "CD", "InstType"

// The folder held in its 8.3 form (a name code page 932 cannot hold) by its real name, as
// the system spells it, into out with a zero after its terminator: the record's format.
// Only where every program that reads the record on this system can read that name: one
// that reads through the ANSI functions gets it in the system's code page (a Japanese
// system gives '?' for "É"), and reads at most 259 bytes. False otherwise: the held form
// is stored, which every reader can use.
bool realNameForRecord(const char* held, wchar_t* out, size_t capacity, int& count) {
    wchar_t wide[kTextCapacity];
    if (!toWide(wide, kTextCapacity, held)) return false;
    const DWORD length = GetLongPathNameW(wide, out, static_cast<DWORD>(capacity));
    if (length == 0 || length + 2 > capacity || std::wcscmp(out, wide) == 0) return false;
    BOOL lost = FALSE;
    const UINT systemCodePage = GetACP();
    const int bytes = WideCharToMultiByte(systemCodePage, systemCodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, out,
                                          -1, nullptr, 0, nullptr, systemCodePage == CP_UTF8 ? nullptr : &lost);
    if (bytes == 0 || lost || static_cast<size_t>(bytes) + 1 > kTextCapacity) return false;
    out[length + 1] = L'\0';
    count = static_cast<int>(length + 2);
    return true;
}
// A real name whose folder is gone has no 8.3 form left to look up (the player deleted it
// by hand): the record is still the installation's, and only its group and record are
// left to remove. It is held with '?' for each character code page 932 cannot hold, a
// name no file can have, so it names that folder as gone and never some other one.
bool nameOfFolderGone(const wchar_t* real, char* out, size_t capacity) {
    if (GetFileAttributesW(real) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    std::memset(out, 0, capacity);
    const int bytes = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, real, -1, out,
                                          static_cast<int>(capacity) - 1, "?", nullptr);
    return bytes > 0;
}
}  // namespace

RegistryValueWrite writeRegistryValue = RegSetValueExW;

void Installation::closeKey() { registryKey.reset(); }

bool Installation::openKey(const char* subkey) {
    closeKey();
    HKEY key = nullptr;
    WideText<kTextCapacity> wideSubkey(subkey);
    if (!wideSubkey || RegOpenKeyExW(HKEY_LOCAL_MACHINE, wideSubkey.text, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    registryKey.reset(key);
    return true;
}

bool Installation::createKey(const char* subkey) {
    closeKey();
    HKEY key = nullptr;
    WideText<kTextCapacity> wideSubkey(subkey);
    if (!wideSubkey || RegCreateKeyExW(HKEY_LOCAL_MACHINE, wideSubkey.text, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    registryKey.reset(key);
    return true;
}

bool Installation::setValue(const char* name, DWORD type, const void* data, DWORD byteCount) {
    WideText<kValueNameCapacity> wideName(name);
    if (!wideName || writeRegistryValue(registryKey.get(), wideName.text, 0, type, static_cast<const BYTE*>(data),
                                        byteCount) != ERROR_SUCCESS) {
        closeKey();
        return false;
    }
    return true;
}

bool Installation::queryValue(const char* name, void* buffer, DWORD capacity) {
    DWORD type = 0;
    DWORD size = capacity;
    WideText<kValueNameCapacity> wideName(name);
    if (!wideName || RegQueryValueExW(registryKey.get(), wideName.text, nullptr, &type, static_cast<BYTE*>(buffer),
                                      &size) != ERROR_SUCCESS) {
        closeKey();
        return false;
    }
    return true;
}

bool Installation::deleteKey(const char* subkey) {
    WideText<kTextCapacity> wideSubkey(subkey);
    return wideSubkey && RegDeleteKeyW(HKEY_LOCAL_MACHINE, wideSubkey.text) == ERROR_SUCCESS;
}

// The installer's format: the text, its terminator and the byte after it in the field.
// A 259-byte folder has no byte after its terminator, so it is stored with the
// terminator alone. Those bytes are stored as RegSetValueExA stores them on a Japanese
// Windows: each converted from code page 932, the byte after the terminator included.
bool Installation::writeTextValue(const char* name, const char* field) {
    wchar_t real[kTextCapacity];
    int realCount = 0;
    if (std::strcmp(name, "Dir") == 0 && realNameForRecord(field, real, kTextCapacity, realCount)) {
        return setValue(name, REG_SZ, real, static_cast<DWORD>(realCount * sizeof(wchar_t)));
    }
    size_t length = strnlen(field, kTextCapacity - 1);
    int count = static_cast<int>(length + 2 <= kTextCapacity ? length + 2 : length + 1);
    wchar_t wide[kTextCapacity + 1];
    int wideCount = MultiByteToWideChar(kTextCodePage, 0, field, count, wide, kTextCapacity);
    if (wideCount == 0) return false;
    // RegSetValueExW counts in a terminator it finds right after the data when the data
    // ends without one; the A form never does. The element after the data is never one,
    // so that the value holds exactly the characters counted.
    wide[wideCount] = L'?';
    return setValue(name, REG_SZ, wide, static_cast<DWORD>(wideCount * sizeof(wchar_t)));
}

// Read through a scratch buffer, so that the field changes only when the value fits.
// The data is taken byte for byte whatever its type, and the field always ends up a
// terminated string within its 260 bytes. A text value reaches the field in code page
// 932, as RegQueryValueExA gives it on a Japanese Windows; a character that code page
// cannot hold makes the value unreadable, unless it names a folder by its 8.3 form or a
// folder that is gone (see nameOfFolderGone).
bool Installation::readTextValue(const char* name, char* field) {
    char scratch[kTextCapacity + 1];
    std::memset(scratch, 0, sizeof scratch);
    wchar_t wide[kTextCapacity];
    DWORD type = 0;
    DWORD size = sizeof wide;
    WideText<kValueNameCapacity> wideName(name);
    if (!wideName || RegQueryValueExW(registryKey.get(), wideName.text, nullptr, &type, reinterpret_cast<BYTE*>(wide),
                                      &size) != ERROR_SUCCESS) {
        closeKey();
        return false;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        BOOL lost = FALSE;
        const int wideCount = static_cast<int>(size / sizeof(wchar_t));
        int bytes = wideCount == 0 ? 0
                                   : WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide, wideCount, scratch,
                                                         kTextCapacity, nullptr, &lost);
        if ((wideCount > 0 && bytes == 0) || lost) {
            // A folder named by a real name code page 932 cannot hold (stored where the
            // system's code page holds it) is taken in the 8.3 form its volume keeps.
            std::memset(scratch, 0, sizeof scratch);
            if (!std::wmemchr(wide, L'\0', static_cast<size_t>(wideCount)) ||
                (!fromSystemPath(scratch, kTextCapacity, wide) &&
                 (std::strcmp(name, "Dir") != 0 || !nameOfFolderGone(wide, scratch, kTextCapacity)))) {
                closeKey();
                return false;
            }
            bytes = static_cast<int>(std::strlen(scratch) + 1);
        }
        size = static_cast<DWORD>(bytes);
    } else {
        // Any other type comes byte for byte, and only as much as the field holds.
        if (size > kTextCapacity) {
            closeKey();
            return false;
        }
        std::memcpy(scratch, wide, size);
    }
    // A value without a terminator that fills all 260 bytes would need a 261st byte:
    // it does not fit the field.
    if (size >= kTextCapacity && std::memchr(scratch, '\0', kTextCapacity) == nullptr) {
        closeKey();
        return false;
    }
    std::memcpy(field, scratch, kTextCapacity);
    field[kTextCapacity - 1] = '\0';
    return true;
}

bool Installation::writeRecord() {
    if (!createKey(recordKeyPath)) return false;
    debugLog("create <%s>", recordKeyPath);
    if (!writeTextValue("Dir", installDir)) return false;
    debugLog("Dir <%s>", installDir);
    if (!writeTextValue("CD", sourceDir)) return false;
    debugLog("CD <%s>", sourceDir);
    int32_t type = installType;
    if (!setValue("InstType", REG_DWORD, &type, sizeof type)) return false;
    debugLog("InstType <%d>", installType);
    closeKey();
    return true;
}

bool Installation::readRecord() {
    if (!openKey(recordKeyPath)) return false;
    debugLog("open <%s>", recordKeyPath);
    if (!readTextValue("Dir", installDir)) return false;
    debugLog("Dir <%s>", installDir);
    // A usable Dir alone makes the record an installation: a record whose other values
    // cannot be read would otherwise count as none, and an install over it would put a
    // second copy elsewhere and leave this one without a record. A value that cannot be
    // read is taken as none (a failed read closes the key, which is opened again).
    if (!readTextValue("CD", sourceDir)) {
        sourceDir[0] = '\0';
        if (!openKey(recordKeyPath)) return true;
    }
    debugLog("CD <%s>", sourceDir);
    int32_t type = 0;
    if (!queryValue("InstType", &type, sizeof type)) {
        type = 0;
        if (!openKey(recordKeyPath)) {
            installType = 0;
            return true;
        }
    }
    installType = type;
    debugLog("InstType <%d>", installType);
    closeKey();
    return true;
}
