#include "engine/run_log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <strsafe.h>

#include "engine/checked_folder.h"
#include "engine/code_page.h"
#include "engine/text_format.h"

namespace {

constexpr size_t kLineCapacity = 4096;
constexpr DWORD kErrorTextCapacity = 512;

std::mutex logLock;
UniqueHandle logFile;

// Shift-JIS to UTF-8 through UTF-16. False when the text is not valid in the code page
// or does not fit.
bool toUtf8(const char* text, char* out, int capacity) {
    wchar_t wide[kLineCapacity];
    if (!toReadableWide(wide, kLineCapacity, text)) return false;
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, capacity, nullptr, nullptr) != 0;
}

void writeBytes(const char* bytes, size_t count) {
    DWORD written = 0;
    // A log that cannot be written never stops the work: a failed write is let go.
    WriteFile(logFile.get(), bytes, static_cast<DWORD>(count), &written, nullptr);
}

void writeLine(const char* text) {
    char flat[kLineCapacity];
    if (!copyText(flat, sizeof flat, text)) copyText(flat, sizeof flat, "(a line too long for the log)");
    for (char* p = flat; *p; p = nextChar(p)) {
        if (*p == '\r' || *p == '\n') *p = ' ';
    }
    char utf8[kLineCapacity * 3];
    if (!toUtf8(flat, utf8, sizeof utf8)) copyText(utf8, sizeof utf8, "(a line not in the program's code page)");

    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    formatText(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", unsigned{now.wYear}, unsigned{now.wMonth},
               unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond});

    std::lock_guard<std::mutex> hold(logLock);
    if (!logFile) return;
    writeBytes(stamp, std::strlen(stamp));
    writeBytes(utf8, std::strlen(utf8));
    writeBytes("\r\n", 2);
}

