/*
 * Copies the given parts in order; a null part becomes empty.
 */
#include "engine/player_message.h"

#include "engine/text_format.h"

PlayerMessage::PlayerMessage(Message message, std::initializer_list<const char*> given, int32_t variant)
    : id(message), kind(variant) {
    size_t i = 0;
    for (const char* part : given) {
        // A fifth part would overrun parts, so it is dropped.
        if (i == 4) break;
        if (!copyText(parts[i], sizeof parts[i], part ? part : "")) parts[i][0] = '\0';
        ++i;
    }
}
