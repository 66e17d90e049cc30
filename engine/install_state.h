#pragma once
// The install's own state: what the player chose to install and the space it needs, what
// the running install's copy created and kept aside, and how far its copy has come. The
// install itself is install.cpp's, its copy copy_worker.cpp's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class InstallJournal;

constexpr size_t kSelectionFlags = 20;  // one flag for each of main-list positions 0 to 19

class InstallState {
public:
    InstallState();
    ~InstallState();
    InstallState(const InstallState&) = delete;
    InstallState& operator=(const InstallState&) = delete;

    void setRequiredMegabytes(uint32_t megabytes) { requiredMegabytes = megabytes; }
    // Positions past the selection table are always copied: they hold no optional items.
    bool isSelected(int32_t position) const {
        return position < 0 || position >= static_cast<int32_t>(kSelectionFlags) || selection[position] == 1;
    }

    uint32_t requiredMegabytes = 0;
    // The main list's positions the install copies: first up to, not including, end.
    int32_t firstIndex = 0;
    int32_t endIndex = 9999;
    uint8_t selection[kSelectionFlags];
    // What the running install's copy created and kept aside. The copy worker alone
    // fills it while busy is 1; the install reads it only after it has seen busy 0.
    // Held apart (install_journal.h), made with the state.
    std::unique_ptr<InstallJournal> installJournal;
    // The install's copy (copy_worker.cpp): 1 when it met a file whose source was there but
    // that could not be placed, and its progress bar: bytes per step, the step reached and
    // the step shown.
    std::atomic<int32_t> copyFailed{0};
    uint64_t bytesPerUnit = 0;
    int32_t progressReached = 0;
    int32_t progressShown = 0;
};
