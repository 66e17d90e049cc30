#pragma once
// The log of a run without a window: UTF-8 with a byte-order mark, one line per step,
// each with the local time. Callers give texts in the program's code page (Shift-JIS);
// they are written as UTF-8. Until a log is opened every call does nothing, so that the
// engine's hooks cost an interactive run nothing. The copy worker, an update's thread
// and the main thread may all write: each line is written whole, under one lock.
#include <windows.h>

#include "engine/file_copier.h"

// A log of these programs begins with the byte-order mark and the header line of its
// first run; every run appends its own header line and steps:
//   <time> <program> <version>: <arguments>
// with <program> one of the names the caller gives and <version> digits and dots. A log
// is only ever appended to, never emptied, and no other file is ever written: an
// existing name is opened as itself, never through a link, and taken only when it is a
// file with one link whose first bytes are such a header (or an empty file).
enum class LogOpening {
    Opened,      // a new log, or the end of an existing log of these programs
    Refused,     // the name is a folder, a link, or a file that is no such log: untouched
    Unwritable,  // nothing could be opened or made there (no such folder, no access)
};
// programs: the program names a header may carry, ending with a null. When the name is
// refused, why says what it is.
LogOpening openRunLog(const wchar_t* path, const char* const* programs, const char*& why);
void closeRunLog();
// The line each run's log begins with.
void logHeader(const char* program, const char* version, const char* arguments);

// One step, printf-style; a line break in the text becomes a space.
void logStep(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "failed: <what>: error <n>: <the system's text for n>".
void logFailure(const char* what, DWORD error);
// The system's text for a Win32 error number, in the program's code page, without its
// line break; empty when the system has none.
void systemErrorText(DWORD error, char* out, size_t capacity);
// One line for a file the install's copy was asked for: its bytes, or why it is not
// there. Call it right after the copy.
void logCopyResult(const char* destination, CopyResult result);

// In a run without a window no box is shown: its front end hands each question and
// notice here, which logs it with the answer taken (Yes for a question, OK for a notice).
int answerInLog(const char* text, const char* caption, UINT style);
