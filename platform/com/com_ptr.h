// ComPtr: owns one reference to a COM interface and releases it when it goes.
#pragma once

#include <utility>

#include "platform/com/com.h"

namespace vsd {

template <class Interface>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller already owns (from CoCreateInstance, QueryInterface, a getter).
    explicit ComPtr(Interface* owned) : pointer_(owned) {}
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // Releases the reference held, if any, and holds nothing.
    void Reset() {
        if (Interface* old = std::exchange(pointer_, nullptr))
            old->Release();
    }
    // Releases what is held and gives the address for a function that returns a new reference.
    Interface** Put() {
        Reset();
        return &pointer_;
    }
    // The same as void**, for CoCreateInstance and QueryInterface.
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    // Hands the reference to the caller.
    Interface* Detach() { return std::exchange(pointer_, nullptr); }

  private:
    Interface* pointer_ = nullptr;
};

}  // namespace vsd
