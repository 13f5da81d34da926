// Owners of the device's resources: a kernel object handle (closed with CloseHandle) and a block of the local
// heap (freed with LocalFree). Each frees what it holds when it goes; null means nothing is held.
#pragma once

#include <utility>

#include "platform/contacts/cedb.h"
#include "platform/core/handles.h"
#include "platform/core/types.h"

namespace vsd {

template <class Handle, auto Free>
class UniqueResource {
  public:
    UniqueResource() = default;
    explicit UniqueResource(Handle owned) : handle_(owned) {}
    ~UniqueResource() { Reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.handle_, nullptr));
        return *this;
    }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Frees what is held and holds `owned` instead.
    void Reset(Handle owned = nullptr) {
        if (Handle old = std::exchange(handle_, owned); old != nullptr)
            Free(old);
    }
    Handle Detach() { return std::exchange(handle_, nullptr); }

  private:
    Handle handle_ = nullptr;
};

// A kernel object handle of the kinds that are null when missing (events, mutexes, threads, processes,
// databases). Files and searches, whose failure value is INVALID_HANDLE_VALUE, keep their own owners.
using UniqueHandle = UniqueResource<HANDLE, CloseHandle>;

// A block of the local heap, read as T.
template <class T>
class UniqueLocal : public UniqueResource<HLOCAL, LocalFree> {
  public:
    using UniqueResource::UniqueResource;
    T* data() const { return static_cast<T*>(get()); }
};

}  // namespace vsd
