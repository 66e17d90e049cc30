#pragma once
// The item-selection dialog (template 109) that the install command opens: the optional
// items, the install type and the space they need. Every choice goes into the engine
// and the product profile as it is made; the caller learns only whether the user
// cancelled.
#include <windows.h>

#include <cstdint>

#include "engine/setup_engine.h"
#include "ui/dialog_context.h"

// 99 after a cancel; otherwise the install-type toggle's state, 0 or 1.
constexpr int32_t kSelectionCancelled = 99;

// The dialog's creation parameter: what it works on, and what it gives back.
struct ItemSelection {
    DialogContext* context = nullptr;
    int32_t result = 0;
};

INT_PTR CALLBACK selectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The space the selected items need, in units of 2^20 bytes, from selection flags 1
// ("grd.pac"), 5 ("mus.pac") and 2 ("vic.pac") alone.
uint32_t computeRequiredMegabytes(const SetupEngine& engine);
