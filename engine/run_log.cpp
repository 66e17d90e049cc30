#include "engine/run_log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <strsafe.h>

#include "engine/text_format.h"

namespace {

constexpr size_t kLineCapacity = 4096;

std::mutex logLock;
UniqueHandle logFile;
std::atomic<bool> answering{false};

// Shift-JIS to UTF-8 through UTF-16. False when the text is not valid in the code page
// or does not fit.
bool toUtf8(const char* text, char* out, int capacity) {
    wchar_t wide[kLineCapacity];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(kLineCapacity));
    if (length == 0) return false;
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
    for (char* p = flat; *p; p = CharNextA(p)) {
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

const char* answerName(int answer) {
    switch (answer) {
        case IDYES: return "yes";
        case IDOK: return "OK";
        default: return "?";
    }
}

}  // namespace

bool openRunLog(const char* path) {
    // Readers may follow the log while the run writes it.
    UniqueHandle file(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::lock_guard<std::mutex> hold(logLock);
    logFile = std::move(file);
    writeBytes("\xEF\xBB\xBF", 3);
    return true;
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
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  out, static_cast<DWORD>(capacity), nullptr);
    if (length == 0 || length >= capacity) {
        out[0] = '\0';
        return;
    }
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
            if (GetFileAttributesExA(destination, GetFileExInfoStandard, &data)) {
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

void answerBoxesInLog(bool answer) { answering = answer; }

bool boxesAnsweredInLog() { return answering.load(); }

int answerInLog(const char* text, const char* caption, UINT style) {
    UINT buttons = style & MB_TYPEMASK;
    int answer = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
    logStep("box \"%s\": %s -> %s", caption, text, answerName(answer));
    return answer;
}
