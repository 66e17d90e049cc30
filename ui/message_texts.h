#pragma once
// The words of what the engine tells the player (engine/player_message.h), in one table:
// each text with the caption and the buttons of its box.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/player_message.h"

// The text a message's box shows; false (and out as far as it was composed, or empty)
// when it does not fit.
bool composeMessage(const PlayerMessage& message, char* out, size_t capacity);
const char* messageCaption(Message id);
UINT messageStyle(Message id);
// The message asks yes or no.
bool isQuestion(Message id);
// Room for the longest text of the table; each text is composed within its own capacity,
// and one that does not fit it is not shown whole.
constexpr size_t kMessageCapacity = 1536;

// The spinner's character at a turn: four, in their order, then round again.
const char* spinnerCharacter(uint32_t turn);
// Status line 0 while a file is copied: its name and the spinner. False when it does not fit.
bool composeCopyingLine(const char* name, uint32_t spinnerTurn, char* out, size_t capacity);
