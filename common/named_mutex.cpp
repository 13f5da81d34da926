/*
 * Keeps one named mutex handle: Create obtains it, Wait or Lock takes ownership, Release gives
 * that up, and Close drops the handle.
 */
#include "common/named_mutex.h"

#include "platform/sync/sync.h"

namespace vsd {

BOOL NamedMutex::Create(LPCWSTR name) {
    if (!name)
        return FALSE;
    Close();  // a second Create must not leak the first handle
    // FALSE leaves a new mutex unowned, so its creator has to lock it like everyone else.
    mutex_.Reset(CreateMutexW(nullptr, FALSE, name));
    return mutex_ ? TRUE : FALSE;
}

BOOL NamedMutex::Wait(DWORD timeout_ms) {
    if (!mutex_)
        return FALSE;
    return WaitForSingleObject(mutex_.get(), timeout_ms) == WAIT_OBJECT_0;
}

BOOL NamedMutex::Lock(DWORD timeout_ms) {
    if (!mutex_)
        return FALSE;
    const DWORD result = WaitForSingleObject(mutex_.get(), timeout_ms);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

BOOL NamedMutex::Release() {
    if (!mutex_)
        return FALSE;
    ReleaseMutex(mutex_.get());
    return TRUE;
}

void NamedMutex::Close() {
    mutex_.Reset();
}

}  // namespace vsd
