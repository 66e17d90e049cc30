/*
 * Computes SHA-256 digests of memory and files, and makes, checks and uses ECDSA P-256 keys, all
 * through Windows CNG. Signing and verifying take a finished digest, not the data, so a caller
 * hashes first and passes the result on. A hash stream runs start, add, finish, and a failure in
 * between is remembered and comes out at finish. Key blobs pass a check of size and header before
 * CNG imports them. Failures come back as false, without a reason.
 */
#include "engine/update_crypto.h"

#include <cstring>
#include <vector>

// Null unless set. When set, it runs after each non-empty piece of a file is hashed, and its false
// makes sha256OfFile fail.
DigestReadHook afterDigestRead = nullptr;

namespace {

// An NTSTATUS with its top bit set is a warning or an error and so negative as a signed number;
// zero and informational codes pass.
bool succeeded(NTSTATUS status) { return status >= 0; }

UniqueCngAlgorithm openAlgorithm(LPCWSTR id) {
    UniqueCngAlgorithm algorithm;
    if (!succeeded(late::BCryptOpenAlgorithmProvider(algorithm.put(), id, nullptr, 0))) algorithm.reset();
    return algorithm;
}

// A blob whose header names another curve or kind, or another length, is no key of ours.
bool blobHas(const uint8_t* blob, size_t size, ULONG magic, size_t expected) {
    // The size is compared before the header is copied, so a missing or short blob is never read.
    if (!blob || size != expected) return false;
    BCRYPT_ECCKEY_BLOB header;
    std::memcpy(&header, blob, sizeof header);
    // cbKey is the length of one coordinate in bytes: 256 bits / 8 = 32 for P-256.
    return header.dwMagic == magic && header.cbKey == 32;
}

// Callers run blobHas first, so the blob is neither null nor of an odd length here. They also keep
// the algorithm open for as long as they use the key. An empty key means the import was refused.
UniqueCngKey importKey(BCRYPT_ALG_HANDLE algorithm, LPCWSTR type, const uint8_t* blob, size_t size) {
    UniqueCngKey key;
    std::vector<UCHAR> copy(blob, blob + size);
    if (!succeeded(late::BCryptImportKeyPair(algorithm, nullptr, type, key.put(), copy.data(),
                                             static_cast<ULONG>(copy.size()), 0))) {
        key.reset();
    }
    // The blob may be a private key, so the copy is wiped before its memory goes back to the heap.
    SecureZeroMemory(copy.data(), copy.size());
    return key;
}

}  // namespace

bool Sha256Stream::start() {
    // Dropping the old hash lets one stream be started again at any point; the algorithm stays
    // open and is reused.
    hash_.reset();
    good_ = false;
    if (!algorithm_) algorithm_ = openAlgorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm_) return false;
    // The system keeps the hash's state itself (Windows 7 on) when given no object buffer.
    if (!succeeded(late::BCryptCreateHash(algorithm_.get(), hash_.put(), nullptr, 0, nullptr, 0, 0))) {
        hash_.reset();
        return false;
    }
    good_ = true;
    return true;
}

void Sha256Stream::add(const void* data, size_t size) {
    const UCHAR* at = static_cast<const UCHAR*>(data);
    while (size > 0 && good_) {
        // CNG takes a 32-bit length, so large input goes in pieces of at most 1 GiB: 2.5 GiB is
        // hashed as 1, 1 and 0.5. A failed piece clears good_, which ends the loop and makes
        // finish refuse.
        const ULONG part = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        good_ = succeeded(late::BCryptHashData(hash_.get(), const_cast<UCHAR*>(at), part, 0));
        at += part;
        size -= part;
    }
}

// The hash is given up whether or not this succeeds, so a second finish returns false until start
// is called again.
bool Sha256Stream::finish(uint8_t out[kSha256Size]) {
    const bool made = good_ && hash_ && succeeded(late::BCryptFinishHash(hash_.get(), out, kSha256Size, 0));
    hash_.reset();
    good_ = false;
    return made;
}

bool sha256Of(const void* data, size_t size, uint8_t out[kSha256Size]) {
    Sha256Stream stream;
    if (!stream.start()) return false;
    stream.add(data, size);
    return stream.finish(out);
}

unsigned digestThreadCount() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // One processor is left to the copy and the dialog. The largest file's digest bounds
    // the set's; eight threads hash the rest of the update's files well within it, and
    // each thread more hashes every one slower, the largest file's among them (Wine's
    // hash on 15 loaded processors: 205 MB/s on one thread, 104 each on eight, 83 on twelve).
    constexpr DWORD kMost = 8;
    // One processor still gives one thread, 4 give 3, and 16 give 15, which is cut to 8.
    const DWORD others = system.dwNumberOfProcessors > 1 ? system.dwNumberOfProcessors - 1 : 1;
    return others < kMost ? others : kMost;
}

