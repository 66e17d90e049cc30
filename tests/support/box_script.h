#pragma once
// Answers a sequence of message boxes as a user would: for each expected box, in order,
// waits for a visible box of this process with that caption, reads its text and presses
// the given button. A box that is not the one expected next is still closed (so the
// operation never hangs) but counts as unexpected.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ExpectedBox {
    std::wstring caption;
    int button;  // IDOK, IDYES or IDNO
};

class BoxScript {
public:
    explicit BoxScript(std::vector<ExpectedBox> script, int timeoutMs = 20000);
    ~BoxScript();
    BoxScript(const BoxScript&) = delete;
    BoxScript& operator=(const BoxScript&) = delete;

    // Stops looking for further boxes and waits for the helper thread.
    void finish();
    // The texts of the boxes answered, in order (expected or not).
    std::vector<std::wstring> texts();
    std::vector<std::wstring> captions();
    // True when every expected box came, in order, and nothing else.
    bool asExpected();

private:
    void run();
    std::vector<ExpectedBox> script_;
    int timeoutMs_;
    std::vector<std::wstring> texts_;
    std::vector<std::wstring> captions_;
    size_t answered_ = 0;
    bool unexpected_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testing_support
