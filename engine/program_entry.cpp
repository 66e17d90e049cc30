/*
 * Writes, refreshes, removes and checks the game's entry under HKLM. A full write deletes the old
 * key, makes it anew and hands the open key to writeValues, whose helpers convert each text to
 * UTF-16 and store it through writeRegistryValue, the same function pointer the installation
 * record uses. The first value that fails is logged and ends the write with false, leaving the
 * values before it in place. No state is kept between calls: each opens the key for itself, with
 * no more rights than its own work needs.
 */
#include "engine/program_entry.h"

#include <cstdint>
#include <cwchar>
// Before strsafe.h, which poisons the wide printf functions <string> names.
#include <string>

#include <strsafe.h>

#include "engine/code_page.h"
#include "engine/file_version.h"
#include "engine/folders.h"
#include "engine/run_log.h"
#include "engine/text_format.h"

namespace {

// Every call names the 32-bit view: a 64-bit tool or a 64-bit Windows must find the
// entry where the 32-bit programs of this game keep it.
constexpr REGSAM kView = KEY_WOW64_32KEY;
// The wide name serves the calls that delete and query the value; writeVersion stores it under a
// narrow literal of the same spelling, so the two must change together.
constexpr wchar_t kDisplayVersion[] = L"DisplayVersion";
constexpr size_t kEntryTextCapacity = 1024;
constexpr size_t kVersionCapacity = 32;  // "65535.65535.65535.65535"

bool entryKeyWide(wchar_t* out, size_t capacity) { return toWide(out, capacity, kProgramEntryKey); }

// ERROR_SUCCESS when no entry stands afterwards.
LONG deleteEntry() {
    wchar_t path[kTextCapacity];
    if (!entryKeyWide(path, kTextCapacity)) return ERROR_NO_UNICODE_TRANSLATION;
    HKEY opened = nullptr;
    // RegDeleteTreeW needs these rights: to list and delete the keys under this one and, as it
    // gets no subkey name, to delete the key's own values.
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0,
                                DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | kView, &opened);
    // No entry is the state asked for, so a first install and a second removal both go on as
    // successes.
    if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    {
        // A key with keys under it cannot be deleted: one that another tool or a hand put
        // there would keep the entry, and so every later install and uninstall, failing.
        UniqueKey key(opened);
        // Without a subkey name this empties the key but leaves the key itself standing, which
        // RegDeleteKeyExW then removes.
        result = RegDeleteTreeW(key.get(), nullptr);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return result;
    }
    // This call goes by path, not by the handle opened above, so the view must be named again: a
    // 64-bit build would otherwise look in the 64-bit view.
    result = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, kView, 0);
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

// The text in what completes the sentence, as "removed" or "made" does. The error code is passed
// in rather than taken from GetLastError, because registry functions return theirs.
void logKeyFailure(const char* what, LONG error) {
    char text[kEntryTextCapacity];
    if (formatText(text, sizeof text, "the key HKLM\\%s could not be %s", kProgramEntryKey, what)) {
        logFailure(text, static_cast<DWORD>(error));
    }
}

// The value's write failed: the log names the value, the key and the system's error.
bool refuseValue(const char* name, LONG error) {
    char what[kEntryTextCapacity];
    if (formatText(what, sizeof what, "the value %s of HKLM\\%s could not be written", name, kProgramEntryKey)) {
        logFailure(what, static_cast<DWORD>(error));
    }
    // Always false, so that a caller can log and fail in one expression: result == ERROR_SUCCESS
    // || refuseValue(name, result).
    return false;
}

bool writeText(HKEY key, const char* name, const char* text) {
    wchar_t wideName[32];
    wchar_t wideText[kEntryTextCapacity];
    if (!toWide(wideName, 32, name) || !toWide(wideText, kEntryTextCapacity, text)) {
        return refuseValue(name, ERROR_NO_UNICODE_TRANSLATION);
    }
    // The size of a REG_SZ value is in bytes and takes in the terminator: "1.0" is (3 + 1) * 2 = 8
    // bytes.
    const DWORD bytes = static_cast<DWORD>((std::wcslen(wideText) + 1) * sizeof(wchar_t));
    const LONG result = writeRegistryValue(key, wideName, 0, REG_SZ, reinterpret_cast<const BYTE*>(wideText), bytes);
    return result == ERROR_SUCCESS || refuseValue(name, result);
}

