/*
 * Compares the setup dialog's live controls with rows of expected states and gathers the
 * differences into one string, empty on a match. Waiting repeats that same comparison.
 */
#include "gui/setup_rows.h"

#include "gui/driver.h"

namespace driver {

const Row kOpenedNotInstalled = {"opened, not installed", 1, 0, 1, 1, 0, 1, 1, L"インストール"};
const Row kOpenedInstalled = {"opened, installed", 0, 1, 0, 1, 1, 1, 1, L"インストール"};
const Row kRunning = {"while the runner runs", 1, 0, 0, 0, 0, 0, 0, L"中断"};
// Differs from kRunning only in the install button, disabled here under the same text.
const Row kAbortRequested = {"abort requested", 0, 0, 0, 0, 0, 0, 0, L"中断"};
// Same values as kOpenedInstalled, so a match alone does not prove an install ran.
const Row kSucceeded = {"after a successful install", 0, 1, 0, 1, 1, 1, 1, L"インストール"};
const Row kFailed = {"after a failed or aborted install", 1, 0, 1, 1, 0, 1, 1, L"インストール"};
const Row kUninstalled = {"after a successful uninstall", 1, 0, 1, -1, 0, -1, -1, nullptr};

std::string rowMismatch(HWND dialog, const Row& row) {
    const struct {
        int id;
        int wanted;
    } controls[] = {{1000, row.install}, {1001, row.launch}, {1003, row.browse}, {1006, row.readme},
                    {1014, row.uninstall}, {1020, row.manual}, {IDCANCEL, row.cancel}};
    std::string mismatch;
    for (const auto& c : controls) {
        // Without this skip, -1 would be compared as if disabled were wanted.
        if (c.wanted < 0) continue;
        if (isEnabled(dialog, c.id) != (c.wanted == 1)) {
            mismatch += " " + std::to_string(c.id) + (c.wanted ? " should be enabled" : " should be disabled");
        }
    }
    if (row.installText && controlText(dialog, 1000) != row.installText) mismatch += " 1000's text";
    return mismatch;
}

std::string waitForRow(HWND dialog, const Row& row, int timeoutMs) {
    waitUntil([&] { return rowMismatch(dialog, row).empty(); }, timeoutMs);
    // The wait's result is dropped; this fresh read tells a match from a timeout.
    return rowMismatch(dialog, row);
}

}  // namespace driver
