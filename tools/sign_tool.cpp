// VelmoraSign.exe: the maker's side of a signed update. It makes the maker's key pair,
// writes and signs the manifest of an update folder (VelmoraUpdate.exe beside a folder
// "Velmora"), and checks a folder against its manifest as the updater will. The keys stay
// the system's own blobs; every hash and signature comes from the system's CNG.
//
//   VelmoraSign keygen <private key file> <public key file>
//   VelmoraSign sign <update folder> <private key file>
//   VelmoraSign verify <update folder> <public key file>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/product_profile.h"
#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/file_version.h"
#include "engine/unique_handle.h"
#include "engine/update_crypto.h"
#include "engine/update_manifest.h"

namespace {

constexpr int kSame = 0;
constexpr int kDiffers = 1;
constexpr int kRefused = 2;

// One line to the console (wide, so any name shows) or, redirected, as UTF-8.
void say(const std::wstring& line) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::wstring text = line + L"\r\n";
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    }
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring wideOf(const char* shiftJis) {
    std::vector<wchar_t> out(std::strlen(shiftJis) + 1);
    return toWide(out.data(), out.size(), shiftJis) ? std::wstring(out.data()) : std::wstring(L"?");
}

bool readWhole(const std::wstring& path, std::string& bytes, size_t largest) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(largest)) return false;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    return bytes.empty() ||
           (ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
}

// A new file only, so that a key is never overwritten by accident.
bool writeNew(const std::wstring& path, const void* data, size_t size, bool replace) {
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size &&
           FlushFileBuffers(file.get());
}

struct FoundFile {
    std::string name;  // Shift-JIS, "/" between folders
    std::wstring path;
    uint64_t size;
};

// Every file under folder, by its name relative to the top; false, with why printed, when
// a name cannot be held in Shift-JIS (the updater could not name it), a folder cannot be
// listed, or a folder is a link (one back to where it stands would never end).
bool listFiles(const std::wstring& folder, const std::string& prefix, std::vector<FoundFile>& found) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;
        say(L"cannot be listed (error " + std::to_wstring(error) + L"): " + folder);
        return false;
    }
    do {
        if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
        char name[kManifestNameCapacity];
        if (!fromWide(name, sizeof name, entry.cFileName)) {
            say(L"a name Shift-JIS cannot hold: " + folder + L"\\" + entry.cFileName);
            return false;
        }
        const std::wstring path = folder + L"\\" + entry.cFileName;
        constexpr DWORD kLinkedFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((entry.dwFileAttributes & kLinkedFolder) == kLinkedFolder) {
            say(L"a link, not followed: " + path);
            return false;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!listFiles(path, prefix + name + "/", found)) return false;
        } else {
            found.push_back({prefix + name, path,
                             (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow});
        }
    } while (FindNextFileW(search.get(), &entry));
    return true;
}

int keygen(const std::wstring& privatePath, const std::wstring& publicPath) {
    uint8_t publicKey[kPublicKeySize];
    uint8_t privateKey[kPrivateKeySize];
    if (!makeSigningKeys(publicKey, privateKey)) {
        say(L"the system could not make an ECDSA P-256 key pair");
        return kRefused;
    }
    // Both or neither: a private key left without its public half would sign updates that
    // the build, still given the old public key, refuses.
    const bool privateWritten = writeNew(privatePath, privateKey, sizeof privateKey, false);
    const bool written = privateWritten && writeNew(publicPath, publicKey, sizeof publicKey, false);
    SecureZeroMemory(privateKey, sizeof privateKey);
    if (privateWritten && !written) DeleteFileW(privatePath.c_str());
    if (!written) {
        say(L"the key files could not be made (does one exist already?): " + privatePath + L", " + publicPath);
        return kRefused;
    }
    say(L"private key (keep it to yourself): " + privatePath);
    say(L"public key (give it to the build as VELMORA_UPDATE_KEY): " + publicPath);
    return kSame;
}

