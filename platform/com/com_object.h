// Reference counting and QueryInterface for the COM objects of the device's in-process servers.
#pragma once

#include <atomic>
#include <tuple>

#include "platform/com/com.h"

namespace vsd {

// The IID of an interface type; each interface an object offers through ComObject has a specialisation.
template <class Interface>
struct InterfaceId;
template <>
struct InterfaceId<IClassFactory> {
    static constexpr IID value = IID_IClassFactory;
};

// An object that answers IUnknown and the listed interfaces. It starts with one reference, its creator's;
// the last Release deletes it as `Self` (the most derived class).
template <class Self, class... Interfaces>
class ComObject : public Interfaces... {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (Offer<Interfaces>(iid, object) || ...);
        }
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }

  protected:
    ComObject() = default;
    ~ComObject() = default;

  private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    template <class Interface>
    bool Offer(REFIID iid, void** object) {
        if (!IsEqualIID(iid, InterfaceId<Interface>::value))
            return false;
        *object = static_cast<Interface*>(this);
        return true;
    }
    std::atomic<ULONG> references_{1};
};

}  // namespace vsd
