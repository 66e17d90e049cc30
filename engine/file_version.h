#pragma once
// The file version an executable's version resource carries.
#include <cstddef>

// The fixed part's file version of the file at path as "a.b.c.d" into out[capacity]:
// the numbers the system's file properties show, never the resource's text, which a
// build may leave stale. False (and an empty out) when the file is not there, carries
// no version resource (or one whose stated length no version resource can have), or the
// text does not fit. The file keeps the last-access time it had before the read.
bool readFileVersion(const char* path, char* out, size_t capacity);
