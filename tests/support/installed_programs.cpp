/*
 * Reads and writes the product's uninstall key straight through the registry, and separately runs
 * Wine's uninstaller to see how the system lists it. Values come back as text in one notation, so
 * a test can compare a whole entry as a map, wrong types and missing terminators included.
 * installedProgramsList collects the child's output through a pipe before it waits for the exit.
 */
#include "support/installed_programs.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "engine/unique_handle.h"

namespace testing_support {

const char* const kEntryKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";

namespace {
const wchar_t* const kEntryKeyWide = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
// Without this flag a 64-bit build would look in the 64-bit half of SOFTWARE and miss the entry.
const REGSAM kView = KEY_WOW64_32KEY;

std::wstring shown(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    // A REG_DWORD whose size is not 4 bytes falls through and shows as "type 4".
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return L"dword:" + std::to_wstring(number);
    }
    if (type != REG_SZ) return L"type " + std::to_wstring(type);
    // Eight stored bytes for 1.0 make four characters, the last a null that is dropped; six bytes
    // make three and show as 1.0<unterminated>.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    if (text.empty() || text.back() != L'\0') return text + L"<unterminated>";
    text.pop_back();
    return text;
}
}  // namespace

std::map<std::wstring, std::wstring> entryValues() {
    std::map<std::wstring, std::wstring> values;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKeyWide, 0, KEY_READ | kView, &opened) != ERROR_SUCCESS) {
        return values;
    }
    UniqueKey key(opened);
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // The call overwrites both lengths, so they are set afresh for each index.
        DWORD nameLength = 256;
        DWORD type = 0;
        std::vector<BYTE> data(8192 + sizeof(wchar_t), 0);
        DWORD size = 8192;
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            break;
        }
        values[name] = shown(type, data, size);
    }
    return values;
}

std::wstring entryValue(const wchar_t* name) {
    const std::map<std::wstring, std::wstring> values = entryValues();
    auto found = values.find(name);
    return found == values.end() ? L"<missing>" : found->second;
}

void removeEntry() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEntryKeyWide, kView, 0); }

bool setEntryNumber(const wchar_t* name, DWORD number) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKeyWide, 0, KEY_SET_VALUE | kView, &opened) != ERROR_SUCCESS) {
        return false;
    }
    UniqueKey key(opened);
    return RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) ==
           ERROR_SUCCESS;
}

void seedEntry(const std::map<std::wstring, std::wstring>& texts) {
    // Clears the values of an earlier entry, which opening the existing key would keep.
    removeEntry();
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntryKeyWide, 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &opened,
                        nullptr) != ERROR_SUCCESS) {
        return;
    }
    UniqueKey key(opened);
    for (const auto& [name, text] : texts) {
        // The terminator is counted: 1.0 is stored as (3 + 1) * 2 = 8 bytes.
        RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
}

std::wstring installedProgramsList() {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return L"<not run>";
    UniqueHandle reader(readEnd);
    UniqueHandle writer(writeEnd);
    // The child is to inherit the write end alone; this end stays with the test.
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return L"<not run>";
    std::wstring line = L"\"" + std::wstring(system) + L"\\uninstaller.exe\" --list";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
        return L"<not run>";
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    // Only the child holds the write end now: the reads end when it does.
    writer.reset();
    // Reading comes before waiting: a child that fills the pipe blocks until it is emptied, and
    // would not exit.
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        return L"<not run>";
    }
    // Starts as a failure, in case the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    if (code != 0) return L"<not run>";
    // A code page 932 character takes one or two bytes and becomes one UTF-16 unit, so the byte
    // count is room enough. Empty output skips the call, which rejects a length of 0.
    std::wstring text(bytes.size() + 1, L'\0');
    const int count = bytes.empty() ? 0
                                    : MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                          &text[0], static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(count));
    return text;
}

std::wstring todayAsInstallDate() {
    SYSTEMTIME today;
    GetLocalTime(&today);
    wchar_t text[16];
    // Month 3 is written 03, so the text keeps eight digits.
    swprintf(text, 16, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    return text;
}

}  // namespace testing_support
