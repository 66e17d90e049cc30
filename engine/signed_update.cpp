// The signed update's checks: the manifest beside the updater, the files it lists, the
// version it brings against the installed one, and each file's digest. Every refusal
// here comes before any file of the game is touched.
#include "engine/signed_update.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/file_version.h"
#include "engine/run_log.h"
#include "engine/setup_engine.h"
#include "engine/text_format.h"

namespace {

// The installed file has the listed size and digest. Read whole, once; a file that cannot
// be read is not current and is copied as any other.
bool alreadyCurrent(const char* destination, const ManifestFile& listed) {
    wchar_t longPath[kLongPathCapacity];
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!longPathOf(destination, L"", longPath, kLongPathCapacity) ||
        !GetFileAttributesExW(longPath, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) != listed.size) {
        return false;
    }
    uint8_t digest[kSha256Size];
    uint64_t size = 0;
    return sha256OfFile(longPath, digest, &size) && size == listed.size &&
           std::memcmp(digest, listed.sha256, kSha256Size) == 0;
}

// The installed file's own handle for its attributes, never one through a link.
UniqueHandle attributesOf(const char* destination) {
    wchar_t longPath[kLongPathCapacity];
    if (!longPathOf(destination, L"", longPath, kLongPathCapacity)) return UniqueHandle();
    return openOwnFile(longPath, FILE_WRITE_ATTRIBUTES);
}

LARGE_INTEGER asLarge(const FILETIME& time) {
    LARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = static_cast<LONG>(time.dwHighDateTime);
    return value;
}

// The installed file takes the new file's times, and ends a plain file, as a replacement
// would give them; only its attributes are written.
bool takeTimes(const char* destination, const WIN32_FILE_ATTRIBUTE_DATA& source) {
    UniqueHandle file(attributesOf(destination));
    FILE_BASIC_INFO info = {};
    info.CreationTime = asLarge(source.ftCreationTime);
    info.LastAccessTime = asLarge(source.ftLastAccessTime);
    info.LastWriteTime = asLarge(source.ftLastWriteTime);
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return file && SetFileInformationByHandle(file.get(), FileBasicInfo, &info, sizeof info);
}

// Names in the log every file under folder that the manifest does not list: none of them is
// copied. Explorer leaves desktop.ini and Thumbs.db in folders it showed. Bounded like the
// manifest itself; a name Shift-JIS cannot hold is named by what it can.
void logUnlisted(const UpdateManifest& manifest, const std::wstring& folder, const std::string& prefix, int depth,
                 size_t& seen) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search || depth > 8) return;
    do {
        if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
        if (++seen > 2 * kManifestMostFiles) return;
        char name[kManifestNameCapacity];
        if (!fromWide(name, sizeof name, entry.cFileName)) copyText(name, sizeof name, "?");
        const std::string relative = prefix + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            logUnlisted(manifest, folder + L"\\" + entry.cFileName, relative + "/", depth + 1, seen);
        } else if (!manifest.find(relative.c_str())) {
            logStep("not in the update's manifest, passed over: %s", relative.c_str());
        }
    } while (FindNextFileW(search.get(), &entry));
}

}  // namespace

SignedUpdate::Admission SignedUpdate::admit(const char* name, const char* destination,
                                            const WIN32_FILE_ATTRIBUTE_DATA& source) {
    if (!signed_) return Admission::Take;
    const ManifestFile* listed = manifest_.find(name);
    if (!listed) {
        passedOver_.push_back(name);
        return Admission::Unlisted;
    }
    // Its times are set only with the update (settleCurrent): a refusal after the plan
    // leaves it as it was, like every other file. One whose attributes cannot be written
    // is copied as any other.
    if (!alreadyCurrent(destination, *listed) || !attributesOf(destination)) return Admission::Take;
    logStep("already current, not rewritten: %s", destination);
    currentTimes_.push_back({destination, source});
    ++current_;
    passedOver_.push_back(name);
    return Admission::Current;
}

void SignedUpdate::settleCurrent() {
    for (const CurrentFile& file : currentTimes_) {
        if (!takeTimes(file.destination.c_str(), file.source)) {
            logStep("already current, but its times could not be set: %s", file.destination.c_str());
        }
    }
    currentTimes_.clear();
}

bool SignedUpdate::stagedAsListed(const char* name, const char* destination, Sha256Stream& digest) {
    if (!signed_) return true;
    const ManifestFile* listed = manifest_.find(name);
    uint8_t got[kSha256Size];
    bool have = digest.finish(got);
    if (!have) {
        // The copier fell back to the platform's whole-file copy, which the digest did not
        // see: the staged copy itself is what will be put in, so it is what is judged.
        wchar_t staged[kLongPathCapacity];
        uint64_t size = 0;
        have = longPathOf(destination, kStagedSuffix, staged, kLongPathCapacity) &&
               sha256OfFile(staged, got, &size) && listed && size == listed->size;
    }
    if (listed && have && std::memcmp(got, listed->sha256, kSha256Size) == 0) return true;
    logStep("the copy of %s is not what the update's manifest lists: refused before the commit", name);
    mismatched_ = name;
    return false;
}

