// Process-wide handle table and the last-error code of each thread.
//
// Every kernel object of the device (file, mutex, event, thread, find search, ...) is a KernelObject owned
// by shared pointers: the handle table holds one per open handle, and a call in progress (a wait, a read)
// holds its own, so CloseHandle on another thread never frees an object under a caller.
#pragma once

#include <memory>

#include "platform/core/types.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

namespace vsd {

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

}  // namespace vsd

DWORD GetLastError();
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
