// What the maker's manifest decides of each file of a signed update: which installed
// copies are current already, which shipped files are taken, and whether each staged copy
// is what the manifest lists. The manifest itself is checked in signed_update_check.cpp.
#include "engine/signed_update.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "engine/code_page.h"
#include "engine/file_copier.h"
#include "engine/run_log.h"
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

SignedUpdate::Staged SignedUpdate::stagedAsListed(const char* name, const char* destination, const uint8_t* digest,
                                                  const CancelToken& cancel) {
    if (!signed_) return Staged::AsListed;
    const ManifestFile* listed = manifest_.find(name);
    wchar_t staged[kLongPathCapacity];
    const bool named = longPathOf(destination, kStagedSuffix, staged, kLongPathCapacity);
    if (listed && digest && std::memcmp(digest, listed->sha256, kSha256Size) == 0) return Staged::AsListed;
    // The installed copy was passed by its ends alone: the shipped file differs from it
    // there, and is not as listed; the installed one may be.
    bool passedByItsEnds = false;
    for (const std::string& differing : differs_) passedByItsEnds = passedByItsEnds || differing == name;
    wchar_t installed[kLongPathCapacity];
    WIN32_FILE_ATTRIBUTE_DATA times;
    const bool installedAsListed = listed && passedByItsEnds && named &&
                                   longPathOf(destination, L"", installed, kLongPathCapacity) &&
                                   GetFileAttributesExW(staged, GetFileExInfoStandard, &times) &&
                                   readsAsListed(installed, *listed, &cancel);
    if (!installedAsListed && passedByItsEnds && cancel.asked()) return Staged::Interrupted;
    if (installedAsListed && attributesOf(destination)) {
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
