// The table of named kernel objects that all processes of one device share.
//
// ROOT/run/kernel-objects.v2 is mapped into every process that uses a named object. A robust, process-shared
// lock guards the table; each slot holds a name, the object's state (a robust recursive process-shared
// pthread mutex, or the futex words of an event) and the processes that hold handles to it (pid, start time
// and handle count). Slots of processes that died are pruned on every create and open, so a name disappears
// when the last process holding it exits, however it exits.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

// Event state made only of lock-free atomics, so that a waiter killed mid-wait leaves nothing behind.
struct EventState {
    std::atomic<std::uint32_t> signaled{0};
    std::atomic<std::uint32_t> sequence{0};  // futex word: bumped whenever waiters should look again
    std::atomic<std::uint32_t> pulse_generation{0};
    std::atomic<std::uint32_t> pulse_token{0};  // an auto-reset pulse lets one earlier waiter through
    std::atomic<std::uint32_t> waiters{0};
    std::uint32_t manual_reset = 0;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// A semaphore keeps its count in an EventState's `signaled` and its maximum in `manual_reset`.
enum class NamedObjectType : std::uint32_t { kFree = 0, kMutex = 1, kEvent = 2, kSemaphore = 3 };

// Waits on a futex word until `take` succeeds (true) or the time is up (false); `take` is tried again
// whenever the word changes. WakeSequence changes it and wakes every waiter, here and in other processes.
bool WaitOnSequence(std::atomic<std::uint32_t>& sequence, DWORD timeout_ms,
                    const std::function<bool()>& take);
void WakeSequence(std::atomic<std::uint32_t>& sequence);

// Initialises a robust recursive pthread mutex, process-shared or not.
void InitRobustRecursiveMutex(pthread_mutex_t* mutex, bool process_shared);
// Waits for a mutex of the kind above: WAIT_OBJECT_0, WAIT_ABANDONED (owner died; now ours), WAIT_TIMEOUT or
// WAIT_FAILED.
DWORD LockRobustMutex(pthread_mutex_t* mutex, DWORD timeout_ms);

// A handle's claim on one slot of a device's table. Destroying it gives the claim back.
class NamedObjectRef {
  public:
    NamedObjectRef() = default;
    NamedObjectRef(const NamedObjectRef&) = delete;
    NamedObjectRef& operator=(const NamedObjectRef&) = delete;
    NamedObjectRef(NamedObjectRef&& other) noexcept;
    NamedObjectRef& operator=(NamedObjectRef&& other) noexcept;
    ~NamedObjectRef();

    explicit operator bool() const { return table_ != nullptr; }
    pthread_mutex_t* Mutex() const;
    EventState* Event() const;

  private:
    friend struct NamedObjectAccess;
    struct Table* table_ = nullptr;
    std::uint32_t slot_ = 0;
};

struct NamedObjectRequest {
    WStringView name;
    NamedObjectType type;
    bool create;                      // false: open an existing object only
    bool initial_owner = false;       // new mutex: owned by the calling thread
    bool manual_reset = false;        // new event
    bool initial_state = false;       // new event
    std::uint32_t initial_count = 0;  // new semaphore
    std::uint32_t maximum_count = 1;
};

// Creates or opens a named object of the calling process's device. On success `existed` tells whether the
// name was already there. Errors: ERROR_FILE_NOT_FOUND (open of a missing name), ERROR_INVALID_HANDLE (the
// name belongs to an object of another type), ERROR_OUTOFMEMORY (table full), ERROR_PATH_NOT_FOUND (no device
// run folder could be made), ERROR_FILENAME_EXCED_RANGE (name too long).
DWORD AcquireNamedObject(const NamedObjectRequest& request, NamedObjectRef* out, bool* existed);

}  // namespace vsd
