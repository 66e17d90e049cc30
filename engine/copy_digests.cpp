#include "engine/copy_digests.h"

#include <cstring>

CopyDigests::CopyDigests(size_t files) : hashes_(files), state_(files, 0), digests_(files * Sha256::kSize, 0) {
    for (Buffer& buffer : buffers_) buffer.bytes.resize(kBufferSize);
    free_.reset(CreateSemaphoreW(nullptr, kBuffers, kBuffers, nullptr));
    filled_.reset(CreateSemaphoreW(nullptr, 0, kBuffers, nullptr));
    // Without a thread every buffer is hashed on the copy's thread as it is handed over.
    if (free_ && filled_) {
        thread_.reset(CreateThread(nullptr, 64 * 1024, run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
}

CopyDigests::~CopyDigests() { finishAll(); }

DWORD WINAPI CopyDigests::run(void* parameter) {
    CopyDigests& digests = *static_cast<CopyDigests*>(parameter);
    for (;;) {
        WaitForSingleObject(digests.filled_.get(), INFINITE);
        Buffer& buffer = digests.buffers_[digests.hashing_];
        if (buffer.file == kStop) return 0;
        digests.hash(buffer);
        digests.hashing_ = (digests.hashing_ + 1) % kBuffers;
        ReleaseSemaphore(digests.free_.get(), 1, nullptr);
    }
}

void CopyDigests::hash(const Buffer& buffer) {
    if (buffer.file < hashes_.size()) hashes_[buffer.file].add(buffer.bytes.data(), buffer.used);
}

void CopyDigests::beginFile(size_t index) {
    file_ = index;
    if (index < state_.size()) state_[index] = 1;
}

uint8_t* CopyDigests::chunk() {
    if (!holding_) {
        if (thread_) WaitForSingleObject(free_.get(), INFINITE);
        holding_ = true;
        buffers_[filling_].used = 0;
        buffers_[filling_].file = file_;
    }
    Buffer& buffer = buffers_[filling_];
    return buffer.bytes.data() + buffer.used;
}

void CopyDigests::chunkRead(size_t bytes) {
    Buffer& buffer = buffers_[filling_];
    buffer.used += bytes;
    if (buffer.used + kChunk > kBufferSize) handOver();
}

void CopyDigests::handOver() {
    if (!holding_) return;
    holding_ = false;
    if (!thread_) {
        hash(buffers_[filling_]);
        return;
    }
    ReleaseSemaphore(filled_.get(), 1, nullptr);
    filling_ = (filling_ + 1) % kBuffers;
}

void CopyDigests::endFile() { handOver(); }

void CopyDigests::spoil() {
    if (file_ < state_.size()) state_[file_] = 2;
}

void CopyDigests::finishAll() {
    if (finished_) return;
    finished_ = true;
    handOver();
    if (thread_) {
        // The stop goes after every buffer handed over, in a buffer of its own.
        WaitForSingleObject(free_.get(), INFINITE);
        buffers_[filling_].file = kStop;
        ReleaseSemaphore(filled_.get(), 1, nullptr);
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
    for (size_t i = 0; i < hashes_.size(); ++i) {
        if (state_[i] == 1) hashes_[i].finish(&digests_[i * Sha256::kSize]);
    }
}

bool CopyDigests::digestOf(size_t index, uint8_t out[Sha256::kSize]) const {
    if (!finished_ || index >= state_.size() || state_[index] != 1) return false;
    std::memcpy(out, &digests_[index * Sha256::kSize], Sha256::kSize);
    return true;
}
