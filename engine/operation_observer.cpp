#include "engine/operation_observer.h"

#include <atomic>

namespace {

// Shows nothing: a question is answered no, as the player would have to be asked first.
class Unseen : public OperationObserver {
public:
    int ask(const char*, const char*, UINT style) override {
        const UINT buttons = style & MB_TYPEMASK;
        return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDNO : IDOK;
    }
    int say(const PlayerMessage&) override { return IDNO; }
    bool word(const PlayerMessage&, char* out, size_t capacity) override {
        if (capacity) out[0] = '\0';
        return false;
    }
    void progressRange(uint16_t) override {}
    void progressAt(int32_t) override {}
    void statusLine(int, const char*) override {}
    void copying(const char*, uint32_t) override {}
};

Unseen unseen;
// The worker reports from its own thread while the start-up may still be choosing.
std::atomic<OperationObserver*> current{nullptr};

}  // namespace

void setFrontEnd(OperationObserver* observer) { current = observer; }

OperationObserver& frontEnd() {
    OperationObserver* observer = current.load();
    return observer ? *observer : unseen;
}
