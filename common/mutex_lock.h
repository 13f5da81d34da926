// MutexLock: holds a named mutex for one scope.
//
// A wait that finds the mutex abandoned (its last owner ended without releasing it, say a program that was
// killed) obtains it like any other (NamedMutex::Lock): what it guarded was the dead owner's business, and
// refusing would leave the mutex owned by this thread for ever, locking every other process out.
#pragma once

#include "common/named_mutex.h"
#include "platform/core/types.h"

namespace vsd {

class MutexLock {
  public:
    // Waits up to `timeout_ms` (INFINITE for no limit).
    MutexLock(NamedMutex& mutex, DWORD timeout_ms) : mutex_(mutex.Lock(timeout_ms) ? &mutex : nullptr) {}
    ~MutexLock() {
        if (mutex_ != nullptr)
            mutex_->Release();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    bool owns() const { return mutex_ != nullptr; }

  private:
    NamedMutex* mutex_;  // null unless owned
};

}  // namespace vsd
