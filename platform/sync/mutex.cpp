// Mutexes: unnamed ones live in this process, named ones in the device's shared object table.
#include <pthread.h>

#include <linux/futex.h>

#include "platform/sync/object_table.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

class MutexObject : public KernelObject {
  public:
    virtual pthread_mutex_t* Native() = 0;
    // Waiting on a mutex means locking it, so the thread whose wait succeeds becomes the owner. It
    // may wait again without blocking, as the mutex is recursive.
    DWORD Wait(DWORD timeout_ms) override { return LockRobustMutex(Native(), timeout_ms); }
};

class LocalMutex final : public MutexObject {
  public:
    // The pthread mutex has its own allocation so that the destructor can leave it behind while a
    // thread still owns it.
    explicit LocalMutex(bool initial_owner) : mutex_(new pthread_mutex_t) {
        InitRobustRecursiveMutex(mutex_, false);
        if (initial_owner)
            pthread_mutex_lock(mutex_);
    }
    ~LocalMutex() override {
        // Still owned by a live thread: the memory stays linked into that thread's robust list, so keep it.
        const auto word = static_cast<unsigned>(mutex_->__data.__lock);
        if ((word & FUTEX_TID_MASK) != 0 && (word & FUTEX_OWNER_DIED) == 0)
            return;
        pthread_mutex_destroy(mutex_);
        delete mutex_;
    }
    pthread_mutex_t* Native() override { return mutex_; }

  private:
    pthread_mutex_t* mutex_;
};

// Destroying this gives back the slot claim but does not unlock the mutex. That is why
// AcquireNamedObject checks the owner word before it builds another object in a freed slot.
class SharedMutex final : public MutexObject {
  public:
    explicit SharedMutex(NamedObjectRef ref) : ref_(std::move(ref)) {}
    pthread_mutex_t* Native() override { return ref_.Mutex(); }

  private:
    NamedObjectRef ref_;
};

HANDLE AcquireMutex(LPCWSTR name, bool create, bool initial_owner) {
    NamedObjectRef ref;
    bool existed = false;
    // `initial_owner` counts only when this call creates the mutex. If the name exists, the caller
    // gets a handle without ownership and has to wait for it.
    const DWORD error = AcquireNamedObject(
        NamedObjectRequest{name, NamedObjectType::kMutex, create, initial_owner}, &ref, &existed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    const HANDLE handle = InsertHandle(std::make_shared<SharedMutex>(std::move(ref)));
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace
}  // namespace vsd

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
    if (!name || !*name) {
        const HANDLE handle = vsd::InsertHandle(std::make_shared<vsd::LocalMutex>(initial_owner != FALSE));
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    return vsd::AcquireMutex(name, true, initial_owner != FALSE);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return vsd::AcquireMutex(name, false, false);
}

BOOL ReleaseMutex(HANDLE mutex) {
    const auto object = vsd::LookupHandleAs<vsd::MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Unlocking fails for a thread that is not the owner, which is reported as ERROR_NOT_OWNER. A
    // mutex taken twice needs two releases.
    if (pthread_mutex_unlock(object->Native()) != 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Runs after each successful unlock, even when a recursive hold leaves the mutex owned.
    vsd::AnnounceSignal();
    return TRUE;
}
