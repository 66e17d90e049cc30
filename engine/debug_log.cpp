#include "engine/setup_engine.h"

// The engine's trace hook. Release builds keep it silent; the formats stay at the call
// sites so that a debugging build can route them to OutputDebugStringA.
void SetupEngine::debugLog(const char* format, ...) const { (void)format; }