int sign(const std::wstring& folder, const std::wstring& privatePath) {
    std::string privateKey;
    // Judged before any file is read: a file that is no key is said to be none, not found
    // out after every file of the update has been hashed.
    if (!readWhole(privatePath, privateKey, kPrivateKeySize) || privateKey.size() != kPrivateKeySize ||
        !isPrivateKey(reinterpret_cast<const uint8_t*>(privateKey.data()), privateKey.size())) {
        if (!privateKey.empty()) SecureZeroMemory(&privateKey[0], privateKey.size());
        say(L"no private key of this tool: " + privatePath);
        return kRefused;
    }
    const ProductProfile& profile = productProfile;
    const std::wstring top = folder + L"\\" + wideOf(profile.productFolder);
    std::vector<FoundFile> found;
    if (!listFiles(top, "", found)) return kRefused;
    if (found.empty()) {
        say(L"no files to sign under " + top);
        return kRefused;
    }
    if (found.size() > kManifestMostFiles) {
        say(L"more files than an update may have");
        return kRefused;
    }
    // Before any file is read: every player's updater would fail to copy such a file.
    for (const FoundFile& file : found) {
        if (file.size > kLargestCopiedFile) {
            say(L"larger than the updater copies (" + std::to_wstring(file.size) + L" bytes, at most " +
                std::to_wstring(kLargestCopiedFile) + L"): " + wideOf(file.name.c_str()));
            return kRefused;
        }
    }
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    UpdateManifest manifest;
    std::snprintf(manifest.product, sizeof manifest.product, "%s", profile.title);
    char program[1024];
    if (fromWide(program, sizeof program, (top + L"\\" + wideOf(profile.executableName)).c_str())) {
        readFileVersion(program, manifest.version, sizeof manifest.version);
    }
    for (const FoundFile& file : found) {
        if (!isSafeManifestName(file.name.c_str())) {
            say(L"a name the updater refuses: " + wideOf(file.name.c_str()));
            return kRefused;
        }
        // The updater's folder finds a name in any case: two files it takes for one would
        // make a manifest that it refuses for every player.
        if (const ManifestFile* same = manifest.find(file.name.c_str())) {
            say(L"two files the updater takes for one name: " + wideOf(same->name) + L", " +
                wideOf(file.name.c_str()));
            return kRefused;
        }
        ManifestFile entry = {};
        std::snprintf(entry.name, sizeof entry.name, "%s", file.name.c_str());
        if (!sha256OfFile(file.path.c_str(), entry.sha256, &entry.size)) {
            say(L"cannot be read: " + file.path);
            return kRefused;
        }
        manifest.files.push_back(entry);
    }
    const std::string body = manifestBody(manifest);
    uint8_t digest[kSha256Size];
    uint8_t signature[kSignatureSize];
    if (!sha256Of(body.data(), body.size(), digest) ||
        !signDigest(reinterpret_cast<const uint8_t*>(privateKey.data()), privateKey.size(), digest, signature)) {
        SecureZeroMemory(&privateKey[0], privateKey.size());
        say(L"the system could not sign with this key: " + privatePath);
        return kRefused;
    }
    SecureZeroMemory(&privateKey[0], privateKey.size());
    const std::string text = signedManifest(body, signature);
    if (text.size() > kManifestLargest) {
        say(L"the manifest would be larger than the updater reads (" + std::to_wstring(text.size()) + L" of " +
            std::to_wstring(kManifestLargest) + L" bytes): fewer files or shorter names");
        return kRefused;
    }
    const std::wstring manifestPath = folder + L"\\" + wideOf(kManifestName);
    if (!writeNew(manifestPath, text.data(), text.size(), true)) {
        say(L"cannot be written: " + manifestPath);
        return kRefused;
    }
    say(L"signed " + std::to_wstring(manifest.files.size()) + L" files, version " +
        (manifest.version[0] ? wideOf(manifest.version) : std::wstring(L"none")) + L": " + manifestPath);
    return kSame;
}

int verify(const std::wstring& folder, const std::wstring& publicPath) {
    std::string publicKey;
    // A file that is no key would verify nothing: that is said of the key, not of the manifest.
    if (!readWhole(publicPath, publicKey, kPublicKeySize) || publicKey.size() != kPublicKeySize ||
        !isPublicKey(reinterpret_cast<const uint8_t*>(publicKey.data()), publicKey.size())) {
        say(L"no public key of this tool: " + publicPath);
        return kRefused;
    }
    const std::wstring manifestPath = folder + L"\\" + wideOf(kManifestName);
    UpdateManifest manifest;
    std::string why;
    switch (readManifest(manifestPath.c_str(), reinterpret_cast<const uint8_t*>(publicKey.data()), publicKey.size(),
                         manifest, &why)) {
        case ManifestReading::Accepted: break;
        case ManifestReading::Unreadable: say(L"no manifest can be read: " + manifestPath); return kDiffers;
        case ManifestReading::NotSigned: say(L"not signed by this key: " + manifestPath); return kDiffers;
        case ManifestReading::Malformed: say(L"signed, but refused: " + wideOf(why.c_str())); return kDiffers;
    }
    const std::wstring top = folder + L"\\" + wideOf(productProfile.productFolder);
    std::vector<FoundFile> found;
    if (!listFiles(top, "", found)) return kRefused;
    int result = kSame;
    for (const ManifestFile& listed : manifest.files) {
        // In any case, as the updater's folder finds it.
        auto on = std::find_if(found.begin(), found.end(),
                               [&](const FoundFile& f) { return manifest.find(f.name.c_str()) == &listed; });
        const std::wstring name = wideOf(listed.name);
        if (on == found.end()) {
            say(L"missing: " + name);
            result = kDiffers;
            continue;
        }
        uint8_t digest[kSha256Size];
        uint64_t size = 0;
        if (!sha256OfFile(on->path.c_str(), digest, &size)) {
            say(L"cannot be read: " + name);
            result = kDiffers;
        } else if (size != listed.size) {
            say(L"size " + std::to_wstring(size) + L", listed " + std::to_wstring(listed.size) + L": " + name);
            result = kDiffers;
        } else if (std::memcmp(digest, listed.sha256, kSha256Size) != 0) {
            say(L"content differs: " + name);
            result = kDiffers;
        }
    }
    for (const FoundFile& file : found) {
        if (!manifest.find(file.name.c_str())) {
            say(L"not listed (the updater passes it over): " + wideOf(file.name.c_str()));
            result = kDiffers;
        }
    }
    say(result == kSame ? L"every listed file is as signed, version " +
                              (manifest.version[0] ? wideOf(manifest.version) : std::wstring(L"none"))
                        : std::wstring(L"the folder differs from its manifest"));
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"keygen") == 0) return keygen(argv[2], argv[3]);
    if (argc == 4 && std::wcscmp(argv[1], L"sign") == 0) return sign(argv[2], argv[3]);
    if (argc == 4 && std::wcscmp(argv[1], L"verify") == 0) return verify(argv[2], argv[3]);
    say(L"VelmoraSign keygen <private key file> <public key file>");
    say(L"VelmoraSign sign <update folder> <private key file>");
    say(L"VelmoraSign verify <update folder> <public key file>");
    return kRefused;
}