// A cancel, a read error and a hash failure all return false; a caller that must tell a cancel
// apart has to ask the token itself.
bool sha256OfFile(const wchar_t* path, uint8_t out[kSha256Size], uint64_t* size, const CancelToken* stop) {
    // Sharing only reads keeps others from opening the file for writing while it is being hashed,
    // so the digest belongs to one state of the content.
    UniqueHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    Sha256Stream hash;
    if (!file || !hash.start()) return false;
    std::vector<uint8_t> chunk(kDigestPiece);
    uint64_t total = 0;
    for (;;) {
        if (stop && stop->asked()) return false;
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return false;
        // A successful read of zero bytes is the end of the file. An empty file stops here at
        // once, with size 0 and the digest of no data.
        if (got == 0) break;
        hash.add(chunk.data(), got);
        total += got;
        if (afterDigestRead && !afterDigestRead(path)) return false;
    }
    // Set only once the end was reached; on a cancel or failed read the caller's value is left as
    // it was.
    if (size) *size = total;
    return hash.finish(out);
}

// The key pair has to be finalized before CNG will export it. The public half is written first, so
// after a false return either buffer may hold something and neither is to be used.
bool makeSigningKeys(uint8_t publicKey[kPublicKeySize], uint8_t privateKey[kPrivateKeySize]) {
    UniqueCngAlgorithm algorithm = openAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    UniqueCngKey key;
    if (!algorithm || !succeeded(late::BCryptGenerateKeyPair(algorithm.get(), key.put(), 256, 0)) ||
        !succeeded(late::BCryptFinalizeKeyPair(key.get(), 0))) {
        return false;
    }
    ULONG written = 0;
    if (!succeeded(late::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, publicKey, kPublicKeySize,
                                         &written, 0)) ||
        written != kPublicKeySize) {
        return false;
    }
    return succeeded(late::BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, privateKey, kPrivateKeySize,
                                           &written, 0)) &&
           written == kPrivateKeySize;
}

bool signDigest(const uint8_t* privateKey, size_t privateKeySize, const uint8_t digest[kSha256Size],
                uint8_t signature[kSignatureSize]) {
    if (!blobHas(privateKey, privateKeySize, BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kPrivateKeySize)) return false;
    UniqueCngAlgorithm algorithm = openAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;
    UniqueCngKey key = importKey(algorithm.get(), BCRYPT_ECCPRIVATE_BLOB, privateKey, privateKeySize);
    // CNG's parameter is not const, so it is given a copy and the caller's digest stays const.
    uint8_t hash[kSha256Size];
    std::memcpy(hash, digest, sizeof hash);
    ULONG written = 0;
    return key &&
           succeeded(late::BCryptSignHash(key.get(), nullptr, hash, kSha256Size, signature, kSignatureSize, &written,
                                          0)) &&
           written == kSignatureSize;
}

// The header alone does not prove a key: CNG must also accept the blob on import, and the imported
// key is dropped again at once.
bool isPrivateKey(const uint8_t* privateKey, size_t privateKeySize) {
    if (!blobHas(privateKey, privateKeySize, BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kPrivateKeySize)) return false;
    UniqueCngAlgorithm algorithm = openAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    return algorithm && importKey(algorithm.get(), BCRYPT_ECCPRIVATE_BLOB, privateKey, privateKeySize);
}

bool isPublicKey(const uint8_t* publicKey, size_t publicKeySize) {
    if (!blobHas(publicKey, publicKeySize, BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kPublicKeySize)) return false;
    UniqueCngAlgorithm algorithm = openAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    return algorithm && importKey(algorithm.get(), BCRYPT_ECCPUBLIC_BLOB, publicKey, publicKeySize);
}

bool verifyDigest(const uint8_t* publicKey, size_t publicKeySize, const uint8_t digest[kSha256Size],
                  const uint8_t* signature, size_t signatureSize) {
    // The signature's length is checked here because the copy below reads exactly kSignatureSize
    // bytes from it.
    if (!blobHas(publicKey, publicKeySize, BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kPublicKeySize) ||
        signatureSize != kSignatureSize) {
        return false;
    }
    UniqueCngAlgorithm algorithm = openAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!algorithm) return false;
    UniqueCngKey key = importKey(algorithm.get(), BCRYPT_ECCPUBLIC_BLOB, publicKey, publicKeySize);
    uint8_t hash[kSha256Size];
    uint8_t copy[kSignatureSize];
    std::memcpy(hash, digest, sizeof hash);
    std::memcpy(copy, signature, sizeof copy);
    // Only success verifies: STATUS_INVALID_SIGNATURE and every other failure refuse.
    return key && late::BCryptVerifySignature(key.get(), nullptr, hash, kSha256Size, copy, kSignatureSize, 0) == 0;
}
