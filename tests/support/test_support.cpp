/*
 * Gives the tests their surroundings: throwaway folders, files with known content and times, the
 * product's registry record, a pretend disc and a thread that answers message boxes. Paths are
 * mostly held as code page 932 bytes and pass through fromShiftJis to the wide Win32 calls, so the
 * result does not hang on the process's own code page. TempFolder and FakeDisc clean up in their
 * destructors through removeTree, and the answerer's destructor joins its thread. Helpers that
 * report failure do so by false or an empty result, not by throwing, so a test has to check what
 * it relies on.
 */
#include "support/test_support.h"

#include "support/open_record.h"

#include <cstdio>

#include "engine/unique_handle.h"
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <utility>

namespace testing_support {

const char* const kRecordKey = "SOFTWARE\\Zarvik\\Velmora";
const char* const kMakerKey = "SOFTWARE\\Zarvik";

namespace {
// Passed with each access to the record, so that a 64-bit test process would reach the same key as
// a 32-bit one.
const REGSAM kView = KEY_WOW64_32KEY;
}

// The length counts the terminator, which the resize cuts off again. A failed conversion has
// length 0 and leaves one zero character, so the result is an empty string; text after an embedded
// zero is lost.
std::wstring fromShiftJis(const std::string& text) {
    int length = MultiByteToWideChar(932, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(length > 0 ? length : 1, L'\0');
    MultiByteToWideChar(932, 0, text.c_str(), -1, &out[0], length);
    out.resize(std::wcslen(out.c_str()));
    return out;
}

// Lossy: a character that code page 932 lacks is replaced, so the bytes cannot always be turned
// back into the same text.
std::string toShiftJis(const std::wstring& text) {
    int length = WideCharToMultiByte(932, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(932, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

namespace {
// Makes one level only, and returns false too when the folder already stands.
bool makeFolder(const std::string& path) { return CreateDirectoryW(fromShiftJis(path).c_str(), nullptr) != 0; }
}  // namespace

// The process id and the counter keep folders apart between parallel processes and within one: tag
// "copy" in process 1234 gives copy-1234-1, then copy-1234-2.
TempFolder::TempFolder(const char* tag) {
    makeFolder("C:\\velmora-tests");
    static unsigned counter = 0;
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "C:\\velmora-tests\\%s-%lu-%u", tag,
                  static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    // Process ids are reused, so a killed run may have left a folder of this very name.
    removeTree(name);
    makeFolder(name);
    path_ = name;
}

TempFolder::~TempFolder() { removeTree(path_); }

// CreateDirectoryW makes one level per call, so the Zarvik folder has to come before the
// product's.
ProductFolder::ProductFolder(const char* tag) : base_(tag), path_(base_ / "Zarvik\\Velmora") {
    makeFolder(base_ / "Zarvik");
    makeFolder(path_);
}

namespace {

// Takes the line by value because CreateProcessW may write into the buffer it is given. True means
// that the program was started, not that it succeeded.
bool runUnixProgram(std::wstring line) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return false;
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return true;
}

// The function is an export of Wine's kernel32 only; on Windows the lookup gives null and the path
// comes back empty, which both callers take as failure.
std::wstring unixPathOf(const std::string& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto toUnix = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH * 2];
    if (!toUnix || !MultiByteToWideChar(932, 0, path.c_str(), -1, wide, MAX_PATH * 2)) return L"";
    char* name = toUnix(wide);
    if (!name) return L"";
    std::wstring out(name, name + std::strlen(name));
    // Wine allocates the name on the process heap and leaves freeing it to the caller.
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Wine does not wait for a Unix program it starts (its process handle is signalled at
// once): what it is to do is waited for, within a generous bound.
bool waitFor(bool (*condition)(const std::string&), const std::string& path) {
    // 3000 looks, 10 ms apart: about 30 seconds before giving up.
    for (int waited = 0; waited < 30000; waited += 10) {
        if (condition(path)) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

// ln takes the existing target first and the new name second. Success is judged by link being
// visible, so link must not stand beforehand: the wait would then end at once, whatever ln did.
bool makeUnixSymbolicLink(const std::string& link, const std::string& target) {
    const std::wstring from = unixPathOf(target), to = unixPathOf(link);
    return !from.empty() && !to.empty() && runUnixProgram(L"Z:\\bin\\ln -s \"" + from + L"\" \"" + to + L"\"") &&
           waitFor([](const std::string& path) { return exists(path); }, link);
}

// rm takes away the link's own name; the target keeps its content.
bool removeUnixSymbolicLink(const std::string& link) {
    const std::wstring name = unixPathOf(link);
    return !name.empty() && runUnixProgram(L"Z:\\bin\\rm -f \"" + name + L"\"") &&
           waitFor([](const std::string& path) { return !exists(path); }, link);
}

namespace {

// Works depth first, since RemoveDirectoryW takes only an empty folder. A missing path is nothing
// to do, and a file that cannot be deleted leaves the folders above it standing without any
// report.
void removeWideTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFileW refuses a read-only file.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    UniqueFind search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
        do {
            // Following these two would lead the recursion back into the folder itself or up into
            // its parent.
            if (!std::wcscmp(found.cFileName, L".") || !std::wcscmp(found.cFileName, L"..")) continue;
            removeWideTree(path + L"\\" + found.cFileName);
        } while (FindNextFileW(search.get(), &found));
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

// Through the wide names: a file a program made under a name that code page 932 cannot
// hold (a short name's long form, a temporary file) goes too.
void removeTree(const std::string& path) { removeWideTree(fromShiftJis(path)); }

bool writeFile(const std::string& path, const std::string& bytes) {
    // Opening for writing fails on an existing read-only or hidden file, so its attributes are
    // cleared first; for a new file this call just fails.
    SetFileAttributesW(fromShiftJis(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    FILE* f = _wfopen(fromShiftJis(path).c_str(), L"wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; a failure while
    // flushing counts as well.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened and an empty one both give "", so use exists() where the difference
// matters.
std::string readFile(const std::string& path) {
    std::string bytes;
    FILE* f = _wfopen(fromShiftJis(path).c_str(), L"rb");
    if (!f) return bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    std::fclose(f);
    return bytes;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(fromShiftJis(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A xorshift generator: the same size and seed give the same bytes, and a shorter result is the
// start of a longer one. The + 1 matters for seed 0, as a zero state would stay zero for ever;
// from 1 the state becomes 270369, so the first byte is 0x21.
std::string patternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

// The file must exist and be writable: a read-only attribute makes the open fail, so set the times
// before it.
bool setFileTimes(const std::string& path, const FILETIME& created, const FILETIME& accessed,
                  const FILETIME& written) {
    UniqueHandle file(CreateFileW(fromShiftJis(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && SetFileTime(file.get(), &created, &accessed, &written);
}

bool getFileTimes(const std::string& path, FILETIME& created, FILETIME& accessed, FILETIME& written) {
    UniqueHandle file(CreateFileW(fromShiftJis(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && GetFileTime(file.get(), &created, &accessed, &written);
}

// The fields are read as UTC, with seconds zero. An impossible date, such as month 13, gives a
// zero time.
FILETIME fileTimeOf(int year, int month, int day, int hour, int minute) {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    FILETIME ft = {};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

bool sameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::string exeFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = std::strrchr(path, '\\');
    if (slash) *slash = '\0';
    return path;
}

namespace {
std::string runFolderName(const char* name) {
    char run[32];
    DWORD length = GetEnvironmentVariableA("VELMORA_RUN", run, sizeof run);
    std::string folder = name;
    // With VELMORA_RUN set to 2, "logs" becomes "logs-2". A value too long for the buffer returns
    // the size needed, which the upper bound rejects, so the plain name is used.
    if (length > 0 && length < sizeof run) folder += std::string("-") + run;
    return folder;
}
}  // namespace

std::string runOutputFolder(const char* name) { return exeFolder() + "\\..\\" + runFolderName(name); }

// Without VELMORA_SHARDS this is just the current run's folder. With it, each shard-* directory
// there yields one path, whether or not that output folder exists; no shard gives an empty list.
std::vector<std::string> everyShardsOutputFolder(const char* name) {
    char shards[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VELMORA_SHARDS", shards, sizeof shards);
    if (length == 0 || length >= sizeof shards) return {runOutputFolder(name)};
    std::vector<std::string> folders;
    WIN32_FIND_DATAA found;
    UniqueFind search(FindFirstFileA((std::string(shards) + "\\shard-*").c_str(), &found));
    if (!search) return folders;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(std::string(shards) + "\\" + found.cFileName + "\\" + runFolderName(name));
        }
    } while (FindNextFileA(search.get(), &found));
    return folders;
}

void setOpenRecord(const std::string& path) {
    if (path.empty()) {
        RegDeleteKeyValueA(HKEY_CURRENT_USER, kOpenRecordKey, kOpenRecordValue);
        return;
    }
    RegSetKeyValueA(HKEY_CURRENT_USER, kOpenRecordKey, kOpenRecordValue, REG_SZ, path.c_str(),
                    static_cast<DWORD>(path.size() + 1));
}

// second and third are the line breaks that end lines one and two. "C:\t", "rec.exe a" and
// "Explorer.EXE" on three lines give "explorer.exe"; a record with fewer than two breaks gives "".
std::string openedBy(const std::string& record) {
    size_t second = record.find('\n');
    size_t third = second == std::string::npos ? std::string::npos : record.find('\n', second + 1);
    if (third == std::string::npos) return "";
    std::string name = record.substr(third + 1, record.find('\n', third + 1) - third - 1);
    if (!name.empty()) CharLowerBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

// Deletes the Velmora key alone; the maker's key above it stays.
void removeRecord() {
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, kView, 0);
}

namespace {
bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }
}  // namespace

// Creates the key when needed and stores exactly size bytes' worth of data, so tests can plant
// values without a terminator or of the wrong type.
bool seedRawValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS | kView,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    bool ok;
    if (isTextType(type)) {
        // What RegSetValueExA does on a Japanese system: the bytes, terminator or not,
        // read in code page 932.
        std::wstring wide;
        // An explicit size, not -1, keeps a terminator from being added: the 3 bytes of "C:\" are
        // stored as 6, and with their terminator as 8. Size 0 skips the conversion, which would
        // reject it, and stores an empty value.
        if (size > 0) {
            const char* bytes = static_cast<const char*>(data);
            int length = MultiByteToWideChar(932, 0, bytes, static_cast<int>(size), nullptr, 0);
            wide.assign(length > 0 ? length : 0, L'\0');
            if (length > 0) MultiByteToWideChar(932, 0, bytes, static_cast<int>(size), &wide[0], length);
        }
        ok = RegSetValueExW(key, fromShiftJis(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(wide.data()),
                            static_cast<DWORD>(wide.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    } else {
        ok = RegSetValueExW(key, fromShiftJis(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
             ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

// Starts from no record, then makes the key even if no field is set, so an empty seed gives a key
// without values. The fields are pointers: null leaves a value out, while an InstType of 0 can
// still be stored.
void seedRecord(const RecordSeed& seed) {
    removeRecord();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr,
                    &key, nullptr);
    if (key) RegCloseKey(key);
    if (seed.dir) seedRawValue("Dir", REG_SZ, seed.dir, static_cast<DWORD>(std::strlen(seed.dir) + 1));
    if (seed.cd) seedRawValue("CD", REG_SZ, seed.cd, static_cast<DWORD>(std::strlen(seed.cd) + 1));
    if (seed.instType) seedRawValue("InstType", REG_DWORD, seed.instType, sizeof(DWORD));
}

bool readRawValue(const char* name, DWORD& type, std::vector<uint8_t>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ | kView, &key) != ERROR_SUCCESS) {
        return false;
    }
    // Read wide and a text value turned into code page 932, as the A form reads it on a
    // Japanese Windows, whatever this process's code page.
    wchar_t wideName[64];
    DWORD size = 0;
    bool ok = MultiByteToWideChar(932, 0, name, -1, wideName, 64) &&
              RegQueryValueExW(key, wideName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (ok) {
        // The spare character keeps the buffer from being empty for a value of size 0; the resize
        // below drops it.
        std::vector<uint8_t> raw(size + sizeof(wchar_t), 0);
        ok = RegQueryValueExW(key, wideName, nullptr, &type, raw.data(), &size) == ERROR_SUCCESS;
        raw.resize(size);
        if (ok && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && size > 0) {
            const wchar_t* wide = reinterpret_cast<const wchar_t*>(raw.data());
            // Converting by count carries terminators over as stored, so a test can see whether
            // the value has one.
            const int count = static_cast<int>(size / sizeof(wchar_t));
            int bytes = WideCharToMultiByte(932, 0, wide, count, nullptr, 0, nullptr, nullptr);
            data.assign(static_cast<size_t>(bytes), 0);
            WideCharToMultiByte(932, 0, wide, count, reinterpret_cast<char*>(data.data()), bytes, nullptr, nullptr);
        } else {
            data = raw;
        }
    }
    RegCloseKey(key);
    return ok;
}

bool keyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | kView, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Only the folder is made, so the drive must already exist: letter D gives D:\Velmora. The probe
// is a two-byte file, enough to be found but not to run.
FakeDisc::FakeDisc(char letter, bool withProbe) {
    folder_ = std::string(1, letter) + ":\\Velmora";
    makeFolder(folder_);
    if (withProbe) writeFile(folder_ + "\\Velmora.exe", "MZ");
}

FakeDisc::~FakeDisc() { removeTree(folder_); }

// #32770 is the system's class for dialogs, message boxes included.
HWND findDialog(const wchar_t* caption) { return FindWindowW(L"#32770", caption); }

std::string utf8(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::wstring windowText(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

namespace {

// handled grows over the answerer's whole run, while found is reset before each pass.
struct BoxSearch {
    std::vector<HWND> handled;
    HWND found = nullptr;
};

// A visible message box of this process that has not been answered yet.
BOOL CALLBACK findMessageBox(HWND window, LPARAM data) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // 0xFFFF is the id of a message box's text label; a dialog without such a control is passed
    // over.
    if (std::wcscmp(className, L"#32770") != 0 || !GetDlgItem(window, 0xFFFF)) return TRUE;
    for (HWND seen : search->handled) {
        if (seen == window) return TRUE;
    }
    search->found = window;
    // Stops the enumeration: one box is dealt with per pass.
    return FALSE;
}

// Presses the first listed button that the box has, so a Yes/No box met with OK, No, Cancel gets
// No. The click is posted, not sent, so the answerer never blocks on the box's thread.
bool pressFirstButton(HWND box, std::initializer_list<int> buttons) {
    for (int id : buttons) {
        if (HWND button = GetDlgItem(box, id)) return PostMessageW(button, BM_CLICK, 0, 0) != 0;
    }
    return false;
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::vector<std::wstring> captions, int button, int timeoutMs)
    : captions_(std::move(captions)), button_(button), timeoutMs_(timeoutMs) {
    // Started in the body, once the initializers have set the captions, button and time limit that
    // run() reads.
    thread_ = std::thread([this] { run(); });
}

MessageBoxAnswerer::~MessageBoxAnswerer() { wait(); }

// Ends the watch at once instead of waiting for a box, so call it after the code under test has
// returned. The join comes before unexpected_ is read, as the thread writes it without a lock. A
// second call is allowed and gives the same answer.
bool MessageBoxAnswerer::wait() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return answered_.load() > 0 && unexpected_.empty();
}

// waited grows by 20 per pass, so a limit of 2000 is reached after 100 passes. The thread then
// keeps watching until stop_ is set, but treats even a box with a wanted caption as unexpected.
void MessageBoxAnswerer::run() {
    BoxSearch search;
    for (int waited = 0; !stop_.load(); waited += 20) {
        search.found = nullptr;
        EnumWindows(findMessageBox, reinterpret_cast<LPARAM>(&search));
        if (HWND box = search.found) {
            // Noted before the click, since the box may stay visible until its thread handles it
            // and would otherwise be counted twice.
            search.handled.push_back(box);
            std::wstring caption = windowText(box);
            std::wstring text;
            if (HWND label = GetDlgItem(box, 0xFFFF)) text = windowText(label);
            bool expected = false;
            for (const std::wstring& wanted : captions_) expected = expected || caption == wanted;
            // The press comes last, so nothing is clicked unless the box is the first wanted one
            // and in time. A box without the wanted button falls to the other branch.
            if (expected && answered_.load() == 0 && waited < timeoutMs_ &&
                pressFirstButton(box, {button_})) {
                caption_ = caption;
                text_ = text;
                answered_ = 1;
            } else {
                unexpected_ += caption + L": " + text + L"\n";
                pressFirstButton(box, {IDOK, IDNO, IDCANCEL});
            }
            // Looks again without sleeping, as another box may already be up.
            continue;
        }
        Sleep(20);
    }
}

}  // namespace testing_support
