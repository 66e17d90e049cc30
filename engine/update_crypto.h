#pragma once
// SHA-256 and ECDSA P-256 for the signed update, all from the system's CNG (bcrypt.dll,
// bound late): no cryptography of this program's own. Keys travel as the system's own
// blobs (BCRYPT_ECCPUBLIC_BLOB, BCRYPT_ECCPRIVATE_BLOB), signatures as r and s, 32 bytes
// each, as the system makes them.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "engine/cancel_token.h"
#include "engine/unique_handle.h"

constexpr size_t kSha256Size = 32;
constexpr size_t kPublicKeySize = 8 + 2 * 32;   // BCRYPT_ECCKEY_BLOB, X, Y
constexpr size_t kPrivateKeySize = 8 + 3 * 32;  // BCRYPT_ECCKEY_BLOB, X, Y, d
constexpr size_t kSignatureSize = 2 * 32;

// A digest fed piece by piece. One that could not be made or fed gives no value: it is
// never taken for one that matches.
class Sha256Stream {
public:
    bool start();
    void add(const void* data, size_t size);
    bool finish(uint8_t out[kSha256Size]);

private:
    UniqueCngAlgorithm algorithm_;
    UniqueCngHash hash_;
    bool good_ = false;
};

bool sha256Of(const void* data, size_t size, uint8_t out[kSha256Size]);
// The digest and the size of the file at this wide path, read once from start to end. A
// stop asked for, looked at between reads, breaks the read off: no digest then.
bool sha256OfFile(const wchar_t* path, uint8_t out[kSha256Size], uint64_t* size,
                  const CancelToken* stop = nullptr);
// How many files' digests are worth taking side by side on this machine. One file's
// digest is one thread's work from start to end, so a set of files is hashed no sooner
// than its largest file alone, and the rest are spread over the other threads.
unsigned digestThreadCount();
// The piece a file is read and hashed in.
constexpr size_t kDigestPiece = 1 << 20;
// Called after each piece sha256OfFile reads, with the file's path; false breaks the read
// there. Tests hold a digest read at a point with it; the program leaves it empty.
using DigestReadHook = bool (*)(const wchar_t* path);
extern DigestReadHook afterDigestRead;

// A new key pair for the maker.
bool makeSigningKeys(uint8_t publicKey[kPublicKeySize], uint8_t privateKey[kPrivateKeySize]);
bool signDigest(const uint8_t* privateKey, size_t privateKeySize, const uint8_t digest[kSha256Size],
                uint8_t signature[kSignatureSize]);
// True when the bytes are a P-256 public key blob that the system imports.
bool isPublicKey(const uint8_t* publicKey, size_t publicKeySize);
// True when the bytes are a P-256 private key blob that the system imports.
bool isPrivateKey(const uint8_t* privateKey, size_t privateKeySize);
// True only when the key is a P-256 public key and the signature is its signature of the
// digest; anything the system cannot take counts as a signature that does not verify.
bool verifyDigest(const uint8_t* publicKey, size_t publicKeySize, const uint8_t digest[kSha256Size],
                  const uint8_t* signature, size_t signatureSize);