Outcome SetupEngine::refuseUnverified(const char* subject, Message id, const char* detail) {
    explain(id, detail);
    return endWith(Outcome::Failed, subject);
}

Outcome SetupEngine::checkSignedUpdate(SignedUpdate& verified) {
    char manifestPath[1024];
    if (!formatText(manifestPath, sizeof manifestPath, "%s\\%s", sourceDir, kManifestName)) {
        return refuseUpdate(Outcome::Failed, kManifestName);
    }
    WidePath wideManifest(manifestPath);
    const bool haveManifest = wideManifest && GetFileAttributesW(wideManifest.text) != INVALID_FILE_ATTRIBUTES;
    char installedProgram[1024];
    char newProgram[1024];
    if (!formatText(installedProgram, sizeof installedProgram, "%s\\%s", installDir, mainFiles[0]) ||
        !formatText(newProgram, sizeof newProgram, "%s\\%s\\%s", sourceDir, sourceSubdir, mainFiles[0])) {
        return refuseUpdate(Outcome::Failed, mainFiles[0]);
    }
    char newVersion[kManifestTextCapacity] = {};
    if (!haveManifest) {
        if (signedUpdateRequired) {
            logStep("the update folder has no manifest, and this product takes only a signed update");
            return refuseUnverified(kManifestName, Message::UpdateUnsigned, makerFolder);
        }
        // The copy gives the installed file the source's times as they are when it
        // starts: the version read leaves them as they were.
        readFileVersion(newProgram, newVersion, sizeof newVersion);
    } else {
        std::string why;
        const ManifestReading reading = readManifest(wideManifest.text, updateKey, updateKeySize, verified.manifest_, &why);
        if (reading == ManifestReading::Unreadable || reading == ManifestReading::NotSigned) {
            logStep("the update's manifest %s %s", manifestPath,
                    reading == ManifestReading::Unreadable ? "cannot be read" : "is not signed by the maker's key");
            explain(Message::UpdateNotVerified, makerFolder, manifestPath);
            return endWith(Outcome::Failed, manifestPath);
        }
        if (reading == ManifestReading::Malformed) {
            logStep("the update's manifest %s is signed but refused: %s", manifestPath, why.c_str());
            return refuseUnverified(manifestPath, Message::UpdateManifestUnreadable, manifestPath);
        }
        const UpdateManifest& manifest = verified.manifest_;
        if (std::strcmp(manifest.product, productTitle) != 0) {
            logStep("the update's manifest is for %s", manifest.product);
            return refuseUnverified(manifestPath, Message::UpdateForOtherProduct, manifest.product);
        }
        // Every listed file must be there whole: a cut-off download or a partial unpack is
        // refused before anything is copied, never applied in part.
        for (const ManifestFile& file : manifest.files) {
            char source[1024];
            if (!formatText(source, sizeof source, "%s\\%s\\%s", sourceDir, sourceSubdir, file.name)) {
                return refuseUpdate(Outcome::Failed, file.name);
            }
            wchar_t longSource[kLongPathCapacity];
            WIN32_FILE_ATTRIBUTE_DATA data;
            const bool there = longPathOf(source, L"", longSource, kLongPathCapacity) &&
                               GetFileAttributesExW(longSource, GetFileExInfoStandard, &data) &&
                               !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            const uint64_t size = there ? (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
            if (!there || size != file.size) {
                logStep("%s: %s (the manifest lists %llu bytes)", source,
                        there ? "not of the listed size" : "missing", static_cast<unsigned long long>(file.size));
                return refuseUnverified(source, there ? Message::UpdateFileWrongSize : Message::UpdateFileMissing, source);
            }
        }
        copyText(newVersion, sizeof newVersion, manifest.version);
        logStep("the update's manifest is signed by the maker: %s %s, %u files", manifest.product,
                manifest.version[0] ? manifest.version : "(no version)", static_cast<unsigned>(manifest.files.size()));
        verified.signed_ = true;
        char folder[1024];
        size_t seen = 0;
        if (formatText(folder, sizeof folder, "%s\\%s", sourceDir, sourceSubdir)) {
            wchar_t longFolder[kLongPathCapacity];
            if (longPathOf(folder, L"", longFolder, kLongPathCapacity)) logUnlisted(manifest, longFolder, "", 0, seen);
        }
    }
    // Never back to an older game. Where either side has no version resource, no rule applies.
    char installedVersion[kManifestTextCapacity] = {};
    uint16_t newer[4];
    uint16_t older[4];
    if (newVersion[0] && readFileVersion(installedProgram, installedVersion, sizeof installedVersion) &&
        parseVersion(newVersion, newer) && parseVersion(installedVersion, older) && compareVersions(newer, older) < 0) {
        logStep("the update brings %s %s, older than the installed %s", mainFiles[0], newVersion, installedVersion);
        explain(Message::UpdateDowngrade, mainFiles[0], newVersion, installedVersion);
        return endWith(Outcome::Downgrade, newProgram);
    }
    return Outcome::Done;
}
