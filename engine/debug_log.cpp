#include "engine/debug_log.h"

void debugLog(const char* format, ...) { (void)format; }
