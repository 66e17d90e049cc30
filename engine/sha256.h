#pragma once
// SHA-256 of the update's file contents, computed here rather than by the system: the
// copy hashes every byte it moves, and a hash slower than the copy would make the update
// wait on it (Wine's bcrypt.dll hashes at a fifth of the copy's speed). The processor's
// SHA instructions are used where it has them, chosen once from CPUID; every other
// processor takes the portable rounds. Both are checked against the system's own SHA-256
// by the tests. The maker's signature and the manifest's digest stay with the system's
// CNG (update_crypto.h).
#include <cstddef>
#include <cstdint>

enum class Sha256Rounds {
    Portable,       // any processor
    ShaExtensions,  // SHA-NI with SSSE3 and SSE4.1
};

// True when this processor can run them.
bool sha256RoundsAvailable(Sha256Rounds rounds);
// The fastest this processor runs.
Sha256Rounds fastestSha256Rounds();

class Sha256 {
public:
    static constexpr size_t kSize = 32;
    explicit Sha256(Sha256Rounds rounds = fastestSha256Rounds());
    void add(const void* data, size_t size);
    // The digest of everything added; the state then starts again empty.
    void finish(uint8_t out[kSize]);

private:
    using Compress = void (*)(uint32_t state[8], const uint8_t* blocks, size_t count);
    void restart();
    Compress compress_;
    uint32_t state_[8];
    uint64_t length_ = 0;
    uint8_t pending_[64];
    size_t held_ = 0;
};
