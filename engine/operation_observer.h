#pragma once
// What the engine says while it works, to whichever front end runs it: the dialog shows
// it (boxes, bar, status lines), a run without a window writes it to its log. The engine
// knows no window: it calls these and goes on with what they answer.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/player_message.h"

class OperationObserver {
public:
    virtual ~OperationObserver() = default;
    // A question or a notice, MessageBox's styles; gives the button that answered it.
    virtual int ask(const char* text, const char* caption, UINT style) = 0;
    // A question or notice that the front end words (its table of texts) and shows as ask
    // does; gives the button that answered it, 0 for a question that could not be worded
    // whole (it is not asked).
    virtual int say(const PlayerMessage& message) = 0;
    // The words of a message for the engine's own use (a status line, a log line); false
    // when they do not fit capacity.
    virtual bool word(const PlayerMessage& message, char* out, size_t capacity) = 0;
    // The bar: a new range with the bar empty, then its position in that range.
    virtual void progressRange(uint16_t range) = 0;
    virtual void progressAt(int32_t position) = 0;
    // Status line 0 (the install's steps) or 1 (the elapsed time).
    virtual void statusLine(int line, const char* text) = 0;
    // Status line 0 while a file is copied: its name, and the turn of the spinner beside
    // it, counted from 0.
    virtual void copying(const char* name, uint32_t spinnerTurn) = 0;
};

// The process's front end, which every operation reports to. The start-up names it
// before any operation runs; until then nothing is shown, a question gets no and a
// notice OK.
void setFrontEnd(OperationObserver* observer);
OperationObserver& frontEnd();
