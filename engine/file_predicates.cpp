/*
 * Answers questions about paths from the attributes the system reports or from the text alone,
 * keeping no state between calls. Narrow paths are looked up through fileAttributes, wide ones
 * directly; a failed lookup reads as nothing there, except in isGone, which also weighs the error.
 */
#include "engine/file_predicates.h"

#include "engine/code_page.h"

bool isFile(const char* path) {
    DWORD attributes = fileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFolder(const char* path) {
    DWORD attributes = fileAttributes(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
    // test a missing path would pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool anythingAt(const char* path) { return fileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool isGone(const char* path) {
    if (fileAttributes(path) != INVALID_FILE_ATTRIBUTES) return false;
    // Read straight after the failed lookup, since another system call in between could replace
    // the error.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool isWholePath(const char* path) {
    // Tested left to right, so a short or empty path stops at its terminator; "C:a" fails at the
    // third character.
    bool drivePath = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '\\';
    return drivePath || (path[0] == '\\' && path[1] == '\\');
}

bool fileExists(const wchar_t* longPath) {
    DWORD attributes = GetFileAttributesW(longPath);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool anythingAt(const wchar_t* longPath) { return GetFileAttributesW(longPath) != INVALID_FILE_ATTRIBUTES; }

char* lastBackslash(char* path) {
    char* found = nullptr;
    // Shift-JIS allows 0x5C as a second byte, so the walk goes forward by whole characters.
    for (char* p = path; *p; p = nextChar(p)) {
        if (*p == '\\') found = p;
    }
    return found;
}

char* lastSeparator(char* text) {
    char* separator = nullptr;
    for (char* p = text; *p; p = nextChar(p)) {
        if (*p == '\\' || *p == '/') separator = p;
    }
    return separator;
}

const char* cutLastName(char* path) {
    char* separator = lastBackslash(path);
    if (!separator) return nullptr;
    *separator = '\0';
    // Points into the caller's buffer; "C:\a" leaves "C:", without the root's backslash.
    return separator + 1;
}

bool linksAndAttributesOf(HANDLE file, LinksAndAttributes& facts) {
    FILE_STANDARD_INFO standard;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    // Written only after both queries succeed, so a failure leaves facts unchanged.
    facts.links = standard.NumberOfLinks;
    facts.attributes = basic.FileAttributes;
    return true;
}