// A value that names a folder: the folder by its real name, between two texts. Inside, a
// folder Shift-JIS cannot name is held by its 8.3 form ("C:\\Jeux\\_DIT~YH4"), which
// neither a player reading the list nor a tool would recognise.
bool writeFolderText(HKEY key, const char* name, const char* before, const char* folder, const char* after) {
    // The longest name passed in, QuietUninstallString, takes 20 characters and a terminator.
    wchar_t wideName[32];
    wchar_t wideBefore[kEntryTextCapacity];
    wchar_t wideAfter[kEntryTextCapacity];
    WidePath wideFolder(folder);
    if (!toWide(wideName, 32, name) || !toWide(wideBefore, kEntryTextCapacity, before) ||
        !toWide(wideAfter, kEntryTextCapacity, after) || !wideFolder) {
        return refuseValue(name, ERROR_NO_UNICODE_TRANSLATION);
    }
    wchar_t longFolder[kEntryTextCapacity];
    const DWORD length = GetLongPathNameW(wideFolder.text, longFolder, kEntryTextCapacity);
    // GetLongPathNameW gives 0 when it fails, as for a folder that is gone, and the size it needs
    // when the buffer is too small. In both cases the held form is shown, since an ugly name still
    // leads to the folder.
    const wchar_t* shown = length > 0 && length < kEntryTextCapacity ? longFolder : wideFolder.text;
    wchar_t text[kEntryTextCapacity];
    // StringCchPrintfW reports a text it had to cut as a failure, so a command or path that is too
    // long is refused and never stored in part.
    if (FAILED(StringCchPrintfW(text, kEntryTextCapacity, L"%s%s%s", wideBefore, shown, wideAfter))) {
        return refuseValue(name, ERROR_FILENAME_EXCED_RANGE);
    }
    const DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    const LONG result = writeRegistryValue(key, wideName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    return result == ERROR_SUCCESS || refuseValue(name, result);
}

bool writeNumber(HKEY key, const char* name, DWORD number) {
    wchar_t wideName[32];
    if (!toWide(wideName, 32, name)) return refuseValue(name, ERROR_NO_UNICODE_TRANSLATION);
    const LONG result =
        writeRegistryValue(key, wideName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    return result == ERROR_SUCCESS || refuseValue(name, result);
}

// Only the type is asked for, so no data buffer is needed and the length of the value does not
// matter. A missing value and one of another type both give false.
bool valueHasType(HKEY key, const wchar_t* name, DWORD wanted) {
    DWORD type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS && type == wanted;
}

// A list ends at its first empty name and may be null, which counts as empty. Case is ignored
// because Windows file names ignore it.
bool isListedIn(NameList list, const char* name) {
    for (size_t i = 0; list && list[i][0]; ++i) {
        if (sameTextIgnoringCase(list[i], name)) return true;
    }
    return false;
}

// The bytes of the file at path, or 0 when no file stands there.
uint64_t sizeOfFile(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    WidePath wide(path);
    // A folder or a file that cannot be looked up adds nothing to the total, so a missing file
    // lowers the estimate without failing the entry.
    if (!wide || !GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return 0;
    }
    // The size comes in two 32-bit halves: for 5 GiB the high one is 1 and the low one 0x40000000.
    // The cast must come before the shift, which would not fit in 32 bits.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The KiB of what stands installed: the listed files in the install folder, each counted
// once (the update list names many of the main list's files again), and the installed
// setup, rounded up.
DWORD installedKilobytes(const Installation& engine) {
    uint64_t bytes = 0;
    char path[kTextCapacity];
    for (NameList list : {engine.mainFiles, engine.updateFiles}) {
        for (size_t i = 0; list && list[i][0]; ++i) {
            if (list == engine.updateFiles && isListedIn(engine.mainFiles, list[i])) continue;
            if (formatText(path, sizeof path, "%s\\%s", engine.installDir, list[i])) bytes += sizeOfFile(path);
        }
    }
    if (engine.installedSetupPath(path, sizeof path)) bytes += sizeOfFile(path);
    // Adding 1023 rounds up: 1 byte and 1024 bytes both give 1 KiB, 1025 bytes give 2, and 0 stays
    // 0.
    const uint64_t kilobytes = (bytes + 1023) / 1024;
    // The value is a REG_DWORD, so a larger total is held at the highest number instead of
    // wrapping round to a small one.
    return kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(kilobytes);
}

// DisplayVersion from the installed program, or no such value when it carries none.
bool writeVersion(HKEY key, const Installation& engine) {
    char version[kVersionCapacity];
    if (installedGameVersion(engine, version, sizeof version)) return writeText(key, "DisplayVersion", version);
    // This matters for refreshProgramEntry, where the key may still hold the version of the files
    // that were replaced. In a full write the key is new, so the value is not found, which is a
    // success too.
    const LONG result = RegDeleteValueW(key, kDisplayVersion);
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return true;
    char what[kEntryTextCapacity];
    if (formatText(what, sizeof what, "the value DisplayVersion of HKLM\\%s could not be removed", kProgramEntryKey)) {
        logFailure(what, static_cast<DWORD>(result));
    }
    return false;
}

bool writeInstallDate(HKEY key) {
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    // Zeros fill the month and the day to two digits, so the text is always eight digits long,
    // year first.
    return formatText(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(today.wYear),
                      static_cast<unsigned>(today.wMonth), static_cast<unsigned>(today.wDay)) &&
           writeText(key, "InstallDate", date);
}

// Needs a first name in engine.mainFiles, which writeProgramEntry checks. The texts that follow a
// folder are built before anything is written, so one that does not fit fails while the key is
// still empty.
bool writeValues(HKEY key, const Installation& engine) {
    char program[kEntryTextCapacity];
    char uninstall[kEntryTextCapacity];
    char quietUninstall[kEntryTextCapacity];
    // A path that does not fit is a value that cannot be written, never a shortened one.
    if (!formatText(program, sizeof program, "\\%s", engine.mainFiles[0])) {
        return refuseValue("DisplayIcon", ERROR_FILENAME_EXCED_RANGE);
    }
    char setupFolder[kEntryTextCapacity];
    // Only the folder part goes through the long name lookup, so the rest of the command is kept
    // apart. The opening quote is passed as the text before the folder and the closing one stands
    // here: C:\My Games and a setup called setup.exe give "C:\My Games\setup.exe" /UNINSTALL. The
    // quotes keep the space from splitting the path.
    if (!engine.installedSetupFolder(setupFolder, sizeof setupFolder) ||
        !formatText(uninstall, sizeof uninstall, "\\%s\" /UNINSTALL", kInstalledSetupName)) {
        return refuseValue("UninstallString", ERROR_FILENAME_EXCED_RANGE);
    }
    if (!formatText(quietUninstall, sizeof quietUninstall, "\\%s\" /S /UNINSTALL", kInstalledSetupName)) {
        return refuseValue("QuietUninstallString", ERROR_FILENAME_EXCED_RANGE);
    }
    // The chain stops at the first failure, which its helper has logged. A value added or dropped
    // here needs the same change in programEntryStandsWhole, which lists these names again by
    // type.
    return writeText(key, "DisplayName", engine.productTitle) && writeText(key, "Publisher", engine.makerFolder) &&
           writeVersion(key, engine) && writeFolderText(key, "DisplayIcon", "", engine.installDir, program) &&
           writeFolderText(key, "InstallLocation", "", engine.installDir, "") &&
           writeFolderText(key, "InstallSource", "", engine.sourceDir, "") &&
           writeFolderText(key, "UninstallString", "\"", setupFolder, uninstall) &&
           writeFolderText(key, "QuietUninstallString", "\"", setupFolder, quietUninstall) &&
           writeNumber(key, "EstimatedSize", installedKilobytes(engine)) && writeInstallDate(key) &&
           writeNumber(key, "NoModify", 1) && writeNumber(key, "NoRepair", 1);
}

}  // namespace

bool writeProgramEntry(Installation& engine) {
    // Checked before deleteEntry, so an installation without a program to name leaves the earlier
    // entry as it was.
    if (!engine.mainFiles || !engine.mainFiles[0][0]) return refuseValue("DisplayIcon", ERROR_FILE_NOT_FOUND);
    LONG result = deleteEntry();
    if (result != ERROR_SUCCESS) {
        logKeyFailure("removed", result);
        return false;
    }
    wchar_t path[kTextCapacity];
    HKEY opened = nullptr;
    // KEY_SET_VALUE covers both the writes and the RegDeleteValueW in writeVersion; nothing is
    // read back through this handle.
    result = entryKeyWide(path, kTextCapacity)
                 ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | kView,
                                   nullptr, &opened, nullptr)
                 : ERROR_NO_UNICODE_TRANSLATION;
    if (result != ERROR_SUCCESS) {
        logKeyFailure("made", result);
        return false;
    }
    UniqueKey key(opened);
    if (!writeValues(key.get(), engine)) return false;
    logStep("entry written: HKLM\\%s", kProgramEntryKey);
    return true;
}

bool refreshProgramEntry(Installation& engine) {
    wchar_t path[kTextCapacity];
    HKEY opened = nullptr;
    if (!entryKeyWide(path, kTextCapacity) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE | kView, &opened) != ERROR_SUCCESS) {
        // An installation made before the entry existed has none: the next install adds it.
        logStep("no entry at HKLM\\%s to bring up to date", kProgramEntryKey);
        return true;
    }
    UniqueKey key(opened);
    // Of the values in the entry, these two are worked out from the installed files themselves.
    // The install date is left as the full write set it.
    if (!writeVersion(key.get(), engine) || !writeNumber(key.get(), "EstimatedSize", installedKilobytes(engine))) {
        return false;
    }
    logStep("entry brought up to date: HKLM\\%s", kProgramEntryKey);
    return true;
}

