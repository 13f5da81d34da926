/*
 * Maps driver names to opener functions and turns such a name into a handle. Registration fills
 * the map under g_lock, OpenStreamDevice looks up the opener and puts the object it makes behind a
 * handle, and DeviceIoControl finds that object again through the handle. Key folds a to z to
 * upper case for storing and for lookup, so "rim1:" finds "RIM1:".
 */
#include "platform/fs/stream_device.h"

#include <map>
#include <mutex>

namespace vsd {
namespace {

std::mutex g_lock;
std::map<WString, StreamDeviceOpener>& Drivers() {
    // Allocated on first use and never deleted, so drivers can still be unregistered while static
    // objects are being destroyed at exit.
    static auto* drivers = new std::map<WString, StreamDeviceOpener>;
    return *drivers;
}

WString Key(WStringView name) {
    WString key(name);
    for (auto& c : key) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return key;
}

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

void RegisterStreamDevice(WStringView name, StreamDeviceOpener opener) {
    std::lock_guard guard(g_lock);
    Drivers()[Key(name)] = opener;
}

void UnregisterStreamDevice(WStringView name) {
    std::lock_guard guard(g_lock);
    Drivers().erase(Key(name));
}

bool IsStreamDeviceName(LPCWSTR path) {
    if (path == nullptr)
        return false;
    const WStringView name(path);
    return name.size() == 5 && IsLetter(name[0]) && IsLetter(name[1]) && IsLetter(name[2]) &&
           name[3] >= u'0' && name[3] <= u'9' && name[4] == u':';
}

HANDLE OpenStreamDevice(LPCWSTR name, DWORD access) {
    // The opener is copied under the lock but called after its release: an opener that registers a
    // driver itself would otherwise block on the non-recursive mutex.
    StreamDeviceOpener opener = nullptr;
    {
        std::lock_guard guard(g_lock);
        const auto it = Drivers().find(Key(name));
        if (it != Drivers().end())
            opener = it->second;
    }
    if (opener == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto device = opener(access);
    return device ? InsertHandle(std::move(device)) : INVALID_HANDLE_VALUE;
}

}  // namespace vsd

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                     LPDWORD returned, LPVOID) {
    const auto driver = vsd::LookupHandleAs<vsd::StreamDevice>(device);
    if (!driver) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The driver gets a local counter, so it can write the count even when the caller passed null.
    DWORD done = 0;
    const BOOL ok = driver->IoControl(code, in, in_size, out, out_size, &done);
    if (returned)
        *returned = done;
    return ok;
}
