// The program's own SHA-256, in each set of rounds this processor runs, against the
// standard's test vectors and against the system's own SHA-256 (CNG) over lengths around
// the 64-byte block and its padding, fed whole and in pieces that cross the blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/sha256.h"
#include "engine/update_crypto.h"
#include "support/test_support.h"

namespace {

// Reads exactly Sha256::kSize bytes and gives two lower-case digits for each, the form the
// expected digests are written in.
std::string hexOf(const uint8_t* digest) {
    std::string text;
    // Two hex digits and the terminator snprintf writes.
    char pair[3];
    for (size_t i = 0; i < Sha256::kSize; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

// Feeds the message in runs of piece bytes with a shorter last one: 10 bytes in pieces of 7 go in
// as 7 and 3. The piece must not be 0, or the loop would not advance. An empty message skips the
// loop, so finish runs with nothing added.
std::string digestInPieces(Sha256Rounds rounds, const std::string& bytes, size_t piece) {
    Sha256 hash(rounds);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        hash.add(bytes.data() + at, bytes.size() - at < piece ? bytes.size() - at : piece);
    }
    uint8_t digest[Sha256::kSize];
    hash.finish(digest);
    return hexOf(digest);
}

// Rounds this processor lacks are left out, so the tests pass over them without a failure.
std::vector<Sha256Rounds> roundsHere() {
    std::vector<Sha256Rounds> here;
    for (Sha256Rounds rounds : {Sha256Rounds::Portable, Sha256Rounds::ShaExtensions}) {
        if (sha256RoundsAvailable(rounds)) here.push_back(rounds);
    }
    return here;
}

// Whatever is not Portable is named as the SHA extensions, so another enumerator needs its own
// name here and a place in the list of roundsHere.
const char* nameOf(Sha256Rounds rounds) {
    return rounds == Sha256Rounds::Portable ? "portable rounds" : "SHA extensions";
}

TEST(Sha256, EachRoundsGiveTheStandardVectors) {
    struct Vector {
        std::string message;
        const char* digest;
    };
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (Sha256Rounds rounds : roundsHere()) {
        SCOPED_TRACE(nameOf(rounds));
        for (const Vector& v : vectors) {
            SCOPED_TRACE(v.message.size());
            // One more than the size puts the message in with a single add and keeps the piece
            // above 0 for the empty message.
            EXPECT_EQ(digestInPieces(rounds, v.message, v.message.size() + 1), v.digest);
            // 7 does not divide 64: nine pieces make 63 bytes, and the tenth runs across the
            // block's edge.
            EXPECT_EQ(digestInPieces(rounds, v.message, 7), v.digest);
        }
        // A finished digest starts again empty.
        Sha256 hash(rounds);
        uint8_t first[Sha256::kSize];
        uint8_t second[Sha256::kSize];
        hash.add("abc", 3);
        hash.finish(first);
        hash.add("abc", 3);
        hash.finish(second);
        EXPECT_EQ(hexOf(first), hexOf(second));
    }
}

TEST(Sha256, EachRoundsAgreeWithTheSystemsDigestAroundTheBlockEdges) {
    // Padding adds a 0x80 byte and an 8-byte length: 55 + 1 + 8 fills one block of 64, while 56
    // already needs a second. 119 and 120 are the same edge one block later.
    const size_t lengths[] = {0,   1,   55,  56,   57,   63,    64,    65,    111,   112,
                              119, 120, 127, 128,  129,  191,   192,   193,   1000,  4095,
                              4096, 65535, 65536, 65537, (1u << 20) + 13};
    // Pieces of 63 and 65 shift against the block by a byte each time, so their edges fall at
    // changing places within it; 64 stays aligned.
    const size_t pieces[] = {1, 3, 63, 64, 65, 4096 + 1, 65536};
    for (Sha256Rounds rounds : roundsHere()) {
        SCOPED_TRACE(nameOf(rounds));
        for (size_t length : lengths) {
            SCOPED_TRACE(length);
            const std::string bytes = testing_support::patternBytes(length, static_cast<uint32_t>(length) + 11);
            uint8_t system[Sha256::kSize];
            // Asserted, because without the system's digest there is nothing to compare with.
            ASSERT_TRUE(sha256Of(bytes.data(), bytes.size(), system));
            const std::string expected = hexOf(system);
            EXPECT_EQ(digestInPieces(rounds, bytes, length + 1), expected);
            for (size_t piece : pieces) {
                // Skips only the longest length, 1048589 bytes, which would take over a million
                // add calls; 65537 is still fed byte by byte.
                if (piece == 1 && length > 70000) continue;
                EXPECT_EQ(digestInPieces(rounds, bytes, piece), expected) << "pieces of " << piece;
            }
        }
    }
}

}  // namespace