bool removeProgramEntry() {
    const LONG result = deleteEntry();
    if (result == ERROR_SUCCESS) return true;
    logKeyFailure("removed", result);
    return false;
}

// Looks at presence and type alone, never at what a value says; programEntryNamesInstalledSetup
// compares the uninstall command.
bool programEntryStandsWhole() {
    wchar_t path[kTextCapacity];
    HKEY opened = nullptr;
    if (!entryKeyWide(path, kTextCapacity) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | kView, &opened) != ERROR_SUCCESS) {
        return false;
    }
    UniqueKey key(opened);
    // DisplayVersion is left out for a game without a version resource. A value of another
    // type than the one written (a hand's edit) is one the list's readers cannot use.
    for (const wchar_t* name : {L"DisplayName", L"Publisher", L"DisplayIcon", L"InstallLocation", L"InstallSource",
                                L"UninstallString", L"QuietUninstallString", L"InstallDate"}) {
        if (!valueHasType(key.get(), name, REG_SZ)) return false;
    }
    for (const wchar_t* name : {L"EstimatedSize", L"NoModify", L"NoRepair"}) {
        if (!valueHasType(key.get(), name, REG_DWORD)) return false;
    }
    DWORD type = 0;
    const LONG version = RegQueryValueExW(key.get(), kDisplayVersion, nullptr, &type, nullptr, nullptr);
    // A missing version is accepted, but one of another type, or a query that fails for any other
    // reason, is not.
    return version == ERROR_FILE_NOT_FOUND || (version == ERROR_SUCCESS && type == REG_SZ);
}

