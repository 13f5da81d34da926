// A first-in first-out list of wave buffer headers: the ready buffers of capture and the free buffers of
// playback. The engine thread and the driver's callback thread both use it, so every access is made under the
// queue's critical section.
#pragma once

#include <deque>

#include "platform/audio/mmsystem.h"
#include "platform/sync/sync.h"

namespace vsd::engine {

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
