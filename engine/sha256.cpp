/*
 * Computes SHA-256 over data that arrives in pieces of any size. The constructor fixes one of two
 * block routines, which take and leave the eight state words in the same order, so the rest of the
 * class need not know which one runs. add passes whole 64-byte blocks straight to that routine and
 * keeps the remainder in pending_, and finish pads that remainder, writes the digest and restarts
 * the object for the next message. An object's state has no lock, so calls on one object must not
 * overlap.
 */
#include "engine/sha256.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

namespace {

// The 16-byte alignment is required: compressShaExtensions reads four constants at a time with an
// aligned load, which faults on a misaligned address.
alignas(16) const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// by must stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value.
inline uint32_t rotateRight(uint32_t value, int by) { return (value >> by) | (value << (32 - by)); }

void compressPortable(uint32_t state[8], const uint8_t* blocks, size_t count) {
    for (; count > 0; --count, blocks += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            const uint8_t* at = blocks + 4 * t;
            // Message words are big-endian: bytes 01 02 03 04 give 0x01020304 whatever the
            // processor's own order.
            w[t] = (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
        }
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = rotateRight(w[t - 15], 7) ^ rotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const uint32_t s1 = rotateRight(w[t - 2], 17) ^ rotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
            // Each word needs only earlier ones: w[16] comes from w[0], w[1], w[9] and w[14].
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRoundConstants[t] + w[t];
            const uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) +
                                ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// The SHA extensions keep the state as ABEF and CDGH, each round pair taking four
// message words with their constants added. A thread of a 32-bit program may start on a
// stack aligned to 4 bytes only: the function aligns its own for the vectors it spills.
__attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer)) void compressShaExtensions(
    uint32_t state[8], const uint8_t* blocks, size_t count) {
    // Reverses the bytes within each 32-bit lane, the vector form of the big-endian load in
    // compressPortable.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    // The names list lanes from highest to lowest: a, b, c, d in memory becomes c, d, a, b here,
    // and the next load is fully reversed to e, f, g, h. The align and the blend then pair the
    // halves as the round instruction expects.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i words[4];
        for (int i = 0; i < 4; ++i) {
            words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        }
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            const __m128i withConstants = _mm_add_epi32(
                words[group & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
            // Each instruction does two rounds with the two low lanes of withConstants, so 0x0E
            // brings the upper pair down for the second. The new ABEF lands in cdgh while the old
            // ABEF serves as the next CDGH; after both, the names are right again.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, withConstants);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(withConstants, 0x0E));
            // The last four groups use words already made, so the schedule stops at w[63].
            if (group < 12) {
                // The words of group + 4, from those of group .. group + 3.
                __m128i next = _mm_sha256msg1_epu32(words[group & 3], words[(group + 1) & 3]);
                // Adds the w[t - 7] terms: for w[16] to w[19] these are w[9] to w[12], which
                // straddle two vectors.
                next = _mm_add_epi32(next, _mm_alignr_epi8(words[(group + 3) & 3], words[(group + 2) & 3], 4));
                words[group & 3] = _mm_sha256msg2_epu32(next, words[(group + 3) & 3]);
            }
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    // Undoes the lane order of the start, so that state again holds a to h in memory order.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool processorHasShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = b & (1u << 29);
    return ssse3 && sse41 && sha;
}

}  // namespace

bool sha256RoundsAvailable(Sha256Rounds rounds) {
    // Initialised on the first call, so CPUID is queried once however many hashes are made.
    static const bool extensions = processorHasShaExtensions();
    return rounds == Sha256Rounds::Portable || extensions;
}

Sha256Rounds fastestSha256Rounds() {
    return sha256RoundsAvailable(Sha256Rounds::ShaExtensions) ? Sha256Rounds::ShaExtensions : Sha256Rounds::Portable;
}

Sha256::Sha256(Sha256Rounds rounds) {
    // Rounds this processor cannot run are never chosen: the portable ones stand in.
    compress_ = rounds == Sha256Rounds::ShaExtensions && sha256RoundsAvailable(rounds) ? compressShaExtensions
                                                                                        : compressPortable;
    restart();
}

void Sha256::restart() {
    std::memcpy(state_, kInitialState, sizeof state_);
    length_ = 0;
    held_ = 0;
}

void Sha256::add(const void* data, size_t size) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    length_ += size;
    // Held bytes go first to keep the message in order: with 60 held and 100 added, 4 complete the
    // block, 64 are compressed from the caller's buffer and 32 are held.
    if (held_ > 0) {
        const size_t take = size < 64 - held_ ? size : 64 - held_;
        std::memcpy(pending_ + held_, at, take);
        held_ += take;
        at += take;
        size -= take;
        if (held_ < 64) return;
        compress_(state_, pending_, 1);
        held_ = 0;
    }
    if (size >= 64) {
        compress_(state_, at, size / 64);
        at += size - size % 64;
        size %= 64;
    }
    // Fewer than 64 bytes are left here, so held_ stays below 64, which finish relies on for its
    // padding.
    std::memcpy(pending_, at, size);
    held_ = size;
}

void Sha256::finish(uint8_t out[kSize]) {
    const uint64_t bits = length_ * 8;
    uint8_t tail[128] = {};
    std::memcpy(tail, pending_, held_);
    tail[held_] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the held bytes: 55 held fill one block
    // exactly, 56 need a second.
    const size_t tailBlocks = held_ + 1 + 8 <= 64 ? 1 : 2;
    // The bit count goes big-endian into the last 8 bytes: a 3-byte message has 24 bits, so its
    // final byte is 0x18.
    for (int i = 0; i < 8; ++i) tail[tailBlocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    compress_(state_, tail, tailBlocks);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(state_[i]);
    }
    restart();
}