bool programEntryNamesInstalledSetup(const Installation& engine) {
    wchar_t path[kTextCapacity];
    HKEY opened = nullptr;
    if (!entryKeyWide(path, kTextCapacity) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | kView, &opened) != ERROR_SUCCESS) {
        return false;
    }
    UniqueKey key(opened);
    char setup[kEntryTextCapacity];
    char expected[kEntryTextCapacity];
    if (!engine.installedSetupPath(setup, sizeof setup) ||
        !formatText(expected, sizeof expected, "\"%s\" /UNINSTALL", setup)) {
        return false;
    }
    WideText<kEntryTextCapacity> wanted(expected);
    wchar_t value[kEntryTextCapacity] = {};
    DWORD type = 0;
    // One character is held back from the query and the buffer starts as zeros, so a value stored
    // without a terminator still ends in one. A value over 2046 bytes makes the query fail, and
    // the answer is false.
    DWORD size = sizeof value - sizeof(wchar_t);
    // The comparison ignores case, as Windows paths do, and is ordinal, so the user's language
    // cannot change the outcome.
    return wanted &&
           RegQueryValueExW(key.get(), L"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
               ERROR_SUCCESS &&
           type == REG_SZ && CompareStringOrdinal(value, -1, wanted.text, -1, TRUE) == CSTR_EQUAL;
}

bool installedGameVersion(const Installation& engine, char* out, size_t capacity) {
    char program[kTextCapacity];
    // A failure found here leaves an empty string in out, unless capacity is 0 and there is no
    // room even for the terminator.
    if (!engine.installDir[0] || !engine.mainFiles || !engine.mainFiles[0][0] ||
        !formatText(program, sizeof program, "%s\\%s", engine.installDir, engine.mainFiles[0])) {
        if (capacity > 0) out[0] = '\0';
        return false;
    }
    return readFileVersion(program, out, capacity);
}

// installedGameVersion gives the same false for a missing program and for one without a version,
// so the path is built again and isFile tells the two apart for the log.
void logGameVersion(const Installation& engine, const char* when) {
    char version[kVersionCapacity];
    char program[kTextCapacity];
    if (installedGameVersion(engine, version, sizeof version)) {
        logStep("game version %s: %s", when, version);
    } else if (engine.installDir[0] && engine.mainFiles && engine.mainFiles[0][0] &&
               formatText(program, sizeof program, "%s\\%s", engine.installDir, engine.mainFiles[0]) &&
               isFile(program)) {
        logStep("game version %s: none, %s carries no version resource", when, program);
    } else {
        logStep("game version %s: none, no game installed", when);
    }
}
