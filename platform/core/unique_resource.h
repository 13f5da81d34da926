// Owners of the device's resources: each frees what it holds when it goes, with the function that frees its
// kind (CloseHandle, FreeLibrary, RegCloseKey, DeleteObject, ...). An empty one (null, or
// INVALID_HANDLE_VALUE for the handles that fail with it) holds nothing. The kinds are named beside the
// function that frees them: kernel handles here, searches in platform/fs/files.h, libraries in
// platform/fs/modules.h, registry keys in platform/registry/registry.h, the local heap in
// platform/contacts/cedb.h, GDI objects in platform/gdi/gdi.h, menus in platform/menus/menus.h.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/core/handles.h"
#include "platform/core/types.h"

namespace vsd {

// `kEmpty` is the value that holds nothing: 0 (null) for most handles, -1 (INVALID_HANDLE_VALUE) for files,
// searches and databases.
template <class Handle, auto Free, std::intptr_t kEmpty = 0>
class UniqueResource {
  public:
    UniqueResource() = default;
    explicit UniqueResource(Handle owned) : handle_(owned) {}
    ~UniqueResource() { Reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : handle_(std::exchange(other.handle_, Empty())) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.handle_, Empty()));
        return *this;
    }

    static Handle Empty() { return reinterpret_cast<Handle>(kEmpty); }
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Empty(); }
    // Frees what is held and holds `owned` instead.
    void Reset(Handle owned = Empty()) {
        if (Handle old = std::exchange(handle_, owned); old != Empty())
            Free(old);
    }
    Handle Detach() { return std::exchange(handle_, Empty()); }
    // For a function that hands out a new resource through an out-parameter: frees what is held first.
    Handle* Receive() {
        Reset();
        return &handle_;
    }

  private:
    Handle handle_ = Empty();
};

// A kernel object handle of the kinds that are null when missing (events, mutexes, threads, processes).
using UniqueHandle = UniqueResource<HANDLE, CloseHandle>;
// A handle whose failure value is INVALID_HANDLE_VALUE and that CloseHandle closes: files, databases and
// their sessions.
using UniqueFileHandle = UniqueResource<HANDLE, CloseHandle, -1>;

}  // namespace vsd
