#pragma once
// The update dialog while the update runs on the worker: the question gives way to the
// step, the share of the bytes done and the file being copied, with a bar over the
// question's lower line; アップデート is disabled and holds no focus.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/update_state.h"
#include "ui/dialog_context.h"

// What the question shows for a running update. False when it does not fit.
bool formatUpdateProgress(char* out, size_t capacity, UpdateStep step, uint64_t copied, uint64_t total,
                          const char* file);
// The share of the bytes done, 0 to 100, never past 100.
uint32_t percentDone(uint64_t copied, uint64_t total);

void showUpdateStarted(HWND dialog, const DialogContext& context);
// Refreshes the question and the bar from the engine.
void refreshUpdateProgress(HWND dialog, const DialogContext& context);
// The refreshes stop. A finished update leaves its last step shown; one that did not
// finish gives the question back, as the dialog was before.
void showUpdateEnded(HWND dialog, const DialogContext& context, bool finished);