bool logOpen() {
    std::lock_guard<std::mutex> hold(logLock);
    return static_cast<bool>(logFile);
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Appends only: with FILE_APPEND_DATA and no FILE_WRITE_DATA every write lands at the
// end, whatever the file pointer. Readers may follow the log while the run writes it.
constexpr DWORD kLogAccess = GENERIC_READ | FILE_APPEND_DATA;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The byte-order mark, then "YYYY-MM-DD HH:MM:SS <program> <version>:".
bool beginsAsLog(const char* bytes, size_t count, const char* const* programs) {
    if (count < 3 || std::memcmp(bytes, kByteOrderMark, 3) != 0) return false;
    const char* p = bytes + 3;
    const char* end = bytes + count;
    for (const char* shape = "dddd-dd-dd dd:dd:dd "; *shape; ++shape, ++p) {
        if (p == end || (*shape == 'd' ? !isDigit(*p) : *p != *shape)) return false;
    }
    for (const char* const* program = programs; *program; ++program) {
        size_t length = std::strlen(*program);
        if (static_cast<size_t>(end - p) <= length || std::memcmp(p, *program, length) != 0 || p[length] != ' ') {
            continue;
        }
        const char* version = p + length + 1;
        const char* q = version;
        while (q < end && (isDigit(*q) || *q == '.')) ++q;
        return q > version && q < end && *q == ':';
    }
    return false;
}

// The handle stands at the file's start.
bool readsAsLog(HANDLE file, const char* const* programs) {
    char head[128];
    DWORD read = 0;
    return ReadFile(file, head, sizeof head, &read, nullptr) && beginsAsLog(head, read, programs);
}

enum class Found { Missing, Opened, Refused, Unwritable };

// Wine opens a symbolic link as what it leads to, with no reparse attribute, and follows
// a linked folder above the name the same way: only the name the system keeps for the
// handle shows where the log would have gone.
constexpr const char* kThroughLink = "a link, or a name a link above it leads elsewhere";

// The folder the log goes into, when it is the one its path names. Found::Refused when a
// link on the way leads elsewhere, Found::Unwritable when there is no such folder.
Found checkLogFolder(const wchar_t* path, const char*& why) {
    wchar_t folder[kLineCapacity];
    DWORD length = GetFullPathNameW(path, kLineCapacity, folder, nullptr);
    wchar_t* name = length > 0 && length < kLineCapacity ? std::wcsrchr(folder, L'\\') : nullptr;
    if (!name) return Found::Unwritable;
    // A drive's root keeps its backslash.
    if (name == folder + 2 && folder[1] == L':') ++name;
    *name = L'\0';
    UniqueHandle opened(CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    if (!opened) return Found::Unwritable;
    if (!leadsWhereItsPathSays(opened.get(), folder)) {
        why = kThroughLink;
        return Found::Refused;
    }
    return Found::Missing;
}

// The names the programs give their own working files beside the game's: a log there
// would stand in for a staged, old or kept file or a journal, and block the next update.
bool isWorkingFileName(const wchar_t* path) {
    static const wchar_t* const suffixes[] = {L".~new", L".~old", L".~kept", L".~journal", L".~draft"};
    const size_t length = std::wcslen(path);
    for (const wchar_t* suffix : suffixes) {
        const size_t suffixLength = std::wcslen(suffix);
        if (length >= suffixLength && _wcsicmp(path + length - suffixLength, suffix) == 0) return true;
    }
    return false;
}

// The existing name, opened as itself and taken only when it is a log of these programs;
// the file is then at its end, on a fresh line. begun: true, since it holds a log already.
Found openExistingLog(const wchar_t* path, const char* const* programs, UniqueHandle& out, bool& begun,
                      const char*& why) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it points to.
    UniqueHandle file(CreateFileW(path, kLogAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Found::Missing;
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return Found::Unwritable;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            why = "a folder";
            return Found::Refused;
        }
        // A file that cannot be written (read-only, held by another run) is refused
        // unless it reads as a log: a log that cannot be written is a run without a log.
        UniqueHandle reader(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (reader && !leadsWhereItsPathSays(reader.get(), path)) {
            why = kThroughLink;
            return Found::Refused;
        }
        if (reader && !readsAsLog(reader.get(), programs)) {
            why = "a file that is not a log of these programs";
            return Found::Refused;
        }
        return Found::Unwritable;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info)) {
        why = "not a file on a disk";
        return Found::Refused;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        why = "a folder";
        return Found::Refused;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = "a link (a reparse point)";
        return Found::Refused;
    }
    if (info.nNumberOfLinks != 1) {
        why = "a file with more than one link (a hard link)";
        return Found::Refused;
    }
    if (!leadsWhereItsPathSays(file.get(), path)) {
        why = kThroughLink;
        return Found::Refused;
    }
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // An empty file is no log either: it may be a game's own file that starts empty.
    if (size == 0) {
        why = "an empty file, not a log of these programs";
        return Found::Refused;
    }
    if (!readsAsLog(file.get(), programs)) {
        why = "a file that is not a log of these programs";
        return Found::Refused;
    }
    begun = true;
    // A run cut off mid-line leaves no line break: the next run starts a line of its own.
    LARGE_INTEGER last;
    last.QuadPart = static_cast<LONGLONG>(size) - 2;
    char tail[2] = {};
    DWORD read = 0;
    if (SetFilePointerEx(file.get(), last, nullptr, FILE_BEGIN) &&
        ReadFile(file.get(), tail, 2, &read, nullptr) && read == 2 && (tail[0] != '\r' || tail[1] != '\n')) {
        DWORD written = 0;
        WriteFile(file.get(), "\r\n", 2, &written, nullptr);
    }
    out = std::move(file);
    return Found::Opened;
}

const char* answerName(int answer) {
    switch (answer) {
        case IDYES: return "yes";
        case IDOK: return "OK";
        default: return "?";
    }
}

}  // namespace

