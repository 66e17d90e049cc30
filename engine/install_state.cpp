#include "engine/install_state.h"

#include <cstring>

#include "engine/install_journal.h"

InstallState::InstallState() : installJournal(std::make_unique<InstallJournal>()) {
    std::memset(selection, 1, sizeof selection);
}

InstallState::~InstallState() = default;
