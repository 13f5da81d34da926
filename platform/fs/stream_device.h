// Stream drivers of the device: names of three letters, a digit and a colon ("RIM1:"), opened with
// CreateFileW and driven with DeviceIoControl, as on the phone.
#pragma once

#include <memory>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

class StreamDevice : public KernelObject {
  public:
    // FALSE with the last error set when the code is not known or the buffers do not fit it.
    virtual BOOL IoControl(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                           DWORD* returned) = 0;
};

// Opens one instance of the driver; null with the last error set when it cannot be opened.
using StreamDeviceOpener = std::shared_ptr<StreamDevice> (*)(DWORD access);

// Makes a driver known to this process under `name` ("RIM1:"); a later registration of the name replaces it.
void RegisterStreamDevice(WStringView name, StreamDeviceOpener opener);
void UnregisterStreamDevice(WStringView name);
bool IsStreamDeviceName(LPCWSTR path);
// A handle of the driver, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND for a name no driver has.
HANDLE OpenStreamDevice(LPCWSTR name, DWORD access);

}  // namespace vsd

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                     LPDWORD returned, LPVOID overlapped);
