#pragma once
// The digests of the files one update stages, each taken from the very bytes its copy
// reads and writes, on a thread of their own: the copy hands each filled buffer over and
// reads on, and waits only while every buffer is still being hashed. A hash on the copy's
// own thread would add its whole time to the copy's.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sha256.h"
#include "engine/unique_handle.h"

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
    bool digestOf(size_t index, uint8_t out[Sha256::kSize]) const;

    static constexpr size_t kChunk = 65536;

private:
    static constexpr size_t kBuffers = 8;
    static constexpr size_t kBufferSize = 16 * kChunk;
    static constexpr size_t kStop = static_cast<size_t>(-1);
    struct Buffer {
        std::vector<uint8_t> bytes;
        size_t used = 0;
        size_t file = 0;
    };
    static DWORD WINAPI run(void* parameter);
    void handOver();
    void hash(const Buffer& buffer);

    std::vector<Sha256> hashes_;
    std::vector<uint8_t> state_;  // per file: 0 not copied, 1 copied, 2 spoiled
    std::vector<uint8_t> digests_;
    Buffer buffers_[kBuffers];
    size_t filling_ = 0;    // the copy's buffer
    bool holding_ = false;  // the copy holds buffers_[filling_]
    size_t hashing_ = 0;    // the thread's next buffer
    size_t file_ = 0;
    bool finished_ = false;
    UniqueHandle free_;    // one count per buffer the copy may fill
    UniqueHandle filled_;  // one count per buffer handed over
    UniqueHandle thread_;
};
