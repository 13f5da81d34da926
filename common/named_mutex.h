// NamedMutex: the holder of one named Win32 mutex, shared by every process of the device that names it.
// Not shared between threads; holders in static storage close it at process exit.
#pragma once

#include "common/unique_handle.h"
#include "platform/core/types.h"

namespace vsd {

class NamedMutex {
  public:
    NamedMutex() = default;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex() { Close(); }

    // Creates the mutex or opens the existing one of that name (not initially owned); false for a null name
    // or when no handle was returned.
    BOOL Create(LPCWSTR name);
    // True only when a handle is held and the wait returns WAIT_OBJECT_0 (not on time-out or abandonment).
    BOOL Wait(DWORD timeout_ms);
    // True when the wait leaves this thread owning the mutex: obtained, or abandoned by a holder that died
    // (what it guarded was that process's own). Release it after either.
    BOOL Lock(DWORD timeout_ms);
    // False without a handle; otherwise releases and is true whatever ReleaseMutex says.
    BOOL Release();
    void Close();

    HANDLE handle() const { return mutex_.get(); }

  private:
    UniqueHandle mutex_;
};

}  // namespace vsd
