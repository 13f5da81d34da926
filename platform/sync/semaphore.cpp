// Semaphores: a count between 0 and a maximum. A wait takes one from the count; ReleaseSemaphore gives back.
// The state is the same futex words as an event's (the count in `signaled`, the maximum in `manual_reset`),
// so named semaphores share the device's table with events and mutexes and a waiter that dies leaves nothing.
#include "platform/sync/object_table.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

// Lowers the count by one, or returns false without waiting when it is 0. A failed exchange
// reloads `count`, so the zero test runs again on the current value: with a count of 1 and two
// callers, one stores 0 and the other then reads 0 and gives up, instead of wrapping below zero.
bool TakeOne(EventState& s) {
    std::uint32_t count = s.signaled.load();
    while (count > 0) {
        if (s.signaled.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

class SemaphoreObject : public KernelObject {
  public:
    // Where the words live is the one difference between local and named semaphores; Wait and
    // ReleaseSemaphore work on either through this.
    virtual EventState& State() = 0;
    DWORD Wait(DWORD timeout_ms) override {
        EventState& s = State();
        // The condition also takes the unit, so a wait that succeeds has already lowered the
        // count.
        return WaitOnSequence(s.sequence, timeout_ms, [&] { return TakeOne(s); }) ? WAIT_OBJECT_0
                                                                                  : WAIT_TIMEOUT;
    }
};

class LocalSemaphore final : public SemaphoreObject {
  public:
    LocalSemaphore(LONG initial, LONG maximum) {
        state_.signaled.store(static_cast<std::uint32_t>(initial));
        state_.manual_reset = static_cast<std::uint32_t>(maximum);
    }
    EventState& State() override { return state_; }

  private:
    EventState state_;
};

// Owns the reference for as long as the handle's object lives, since State() hands out a reference
// to what it leads to.
class SharedSemaphore final : public SemaphoreObject {
  public:
    explicit SharedSemaphore(NamedObjectRef ref) : ref_(std::move(ref)) {}
    EventState& State() override { return *ref_.Event(); }

  private:
    NamedObjectRef ref_;
};

HANDLE AcquireSemaphore(LPCWSTR name, bool create, LONG initial, LONG maximum) {
    NamedObjectRef ref;
    bool existed = false;
    NamedObjectRequest request{name, NamedObjectType::kSemaphore, create};
    request.initial_count = static_cast<std::uint32_t>(initial);
    request.maximum_count = static_cast<std::uint32_t>(maximum);
    const DWORD error = AcquireNamedObject(request, &ref, &existed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    const HANDLE handle = InsertHandle(std::make_shared<SharedSemaphore>(std::move(ref)));
    // Set after InsertHandle, so nothing done there can replace it. Opening an existing name is
    // plain success; only a create reports ERROR_ALREADY_EXISTS.
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace
}  // namespace vsd

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
    // An initial count of 0 is valid, a maximum of 0 is not. This also keeps negative values from
    // turning into huge unsigned counts in the casts further on.
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!name || !*name) {
        const HANDLE handle =
            vsd::InsertHandle(std::make_shared<vsd::LocalSemaphore>(initial_count, maximum_count));
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    return vsd::AcquireSemaphore(name, true, initial_count, maximum_count);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return vsd::AcquireSemaphore(name, false, 0, 1);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
    const auto object = vsd::LookupHandleAs<vsd::SemaphoreObject>(semaphore);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    vsd::EventState& s = object->State();
    std::uint32_t count = s.signaled.load();
    for (;;) {
        // Checked again on every try, as a failed exchange reloads `count`. A release is all or
        // nothing: at count 2 of maximum 3, releasing 2 gives 4 and fails with the count still 2.
        // The sum is made in 64 bits so that it cannot wrap past the limit.
        if (release_count <= 0 ||
            static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(release_count) > s.manual_reset) {
            SetLastError(release_count <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (s.signaled.compare_exchange_weak(count, count + static_cast<std::uint32_t>(release_count)))
            break;
    }
    // A successful exchange leaves `count` at the value it replaced, which is the count before
    // this release.
    if (previous_count)
        *previous_count = static_cast<LONG>(count);
    // Waiters are woken after the count is raised, so that they find something to take.
    vsd::WakeSequence(s.sequence);
    return TRUE;
}
