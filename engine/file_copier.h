#pragma once
// The copier's files beside a destination, named in the platform's long form. A
// temporary name is the destination's name with a suffix, so it can be longer than an
// ANSI path may be; every call on it goes through the wide functions with the "\\?\"
// form, which has no such limit. The name is fixed by the destination, so whatever a
// crash leaves behind is found again from the destination alone.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/cancel_token.h"
#include "engine/long_path.h"
#include "engine/unique_handle.h"

constexpr uint32_t kCopyChunk = 65536;  // transfer chunk, the size of copyBuffer
// The largest file the copier takes, the largest that the maker's tool signs. A larger
// source fails its copy (ERROR_FILE_TOO_LARGE) before anything is made.
constexpr uint64_t kLargestCopiedFile = 0xFFFFFFFFu;
// The process-wide transfer buffer: only one copy runs at a time.
extern char copyBuffer[kCopyChunk];

// Outcome of copying one file.
enum class CopyResult {
    Copied,     // the destination now holds the whole new file
    NoSource,   // the source is missing or cannot be opened; nothing was touched
    Failed,     // the source was there, but the new file could not be put in place
    Cancelled,  // a cancel request stopped the copy; the destination is as it was
};

// The copier of the install and the update (file_copier.cpp). It takes a cancel request
// from the worker's token between chunks. installFolder: the installation's folder, where
// the folders of the staged files are held; its text may change between copies.
class FileCopier {
public:
    FileCopier(const char* installFolder, CancelToken& cancel) : installFolder_(installFolder), cancel_(cancel) {}
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // With keepTimeStamps the new file carries the source's creation, last-access and
    // last-write times when it is put in place.
    CopyResult copyFile(const char* destination, const char* source, bool keepTimeStamps = false);
    // Copies the source, whole and with its times, into the staged file beside the
    // destination and leaves it there; the destination is not touched. The update writes
    // all its staged files through to the disk at once, before its commit.
    CopyResult stageFile(const char* destination, const char* source);
    static uint64_t fileSize(const char* path);
    // Removes what an unfinished copy to this destination may have left beside it.
    static void removeCopyLeftovers(const char* destination);

    // The bytes copied since the run's start, for its progress; the install's copy and the
    // update set it to 0 at their start. In 64 bits: several large files pass 4 GiB.
    std::atomic<uint64_t> bytesCopied{0};
    FILE* sourceStream = nullptr;
    FILE* destStream = nullptr;
    // The platform's error of the copy's last failed write (ERROR_DISK_FULL when the disk
    // ran out), ERROR_SUCCESS when its writes went through.
    DWORD lastCopyError = ERROR_SUCCESS;

private:
    CopyResult copyThroughTemporary(const char* destination, const char* source, bool keepTimeStamps,
                                    bool putInPlace);

    const char* installFolder_;
    CancelToken& cancel_;
};

// What the copier and the update put beside a destination while they work.
extern const wchar_t* const kStagedSuffix;   // the new file, complete before it is placed
extern const wchar_t* const kAsideSuffix;    // the old file, moved aside while the update commits


// A virus scanner or the indexer opens a freshly written file for a moment. An open
// without sharing that meets a sharing violation or an access denial is tried again
// until about kMomentaryHoldMs have passed, and only then is the file taken as held (or
// refused); the error of the last try stays for GetLastError.
constexpr DWORD kMomentaryHoldMs = 2000;
constexpr DWORD kMomentaryHoldPauseMs = 50;
template <typename Open>
UniqueHandle openOnceFree(Open open) {
    const DWORD start = GetTickCount();
    for (;;) {
        UniqueHandle file(open());
        if (file) return file;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            GetTickCount() - start >= kMomentaryHoldMs) {
            SetLastError(error);
            return file;
        }
        Sleep(kMomentaryHoldPauseMs);
    }
}

// Renames an open file (opened with DELETE access) to a long-form name. Without
// replace, an existing target makes it fail.
bool renameOpenFile(HANDLE file, const wchar_t* longTarget, bool replace);
// Renames a closed file; fails while another program holds it open past the moment
// that openOnceFree waits, with the open's error.
bool renameFile(const wchar_t* longFrom, const wchar_t* longTarget, bool replace);
// Renames a file held open (with DELETE) at longFrom to longTarget in the same folder,
// never over a file there, through that handle: for a file whose handle shares nothing,
// which no second open could reach. Fails when the held file no longer stands at longFrom
// in the folder its whole path names.
bool renameHeldFile(HANDLE file, const wchar_t* longFrom, const wchar_t* longTarget);
// Removes a file whatever its attributes; true when it is gone. A name that leads to
// another file (a symbolic link that Wine follows, whose delete would remove its target)
// is left as it is: false.
bool removeFile(const wchar_t* longPath);
// True when the file at this name is another file's (a symbolic link that Wine follows):
// a delete or a change of its attributes there would reach that other file.
bool leadsElsewhere(const wchar_t* longPath);
// Opens a file that stands at this name as itself: one link and no reparse point, so that
// what is written through the handle reaches no other file. Empty otherwise, or when the
// file cannot be opened so.
UniqueHandle openOwnFile(const wchar_t* longPath, DWORD access);
// The same for a large file, which under Wine is first cut down step by step from the
// calling thread: there the final delete frees a file's blocks inside the one server that
// carries every program's window messages, and a file of hundreds of megabytes would
// hold up every window for as long; cutting it frees them on this thread instead. A file
// no larger than one step, and any file on Windows, is deleted whole. Only a file that
// openOwnFile opens is cut: a link is deleted whole, which leaves what it points to as
// it was.
bool removeLargeFile(const wchar_t* longPath);

// The platform call that sets a file's times and attributes and renames it through its
// handle. Tests put a refusing one in its place, since the platform refuses neither on
// demand; the program itself never changes it.
using FileInformationCall = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
extern FileInformationCall setFileInformation;
// The call that writes a file through to the disk, for the same reason.
using FlushCall = BOOL(WINAPI*)(HANDLE);
extern FlushCall flushFileBuffers;
// Called after every chunk the stream copy has written, with the bytes copied so far in
// the run; false breaks the copy there, as a failed write would. Tests hold or break a
// copy part-way with it; the program leaves it empty.
using ChunkHook = bool (*)(uint64_t bytesCopied);
extern ChunkHook afterChunk;
