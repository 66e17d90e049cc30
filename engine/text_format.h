#pragma once
// Bounded composition of paths and texts. A text that does not fit its buffer is a
// failure: the caller must never go on with a silently shortened path.
#include <cstddef>

// printf-style into out[capacity]; false (and an empty out) when the result does not fit.
bool formatText(char* out, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Copies source with its terminator; false (and an empty out) when it does not fit.
bool copyText(char* out, size_t capacity, const char* source);

bool endsWithBackslash(const char* path);

// The folder of the running executable, without a trailing backslash.
bool moduleFolder(char* out, size_t capacity);
// The running program's own path, as moduleFolder reads it.
bool modulePath(char* out, size_t capacity);
