// A first-in first-out list of wave buffer headers: the ready buffers of capture and the free buffers of
// playback. Not locked itself; its owner guards every access from two threads with its critical section.
#pragma once

#include <deque>

#include "platform/audio/mmsystem.h"

namespace vsd::engine {

class BufferQueue {
  public:
    void Push(WAVEHDR* header) { entries_.push_back(header); }
    // The oldest header, or null when the queue is empty.
    WAVEHDR* Pop() {
        if (entries_.empty()) {
            return nullptr;
        }
        WAVEHDR* head = entries_.front();
        entries_.pop_front();
        return head;
    }
    // Forgets the entries; the buffers stay with their owner.
    void Clear() { entries_.clear(); }
    int count() const { return static_cast<int>(entries_.size()); }
    bool empty() const { return entries_.empty(); }

  private:
    std::deque<WAVEHDR*> entries_;
};

}  // namespace vsd::engine
