// The wave buffers of capture and playback: the ring of buffers one device works through, and a first-in
// first-out list of their headers (the ready buffers of capture, the free buffers of playback). The engine
// thread and the driver's callback thread both use the list, so every access is made under its critical
// section.
#pragma once

#include <deque>
#include <memory>
#include <new>

#include "platform/audio/mmsystem.h"
#include "platform/sync/sync.h"

namespace vsd::engine {

// `count` headers, each with a zeroed block of its own (lpData), made together and kept until freed.
class WaveBuffers {
  public:
    // False, holding nothing, when memory runs out.
    bool Allocate(DWORD count, DWORD bytes) {
        Free();
        headers_.reset(new (std::nothrow) WAVEHDR[count]());
        data_.reset(new (std::nothrow) std::unique_ptr<char[]>[count]);
        if (!headers_ || !data_) {
            Free();
            return false;
        }
        for (DWORD i = 0; i < count; ++i) {
            data_[i].reset(new (std::nothrow) char[bytes]());
            if (!data_[i]) {
                Free();
                return false;
            }
            headers_[i].lpData = data_[i].get();
        }
        count_ = count;
        return true;
    }
    void Free() {
        headers_.reset();
        data_.reset();
        count_ = 0;
    }
    explicit operator bool() const { return headers_ != nullptr; }
    DWORD count() const { return count_; }
    WAVEHDR& header(DWORD index) { return headers_[index]; }
    const WAVEHDR& header(DWORD index) const { return headers_[index]; }

  private:
    std::unique_ptr<WAVEHDR[]> headers_;
    std::unique_ptr<std::unique_ptr<char[]>[]> data_;
    DWORD count_ = 0;
};

class BufferQueue {
  public:
    BufferQueue() { InitializeCriticalSection(&lock_); }
    ~BufferQueue() { DeleteCriticalSection(&lock_); }
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    void Push(WAVEHDR* header) {
        Locked locked(lock_);
        entries_.push_back(header);
    }
    // The oldest header, or null when the queue is empty.
    WAVEHDR* Pop() {
        Locked locked(lock_);
        if (entries_.empty()) {
            return nullptr;
        }
        WAVEHDR* head = entries_.front();
        entries_.pop_front();
        return head;
    }
    // Forgets the entries; the buffers stay with their owner.
    void Clear() {
        Locked locked(lock_);
        entries_.clear();
    }
    int count() {
        Locked locked(lock_);
        return static_cast<int>(entries_.size());
    }

  private:
    class Locked {
      public:
        explicit Locked(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
        ~Locked() { LeaveCriticalSection(&section_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

      private:
        CRITICAL_SECTION& section_;
    };

    std::deque<WAVEHDR*> entries_;
    CRITICAL_SECTION lock_;
};

}  // namespace vsd::engine
