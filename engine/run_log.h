#pragma once
// The log of a run without a window: UTF-8 with a byte-order mark, one line per step,
// each with the local time. Callers give texts in the program's code page (Shift-JIS);
// they are written as UTF-8. Until a log is opened every call does nothing, so that the
// engine's hooks cost an interactive run nothing. The copy worker, an update's thread
// and the main thread may all write: each line is written whole, under one lock.
#include <windows.h>

#include "engine/setup_engine.h"

// Opens (and empties) the log at this path. False when it cannot be written: the run
// then goes on without a log.
bool openRunLog(const char* path);
void closeRunLog();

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

// In a run without a window no box is shown: SetupEngine::tell hands its text here,
// which logs it with the answer taken (Yes for a question, OK for a notice).
void answerBoxesInLog(bool answer);
bool boxesAnsweredInLog();
int answerInLog(const char* text, const char* caption, UINT style);
