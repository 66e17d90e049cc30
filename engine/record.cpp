// The installation record: HKLM\<recordKeyPath> with the values Dir, CD and InstType.
// It is read in readRecord and written in writeRecord, nowhere else.
#include <cstring>

#include "engine/setup_engine.h"

RegistryValueWrite writeRegistryValue = RegSetValueExA;

void SetupEngine::closeKey() { registryKey.reset(); }

bool SetupEngine::openKey(const char* subkey) {
    closeKey();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    registryKey.reset(key);
    return true;
}

bool SetupEngine::createKey(const char* subkey) {
    closeKey();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    registryKey.reset(key);
    return true;
}

bool SetupEngine::setValue(const char* name, DWORD type, const void* data, DWORD byteCount) {
    if (writeRegistryValue(registryKey.get(), name, 0, type, static_cast<const BYTE*>(data),
                       byteCount) != ERROR_SUCCESS) {
        closeKey();
        return false;
    }
    return true;
}

bool SetupEngine::queryValue(const char* name, void* buffer, DWORD capacity) {
    DWORD type = 0;
    DWORD size = capacity;
    if (RegQueryValueExA(registryKey.get(), name, nullptr, &type, static_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS) {
        closeKey();
        return false;
    }
    return true;
}

bool SetupEngine::deleteKey(const char* subkey) {
    return RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey) == ERROR_SUCCESS;
}

// The installer's format: the text, its terminator and the byte after it in the field.
// A 259-byte folder has no byte after its terminator, so it is stored with the
// terminator alone.
bool SetupEngine::writeTextValue(const char* name, const char* field) {
    size_t length = strnlen(field, kTextCapacity - 1);
    DWORD count = static_cast<DWORD>(length + 2 <= kTextCapacity ? length + 2 : length + 1);
    return setValue(name, REG_SZ, field, count);
}

// Read through a scratch buffer, so that the field changes only when the value fits.
// The data is taken byte for byte whatever its type, and the field always ends up a
// terminated string within its 260 bytes.
bool SetupEngine::readTextValue(const char* name, char* field) {
    char scratch[kTextCapacity + 1];
    std::memset(scratch, 0, sizeof scratch);
    DWORD type = 0;
    DWORD size = kTextCapacity;
    if (RegQueryValueExA(registryKey.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(scratch),
                         &size) != ERROR_SUCCESS) {
        closeKey();
        return false;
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

bool SetupEngine::writeRecord() {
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

bool SetupEngine::readRecord() {
    if (!openKey(recordKeyPath)) return false;
    debugLog("open <%s>", recordKeyPath);
    if (!readTextValue("Dir", installDir)) return false;
    debugLog("Dir <%s>", installDir);
    if (!readTextValue("CD", sourceDir)) return false;
    debugLog("CD <%s>", sourceDir);
    int32_t type = 0;
    if (!queryValue("InstType", &type, sizeof type)) return false;
    installType = type;
    debugLog("InstType <%d>", installType);
    closeKey();
    return true;
}
