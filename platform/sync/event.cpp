// Events: the state is a handful of atomics (in the device's shared table for named events) and waiters sleep
// on a futex word, so nothing of a waiter that dies stays behind.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/sync/object_table.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

// Plain (not private) futex operations: the word may be shared with other processes.
void FutexWakeAll(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// The kernel puts the thread to sleep only if the word still equals `expected`. The result is
// ignored because WaitOnSequence tests its condition again after every return, whether from a
// wake, a timeout or a signal.
void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* relative) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, relative, nullptr, 0);
}

std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

bool WaitOnSequence(std::atomic<std::uint32_t>& sequence, DWORD timeout_ms,
                    const std::function<bool()>& take) {
    const std::int64_t deadline = timeout_ms == INFINITE ? 0 : MonotonicMs() + timeout_ms;
    for (;;) {
        // This load must come before `take`. If a signal arrives just after `take` has failed, the
        // word no longer equals `seen`, so FutexWait returns at once instead of sleeping through
        // it.
        const std::uint32_t seen = sequence.load();
        if (take())
            return true;
        if (timeout_ms == INFINITE) {
            FutexWait(&sequence, seen, nullptr);
            continue;
        }
        // Worked out afresh each round, because FUTEX_WAIT takes a relative time and early wakeups
        // must not lengthen the whole wait. With 1500 ms left, the timespec is 1 s and 500,000,000
        // ns.
        const std::int64_t left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        const timespec relative{static_cast<time_t>(left / 1000),
                                static_cast<long>(left % 1000) * 1'000'000L};
        FutexWait(&sequence, seen, &relative);
    }
}

void WakeSequence(std::atomic<std::uint32_t>& sequence) {
    // Callers change the event's state before this. The new number stops threads that are about to
    // sleep, and the wake reaches those already asleep.
    sequence.fetch_add(1);
    FutexWakeAll(&sequence);
    AnnounceSignal();
}

namespace {

bool TakeSignal(EventState& e) {
    if (e.manual_reset)
        return e.signaled.load() != 0;
    // Swapping 1 for 0 in one step consumes the signal, so of several racing waiters just one gets
    // it. A manual-reset event is only read and stays signalled.
    std::uint32_t expected = 1;
    return e.signaled.compare_exchange_strong(expected, 0);
}

// A pulse that happened after the wait began releases a manual-reset waiter; an auto-reset pulse releases
// only the waiter that takes its token.
bool TakePulse(EventState& e, std::uint32_t* seen_generation) {
    const std::uint32_t generation = e.pulse_generation.load();
    if (generation == *seen_generation)
        return false;
    *seen_generation = generation;
    if (e.manual_reset)
        return true;
    // The new generation is already recorded, so a waiter that loses the race for the token does
    // not try for the same pulse again.
    std::uint32_t expected = 1;
    return e.pulse_token.compare_exchange_strong(expected, 0);
}

DWORD WaitEvent(EventState& e, DWORD timeout_ms) {
    if (TakeSignal(e))
        return WAIT_OBJECT_0;
    if (timeout_ms == 0)
        return WAIT_TIMEOUT;
    // Pulses up to this point are ignored. If the generation is 4 here, the next pulse makes it 5
    // and TakePulse notices the difference.
    std::uint32_t seen_generation = e.pulse_generation.load();
    e.waiters.fetch_add(1);
    const bool signalled = WaitOnSequence(e.sequence, timeout_ms,
                                          [&] { return TakeSignal(e) || TakePulse(e, &seen_generation); });
    e.waiters.fetch_sub(1);
    return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void ModifyEvent(EventState& e, DWORD function) {
    switch (function) {
        case EVENT_SET:
            e.signaled.store(1);
            break;
        // Clearing the signal cannot satisfy a waiter, so this case returns without waking anyone.
        case EVENT_RESET:
            e.signaled.store(0);
            return;
        case EVENT_PULSE:
            e.signaled.store(0);
            // With nobody waiting the token is 0, so an auto-reset pulse is not saved for later.
            // The token is stored before the generation advances, so a waiter that sees the new
            // generation finds it ready.
            if (!e.manual_reset)
                e.pulse_token.store(e.waiters.load() > 0 ? 1 : 0);
            e.pulse_generation.fetch_add(1);
            break;
    }
    WakeSequence(e.sequence);
}

class EventObject : public KernelObject {
  public:
    virtual EventState& State() = 0;
    DWORD Wait(DWORD timeout_ms) override { return WaitEvent(State(), timeout_ms); }
};

class LocalEvent final : public EventObject {
  public:
    LocalEvent(bool manual_reset, bool initial_state) {
        state_.manual_reset = manual_reset ? 1 : 0;
        state_.signaled.store(initial_state ? 1 : 0);
    }
    EventState& State() override { return state_; }

  private:
    EventState state_;
};

// Holds the claim on the table slot for as long as the object lives, which keeps the state
// returned by State() in place.
class SharedEvent final : public EventObject {
  public:
    explicit SharedEvent(NamedObjectRef ref) : ref_(std::move(ref)) {}
    EventState& State() override { return *ref_.Event(); }

  private:
    NamedObjectRef ref_;
};

HANDLE AcquireEvent(LPCWSTR name, bool create, bool manual_reset, bool initial_state) {
    NamedObjectRef ref;
    bool existed = false;
    NamedObjectRequest request{name, NamedObjectType::kEvent, create};
    // Mode and initial state matter only if this call creates the event; an existing one keeps its
    // own.
    request.manual_reset = manual_reset;
    request.initial_state = initial_state;
    const DWORD error = AcquireNamedObject(request, &ref, &existed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    const HANDLE handle = InsertHandle(std::make_shared<SharedEvent>(std::move(ref)));
    // ERROR_ALREADY_EXISTS accompanies a successful create call, telling the caller that the event
    // was there before.
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace
}  // namespace vsd

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
    if (!name || !*name) {
        const HANDLE handle = vsd::InsertHandle(
            std::make_shared<vsd::LocalEvent>(manual_reset != FALSE, initial_state != FALSE));
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    return vsd::AcquireEvent(name, true, manual_reset != FALSE, initial_state != FALSE);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return vsd::AcquireEvent(name, false, false, false);
}

BOOL EventModify(HANDLE event, DWORD function) {
    const auto object = vsd::LookupHandleAs<vsd::EventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // ModifyEvent has no default case, so an unknown code would reach its wake call; it is
    // rejected here first.
    if (function != EVENT_SET && function != EVENT_RESET && function != EVENT_PULSE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vsd::ModifyEvent(object->State(), function);
    return TRUE;
}
