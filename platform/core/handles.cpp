/*
 * Maps handle values to shared kernel objects for the whole process and keeps a last-error code
 * per thread. InsertHandle, LookupHandle and RemoveHandle each take the table lock only briefly;
 * the Win32 functions below build on them and turn an unknown handle into ERROR_INVALID_HANDLE.
 */
#include "platform/core/handles.h"

#include <mutex>
#include <unordered_map>

namespace vsd {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x100;
};

HandleTable& Table() {
    static auto* table = new HandleTable;  // never destroyed: handles may be closed during exit
    return *table;
}

thread_local DWORD t_last_error = ERROR_SUCCESS;

}  // namespace

DWORD KernelObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    const std::uintptr_t value = table.next;
    // Values run 0x100, 0x104, 0x108 and are not handed out again after a close, so a stale handle
    // does not reach a newer object.
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    // Declared before the guard, so it is destroyed after the unlock; an object whose destructor
    // closes another handle would otherwise deadlock on this non-recursive mutex.
    std::shared_ptr<KernelObject> released;  // destroyed outside the table lock
    auto& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end())
        return false;
    released = std::move(it->second);
    table.objects.erase(it);
    return true;
}

}  // namespace vsd

DWORD GetLastError() {
    return vsd::t_last_error;
}

void SetLastError(DWORD error) {
    vsd::t_last_error = error;
}

BOOL CloseHandle(HANDLE handle) {
    // The pseudo-handle has no table entry, so RemoveHandle would report it as invalid.
    if (handle == vsd::kCurrentProcess)
        return TRUE;
    if (!vsd::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
    const auto object = vsd::LookupHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The table lock is already released here, so a long wait does not block other threads' handle
    // calls.
    return object->Wait(timeout_ms);
}
