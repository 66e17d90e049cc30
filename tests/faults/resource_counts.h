#pragma once
// The handle and GDI object counts of a process. GetProcessHandleCount and
// GetGuiResources where the platform answers them; Wine answers both with 0, so there
// the handles are counted one by one and the GDI objects from the process's own GDI
// handle table.
#include <windows.h>

namespace faults {

// Open kernel handles of the process (PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION).
int handleCount(HANDLE process);
// GDI objects of this process (under Wine: those it creates itself, without the
// device contexts that Wine caches for it).
int gdiObjectCount();

}  // namespace faults
