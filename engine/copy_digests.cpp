/*
 * Takes SHA-256 digests of files while they are being copied, through a ring of buffers shared by
 * the copy's thread and a hashing thread. For each file the copy calls beginFile, then chunk and
 * chunkRead in turn, then endFile; full or last buffers go through handOver to run, which hashes
 * them in that order. finishAll must come before digestOf.
 */
#include "engine/copy_digests.h"

#include <cstring>

CopyDigests::CopyDigests(size_t files) : hashes_(files), state_(files, 0), digests_(files * kSha256Size, 0) {
    for (Buffer& buffer : buffers_) buffer.bytes.resize(kBufferSize);
    // Without a thread every buffer is hashed on the copy's thread as it is handed over.
    thread_.reset(CreateThread(nullptr, 64 * 1024, run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

CopyDigests::~CopyDigests() { finishAll(); }

DWORD WINAPI CopyDigests::run(void* parameter) {
    CopyDigests& digests = *static_cast<CopyDigests*>(parameter);
    AcquireSRWLockExclusive(&digests.lock_);
    for (;;) {
        while (digests.hashed_ == digests.handedOver_ && !digests.stopping_) {
            SleepConditionVariableSRW(&digests.handedOverMore_, &digests.lock_, INFINITE, 0);
        }
        // Reached with equal counts only when stopping: with 5 handed over and 3 hashed, the last
        // 2 are still hashed first.
        if (digests.hashed_ == digests.handedOver_) break;
        const Buffer& buffer = digests.buffers_[digests.hashed_ % kBuffers];
        // The copy fills no buffer that is handed over and not yet hashed.
        ReleaseSRWLockExclusive(&digests.lock_);
        digests.hash(buffer);
        AcquireSRWLockExclusive(&digests.lock_);
        // Raised only after the hash, since chunk takes the buffer as free from then on.
        ++digests.hashed_;
        WakeConditionVariable(&digests.hashedMore_);
    }
    ReleaseSRWLockExclusive(&digests.lock_);
    return 0;
}

void CopyDigests::hash(const Buffer& buffer) {
    if (buffer.file < hashes_.size()) hashes_[buffer.file].add(buffer.bytes.data(), buffer.used);
}

void CopyDigests::beginFile(size_t index) {
    file_ = index;
    // The thread takes this file's buffers only after it is begun here.
    if (index < state_.size()) state_[index] = hashes_[index].start() ? 1 : 2;
}

// When 24 buffers are waiting, the next slot is the oldest unhashed one, so filling it would
// overwrite its bytes.
uint8_t* CopyDigests::chunk() {
    if (!holding_) {
        if (thread_) {
            AcquireSRWLockExclusive(&lock_);
            while (handedOver_ - hashed_ == kBuffers) SleepConditionVariableSRW(&hashedMore_, &lock_, INFINITE, 0);
            ReleaseSRWLockExclusive(&lock_);
        }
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
    // Handed over once another full chunk might not fit: 15 full chunks and one of 100 bytes leave
    // less than 65536 free.
    if (buffer.used + kChunk > kBufferSize) handOver();
}

void CopyDigests::handOver() {
    if (!holding_) return;
    holding_ = false;
    if (!thread_) {
        hash(buffers_[filling_]);
        return;
    }
    AcquireSRWLockExclusive(&lock_);
    ++handedOver_;
    ReleaseSRWLockExclusive(&lock_);
    WakeConditionVariable(&handedOverMore_);
    filling_ = (filling_ + 1) % kBuffers;
}

// A partly filled buffer goes too, so no buffer mixes two files.
void CopyDigests::endFile() { handOver(); }

void CopyDigests::spoil() {
    if (file_ < state_.size()) state_[file_] = 2;
}

void CopyDigests::finishAll() {
    if (finished_) return;
    finished_ = true;
    handOver();
    if (thread_) {
        // The thread hashes every buffer handed over before it ends.
        AcquireSRWLockExclusive(&lock_);
        stopping_ = true;
        ReleaseSRWLockExclusive(&lock_);
        WakeConditionVariable(&handedOverMore_);
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
    // The thread has ended, so the hashes are finished here without the lock.
    for (size_t i = 0; i < hashes_.size(); ++i) {
        if (state_[i] == 1 && !hashes_[i].finish(&digests_[i * kSha256Size])) state_[i] = 2;
    }
}

bool CopyDigests::digestOf(size_t index, uint8_t out[kSha256Size]) const {
    if (!finished_ || index >= state_.size() || state_[index] != 1) return false;
    std::memcpy(out, &digests_[index * kSha256Size], kSha256Size);
    return true;
}