LogOpening openRunLog(const wchar_t* path, const char* const* programs, const char*& why) {
    why = "";
    if (isWorkingFileName(path)) {
        why = "a name of the files the setup and the updater work with";
        return LogOpening::Refused;
    }
    UniqueHandle file;
    Found found = Found::Missing;
    bool begun = false;
    // A name that appears between the look and the make is looked at once more.
    for (int round = 0; round < 2 && found == Found::Missing; ++round) {
        found = openExistingLog(path, programs, file, begun, why);
        if (found != Found::Missing) break;
        found = checkLogFolder(path, why);
        if (found != Found::Missing) break;
        // CREATE_NEW never opens what stands at the name, a link included. A folder
        // swapped for a link after its check shows in the new file's name: the file,
        // this run's own, goes again through its handle.
        UniqueHandle made(CreateFileW(path, kLogAccess | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION madeInfo;
        if (made && (!leadsWhereItsPathSays(made.get(), path) || !GetFileInformationByHandle(made.get(), &madeInfo))) {
            deleteAtClose(made.get());
            made.reset();
            why = kThroughLink;
            found = Found::Refused;
        } else if (made) {
            // The log keeps no right to delete, which readers that share no delete would
            // meet: it is opened once more, and taken only as the very file just made.
            made.reset();
            file.reset(CreateFileW(path, kLogAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            BY_HANDLE_FILE_INFORMATION info;
            if (file && GetFileInformationByHandle(file.get(), &info) &&
                info.dwVolumeSerialNumber == madeInfo.dwVolumeSerialNumber &&
                info.nFileIndexHigh == madeInfo.nFileIndexHigh && info.nFileIndexLow == madeInfo.nFileIndexLow) {
                found = Found::Opened;
            } else {
                file.reset();
                why = kThroughLink;
                found = Found::Refused;
            }
        } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            found = Found::Unwritable;
        }
    }
    switch (found) {
        case Found::Opened: break;
        case Found::Unwritable: return LogOpening::Unwritable;
        case Found::Refused: return LogOpening::Refused;
        case Found::Missing:
            why = "a name that stands but opens as no file (such as a link to nothing)";
            return LogOpening::Refused;
    }
    std::lock_guard<std::mutex> hold(logLock);
    logFile = std::move(file);
    if (!begun) writeBytes(kByteOrderMark, 3);
    return LogOpening::Opened;
}

void logHeader(const char* program, const char* version, const char* arguments) {
    logStep("%s %s: %s", program, version, arguments);
}

void closeRunLog() {
    std::lock_guard<std::mutex> hold(logLock);
    logFile.reset();
}

void logStep(const char* format, ...) {
    if (!logOpen()) return;
    char text[kLineCapacity];
    va_list args;
    va_start(args, format);
    bool fits = SUCCEEDED(StringCchVPrintfA(text, sizeof text, format, args));
    va_end(args);
    writeLine(fits ? text : "(a line too long for the log)");
}

void systemErrorText(DWORD error, char* out, size_t capacity) {
    if (capacity == 0) return;
    out[0] = '\0';
    // The system's own language first; a text Shift-JIS cannot hold (a French "accès") is
    // asked for once more in English.
    wchar_t wide[kErrorTextCapacity];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD wideLength = FormatMessageW(flags, nullptr, error, 0, wide, kErrorTextCapacity, nullptr);
    if (wideLength == 0 || !fromWide(out, capacity, wide)) {
        wideLength = FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), wide,
                                    kErrorTextCapacity, nullptr);
        if (wideLength == 0 || !fromWide(out, capacity, wide)) {
            out[0] = '\0';
            return;
        }
    }
    size_t length = std::strlen(out);
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == ' ')) {
        out[--length] = '\0';
    }
}

void logFailure(const char* what, DWORD error) {
    if (!logOpen()) return;
    char text[512];
    systemErrorText(error, text, sizeof text);
    logStep("failed: %s: error %lu: %s", what, static_cast<unsigned long>(error), text[0] ? text : "(no text)");
}

void logCopyResult(const char* destination, CopyResult result) {
    if (!logOpen()) return;
    switch (result) {
        case CopyResult::Copied: {
            WIN32_FILE_ATTRIBUTE_DATA data;
            unsigned long long size = 0;
            WidePath wide(destination);
            if (wide && GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data)) {
                size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            }
            logStep("copied %s (%llu bytes)", destination, size);
            return;
        }
        case CopyResult::NoSource:
            logStep("not on the medium, passed over: %s", destination);
            return;
        case CopyResult::Cancelled:
            logStep("copy stopped by the cancel, nothing placed: %s", destination);
            return;
        case CopyResult::Failed:
            // The copier clears its unfinished file before it returns, and that clean-up
            // leaves its own last error behind: a number read here would name the wrong
            // cause, so none is given until the copier keeps the copy's own.
            logStep("failed: the copy to %s could not be put in place", destination);
            return;
    }
}

int answerInLog(const char* text, const char* caption, UINT style) {
    UINT buttons = style & MB_TYPEMASK;
    int answer = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    logStep("box \"%s\": %s -> %s", caption, text, answerName(answer));
    return answer;
}
