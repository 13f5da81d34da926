// Process-wide handle table and the last-error code of each thread.
//
// Every kernel object of the device (file, mutex, event, thread, find search, ...) is a KernelObject owned
// by shared pointers: the handle table holds one per open handle, and a call in progress (a wait, a read)
// holds its own, so CloseHandle on another thread never frees an object under a caller.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/types.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
using LPHANDLE = HANDLE*;

namespace vsd {

// The pseudo-handle of the calling process (GetCurrentProcess); closing it does nothing.
inline HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // WaitForSingleObject on a handle of this object; objects that cannot be waited on fail.
    virtual DWORD Wait(DWORD timeout_ms);
};

// Adds a handle for the object; never returns null or INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the handle; the object lives on while other handles or callers hold it.
bool RemoveHandle(HANDLE handle);

// Tells waiters for several things (WaitForAnyObject) that something of this process may have become
// signalled: an object's state changed or a message was queued.
void AnnounceSignal();
// Waits until one of the objects is signalled (WAIT_OBJECT_0 + its index, the lowest one first, or
// WAIT_ABANDONED_0 + index) or `ready` (may be empty) answers true (WAIT_OBJECT_0 + the number of objects).
// Objects of other processes are looked at again every few milliseconds.
DWORD WaitForAnyObject(const std::vector<std::shared_ptr<KernelObject>>& objects, DWORD timeout_ms,
                       const std::function<bool()>& ready);

}  // namespace vsd

DWORD GetLastError();
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
// Waits for any one of 1..MAXIMUM_WAIT_OBJECTS objects, as the phone does: wait_all must be FALSE
// (ERROR_INVALID_PARAMETER otherwise). A pulse of an event is seen only by single-object waits.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms);

HANDLE GetCurrentProcess();
// A second handle to the same object, in this process (the only process handle is GetCurrentProcess());
// DUPLICATE_CLOSE_SOURCE closes the source handle.
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                     DWORD desired_access, BOOL inherit, DWORD options);
