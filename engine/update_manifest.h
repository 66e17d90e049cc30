#pragma once
// The maker's manifest of an update: a text file beside VelmoraUpdate.exe that names the
// product, the version its Velmora.exe brings, and every file under the update's
// "Velmora" folder with its size and SHA-256, ended by the maker's signature over every
// byte before the signature's line:
//
//   Velmora update manifest 1
//   product Velmora
//   version 1.0.1.1                      ("version none": the program has no version resource)
//   file 1048576 <64 hex digits> grd.pac
//   file 2048 <64 hex digits> movie/movie01.mpg
//   signature <128 hex digits>
//
// It comes from wherever the update was downloaded: nothing in it is used before its
// signature is verified, and then every count, size and name is still bounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/update_crypto.h"

constexpr char kManifestName[] = "update-manifest.txt";
constexpr size_t kManifestLargest = 512 * 1024;
constexpr size_t kManifestMostFiles = 4096;
constexpr size_t kManifestNameCapacity = 128;  // a name of 127 bytes, as a list entry holds
constexpr size_t kManifestTextCapacity = 64;   // product and version

struct ManifestFile {
    char name[kManifestNameCapacity];  // relative to "Velmora", with "/" between folders
    uint64_t size;
    uint8_t sha256[kSha256Size];
};

struct UpdateManifest {
    char product[kManifestTextCapacity] = {};
    char version[kManifestTextCapacity] = {};  // empty: none
    std::vector<ManifestFile> files;
    // The entry of this name (either separator, any case), or null.
    const ManifestFile* find(const char* name) const;
};

enum class ManifestReading {
    Accepted,
    Unreadable,    // cannot be opened or read, or is larger than any manifest
    NotSigned,     // no signature line, or one that the trusted key does not verify
    Malformed,     // signed, yet not of the manifest's shape or its bounds
};

// Reads the manifest at the wide path, verifies its signature with the public key and
// only then reads what it says. On Malformed, why names the line that was refused.
ManifestReading readManifest(const wchar_t* path, const uint8_t* publicKey, size_t publicKeySize,
                             UpdateManifest& out, std::string* why);
// The same on bytes already read.
ManifestReading parseManifest(const std::string& bytes, const uint8_t* publicKey, size_t publicKeySize,
                              UpdateManifest& out, std::string* why);

// The manifest's bytes up to its signature, for the maker's tool, and the whole signed text.
std::string manifestBody(const UpdateManifest& manifest);
std::string signedManifest(const std::string& body, const uint8_t signature[kSignatureSize]);

// A name that stays inside the update's folder and names an ordinary file there: no
// "..", no drive, root or stream, no reserved device name, no control character or
// character Windows refuses in a name, no part ending in a dot or blank.
bool isSafeManifestName(const char* name);

// "a.b.c.d" each 0..65535, as the version resource holds it; -1, 0, 1 as a < = > b.
bool parseVersion(const char* text, uint16_t parts[4]);
int compareVersions(const uint16_t a[4], const uint16_t b[4]);
