#pragma once
// The digests of the files one update stages, each taken from the very bytes its copy
// reads and writes, on a thread of their own: the copy hands each filled buffer over and
// reads on, and waits only while every buffer is still being hashed. A hash on the copy's
// own thread would add its whole time to the copy's.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/unique_handle.h"
#include "engine/update_crypto.h"

class CopyDigests {
public:
    explicit CopyDigests(size_t files);
    CopyDigests(const CopyDigests&) = delete;
    CopyDigests& operator=(const CopyDigests&) = delete;
    // Hashes what was handed over and ends the thread.
    ~CopyDigests();
    // The copy of files[index] begins; endFile ends it, however it ended.
    void beginFile(size_t index);
    void endFile();
    // Where the copy reads its next chunk, room for chunkSize bytes; its bytes stay as
    // read until the hash is done with them.
    uint8_t* chunk();
    // The chunk got this many bytes, and is written out as it is.
    void chunkRead(size_t bytes);
    // Not every byte of the file went through chunk (a whole-file copy took over): its
    // digest covers nothing.
    void spoil();
    // Waits until everything handed over is hashed. Then each file's digest; false for one
    // that was spoiled or never copied.
    void finishAll();
    bool digestOf(size_t index, uint8_t out[kSha256Size]) const;

    static constexpr size_t kChunk = 65536;

private:
    // Enough for the hash to fall behind the copy for a while on a busy machine (a thread
    // woken may wait for a processor) without holding the copy up: with 8 the copy waited
    // at one buffer in four there, with 24 at one in twenty or fewer.
    static constexpr size_t kBuffers = 24;
    static constexpr size_t kBufferSize = 16 * kChunk;
    struct Buffer {
        std::vector<uint8_t> bytes;
        size_t used = 0;
        size_t file = 0;
    };
    static DWORD WINAPI run(void* parameter);
    void handOver();
    void hash(const Buffer& buffer);

    std::vector<Sha256Stream> hashes_;
    std::vector<uint8_t> state_;  // per file: 0 not copied, 1 copied, 2 spoiled or not hashed
    std::vector<uint8_t> digests_;
    Buffer buffers_[kBuffers];
    size_t filling_ = 0;    // the copy's buffer
    bool holding_ = false;  // the copy holds buffers_[filling_]
    size_t file_ = 0;
    bool finished_ = false;
    // The counts of buffers handed over and hashed, under lock_. A slim lock and condition
    // variables wait in the process itself: a semaphore would be a call into the Wine
    // server for every buffer, and that one server is busy with every program's files.
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE handedOverMore_ = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE hashedMore_ = CONDITION_VARIABLE_INIT;
    size_t handedOver_ = 0;
    size_t hashed_ = 0;
    bool stopping_ = false;
    UniqueHandle thread_;
};
