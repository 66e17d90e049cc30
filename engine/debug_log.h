#pragma once
// The engine's trace hook. Release builds keep it silent; the formats stay at the call
// sites so that a debugging build can route them to OutputDebugStringA.
void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
