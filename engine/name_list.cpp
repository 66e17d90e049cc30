#include <cstdlib>
#include <cstring>

#include "engine/installation.h"

NameList Installation::copyList(NameList previous, const char* const* source) {
    freeList(previous);

    size_t count = 0;
    while (source && source[count]) ++count;

    NameList list = static_cast<NameList>(std::calloc(count + 1, sizeof(char*)));
    if (!list) return nullptr;
    for (size_t i = 0; i <= count; ++i) {
        list[i] = static_cast<char*>(std::calloc(1, kNameEntrySize));
        if (!list[i]) {
            // Out of memory: keep what exists a valid list by ending it here.
            if (i == 0) {
                std::free(list);
                return nullptr;
            }
            list[i - 1][0] = '\0';
            return list;
        }
        // The profile's names are at most 127 bytes; a longer one would be cut here.
        if (i < count) std::strncpy(list[i], source[i], kNameEntrySize - 1);
    }
    return list;
}

void Installation::freeList(NameList list) {
    if (!list) return;
    size_t i = 0;
    for (; list[i] && list[i][0]; ++i) std::free(list[i]);
    std::free(list[i]);  // the empty end entry
    std::free(list);
}
