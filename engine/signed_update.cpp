// The signed update's checks: the manifest beside the updater, the files it lists, the
// version it brings against the installed one, and each file's digest. Every refusal
// here comes before any file of the game is touched.
#include "engine/signed_update.h"

#include <algorithm>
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

// An installed copy that may be current: it has the listed size.
struct InstalledCandidate {
    std::wstring path;
    std::wstring source;
    const ManifestFile* listed;
    const char* name;
    bool current = false;
    bool differs = false;  // its ends are not the shipped file's
};

enum class Ends { Same, Differ, Unknown };

bool readAt(HANDLE file, uint64_t at, uint8_t* into, DWORD size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(at);
    DWORD got = 0;
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ReadFile(file, into, size, &got, nullptr) &&
           got == size;
}

// The first and the last piece of an installed copy against the shipped file's: a new
// version of a file seldom keeps both, so a copy that differs there is taken as not
// current without being read through. That is never a judgement of the shipped file: its
// copy is judged by its digest, and one that is not as listed has its installed copy read
// through after all (stagedAsListed). The look moves the shipped file's last-access time
// where the file system keeps it; it is put back, as the copy takes the times it had.
Ends compareEnds(const InstalledCandidate& candidate) {
    constexpr DWORD kPiece = 65536;
    const uint64_t size = candidate.listed->size;
    const DWORD first = size < kPiece ? static_cast<DWORD>(size) : kPiece;
    const DWORD last = size > kPiece ? kPiece : 0;
    WIN32_FILE_ATTRIBUTE_DATA before;
    if (!GetFileAttributesExW(candidate.source.c_str(), GetFileExInfoStandard, &before)) return Ends::Unknown;
    Ends ends = Ends::Unknown;
    {
        UniqueHandle installed(CreateFileW(candidate.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        UniqueHandle source(CreateFileW(candidate.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::vector<uint8_t> pieces(4 * static_cast<size_t>(kPiece));
        uint8_t* mine = pieces.data();
        uint8_t* theirs = mine + 2 * kPiece;
        if (installed && source && readAt(installed.get(), 0, mine, first) && readAt(source.get(), 0, theirs, first) &&
            (last == 0 || (readAt(installed.get(), size - last, mine + kPiece, last) &&
                           readAt(source.get(), size - last, theirs + kPiece, last)))) {
            ends = std::memcmp(mine, theirs, first) == 0 && std::memcmp(mine + kPiece, theirs + kPiece, last) == 0
                       ? Ends::Same
                       : Ends::Differ;
        }
    }
    WIN32_FILE_ATTRIBUTE_DATA after;
    if (GetFileAttributesExW(candidate.source.c_str(), GetFileExInfoStandard, &after) &&
        CompareFileTime(&before.ftLastAccessTime, &after.ftLastAccessTime) != 0) {
        UniqueHandle file(CreateFileW(candidate.source.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) SetFileTime(file.get(), nullptr, &before.ftLastAccessTime, nullptr);
    }
    return ends;
}

// The installed copy, read through, has the listed size and digest.
bool readsAsListed(const wchar_t* path, const ManifestFile& listed, const CancelToken* cancel) {
    uint8_t digest[kSha256Size];
    uint64_t size = 0;
    return sha256OfFile(path, digest, &size, cancel) && size == listed.size &&
           std::memcmp(digest, listed.sha256, kSha256Size) == 0;
}

struct InstalledReading {
    std::vector<InstalledCandidate>* candidates;
    std::atomic<size_t> next{0};
    std::atomic<bool> broken{false};
    const CancelToken* cancel;
};

// Takes candidates in turn until none is left. A file that cannot be read is not current
// and is copied as any other.
DWORD WINAPI readCandidates(void* parameter) {
    InstalledReading& reading = *static_cast<InstalledReading*>(parameter);
    for (size_t i; (i = reading.next++) < reading.candidates->size();) {
        InstalledCandidate& candidate = (*reading.candidates)[i];
        if (reading.cancel->asked()) {
            reading.broken = true;
            continue;
        }
        if (compareEnds(candidate) == Ends::Differ) {
            candidate.differs = true;
            continue;
        }
        candidate.current = readsAsListed(candidate.path.c_str(), *candidate.listed, reading.cancel);
        if (!candidate.current && reading.cancel->asked()) reading.broken = true;
    }
    return 0;
}

unsigned readingThreads(size_t candidates) {
    const size_t threads = digestThreadCount();
    return static_cast<unsigned>(threads < candidates ? threads : candidates);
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

void SignedUpdate::readInstalled(const std::vector<Shipped>& files, const CancelToken& cancel) {
    foundCurrent_.clear();
    differs_.clear();
    interrupted_ = false;
    if (!signed_) return;
    std::vector<InstalledCandidate> candidates;
    std::vector<uint64_t> sizes;
    for (const Shipped& file : files) {
        const ManifestFile* listed = manifest_.find(file.name);
        wchar_t longPath[kLongPathCapacity];
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!listed || !longPathOf(file.destination, L"", longPath, kLongPathCapacity) ||
            !GetFileAttributesExW(longPath, GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) != listed->size) {
            continue;
        }
        wchar_t longSource[kLongPathCapacity];
        if (!longPathOf(file.source, L"", longSource, kLongPathCapacity)) continue;
        candidates.push_back({longPath, longSource, listed, file.name});
    }
    // The largest first: the reading ends no later than the largest file's own read, or
    // than the whole read spread over the threads.
    std::stable_sort(candidates.begin(), candidates.end(), [](const InstalledCandidate& a, const InstalledCandidate& b) {
        return a.listed->size > b.listed->size;
    });
    InstalledReading reading;
    reading.candidates = &candidates;
    reading.cancel = &cancel;
    std::vector<UniqueHandle> threads;
    for (unsigned i = 1; i < readingThreads(candidates.size()); ++i) {
        UniqueHandle thread(CreateThread(nullptr, 64 * 1024, readCandidates, &reading,
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (thread) threads.push_back(std::move(thread));
    }
    readCandidates(&reading);
    for (const UniqueHandle& thread : threads) WaitForSingleObject(thread.get(), INFINITE);
    interrupted_ = reading.broken.load();
    for (const InstalledCandidate& candidate : candidates) {
        if (candidate.current) foundCurrent_.push_back(candidate.name);
        if (candidate.differs) differs_.push_back(candidate.name);
    }
}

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
    bool current = false;
    for (const std::string& found : foundCurrent_) current = current || found == name;
    if (!current || !attributesOf(destination)) return Admission::Take;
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

SignedUpdate::Staged SignedUpdate::stagedAsListed(const char* name, const char* destination, const uint8_t* digest) {
    if (!signed_) return Staged::AsListed;
    const ManifestFile* listed = manifest_.find(name);
    uint8_t got[kSha256Size];
    bool have = digest != nullptr;
    if (have) std::memcpy(got, digest, sizeof got);
    wchar_t staged[kLongPathCapacity];
    const bool named = longPathOf(destination, kStagedSuffix, staged, kLongPathCapacity);
    if (!have) {
        // The staged copy could not be read back on the write-through: it is what will be
        // put in, so it is what is judged.
        uint64_t size = 0;
        have = named && sha256OfFile(staged, got, &size) && listed && size == listed->size;
    }
    if (listed && have && std::memcmp(got, listed->sha256, kSha256Size) == 0) return Staged::AsListed;
    // The installed copy was passed by its ends alone: the shipped file differs from it
    // there, and is not as listed; the installed one may be.
    bool passedByItsEnds = false;
    for (const std::string& differing : differs_) passedByItsEnds = passedByItsEnds || differing == name;
    wchar_t installed[kLongPathCapacity];
    WIN32_FILE_ATTRIBUTE_DATA times;
    if (listed && passedByItsEnds && named && longPathOf(destination, L"", installed, kLongPathCapacity) &&
        GetFileAttributesExW(staged, GetFileExInfoStandard, &times) && readsAsListed(installed, *listed, nullptr) &&
        attributesOf(destination)) {
        logStep("already current, not rewritten: %s (the update's copy of it is not what its manifest lists)",
                destination);
        currentTimes_.push_back({destination, times});
        ++current_;
        passedOver_.push_back(name);
        return Staged::AlreadyCurrent;
    }
    logStep("the copy of %s is not what the update's manifest lists: refused before the commit", name);
    mismatched_ = name;
    return Staged::NotAsListed;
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
