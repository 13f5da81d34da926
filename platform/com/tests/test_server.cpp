// A device library serving one class, TestCounter, through its class factory.
#include <atomic>
#include <new>

#include "platform/com/com_object.h"
#include "platform/com/tests/test_server.h"

// The specialisation has to stand before the first use of InterfaceId<ICounter>, which would
// otherwise instantiate the primary template.
template <>
struct vsd::InterfaceId<ICounter> {
    static constexpr IID value = IID_ICounter;
};

namespace {

std::atomic<LONG> g_live{0};   // objects and factories
std::atomic<LONG> g_locks{0};  // LockServer

class Counter final : public vsd::ComObject<Counter, ICounter> {
  public:
    Counter() { ++g_live; }
    ~Counter() { --g_live; }
    // Keeps a running total per object: Add(2) and then Add(3) report 2 and 5. A null total is
    // refused before the sum changes.
    HRESULT Add(LONG amount, LONG* total) override {
        if (!total)
            return E_POINTER;
        total_ += amount;
        *total = total_;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(u"Counter");
        return *name ? S_OK : E_OUTOFMEMORY;
    }

  private:
    LONG total_ = 0;
};

class Factory final : public vsd::ComObject<Factory, IClassFactory> {
  public:
    Factory() { ++g_live; }
    ~Factory() { --g_live; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        // Aggregation is refused only after *object is cleared, so the caller finds null there on
        // this failure too.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* counter = new (std::nothrow) Counter;
        if (!counter)
            return E_OUTOFMEMORY;
        const HRESULT hr = counter->QueryInterface(iid, object);
        // Drops the creation reference: after a successful QueryInterface the caller's reference
        // keeps the counter alive, after a failed one the counter is destroyed here.
        counter->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // CLSID_NotServed is registered to this library as well and ends here.
    if (clsid != CLSID_TestCounter)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory;
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// A living factory or counter holds the library just as a lock does: one counter left with no
// locks still gives S_FALSE.
extern "C" HRESULT DllCanUnloadNow() {
    return g_live == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" LONG TestServerLive() {
    return g_live;
}
