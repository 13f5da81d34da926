// The exports of Fernick.dll: the in-process server of the Contacts menu extension and its registration.
#include "common/com_ptr.h"
#include "common/debug_log.h"
#include "contactmenu/extension_object.h"
#include "contactmenu/fernick_module.h"
#include "platform/com/com_object.h"
#include "platform/fs/modules.h"

namespace vsd::fernick {
namespace {

// Makes extension objects for COM. A factory is not counted in the module, so holding one does not
// keep the library loaded; a client that needs that calls LockServer.
class ClassFactory final : public vsd::ComObject<ClassFactory, IClassFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The creator's reference goes with `extension`: the object lives on only if the caller got one.
        const vsd::ComPtr<vsd::fernick::ExtensionObject> extension(new (std::nothrow)
                                                                       vsd::fernick::ExtensionObject);
        if (!extension)
            return E_OUTOFMEMORY;
        // On success the caller's reference brings the count to 2 and the local pointer's release
        // leaves 1. On E_NOINTERFACE that release drops the last one, and the new object deletes
        // itself.
        return extension->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        // Each lock raises the count that live objects share, so every LockServer(TRUE) needs its
        // own LockServer(FALSE) before the library can go.
        if (lock)
            ++TheModule().count;
        else
            --TheModule().count;
        return S_OK;
    }

  private:
    // The base deletes the factory at its last release and needs access to the private destructor.
    friend class vsd::ComObject<ClassFactory, IClassFactory>;
    ~ClassFactory() = default;
};

}  // namespace
}  // namespace vsd::fernick

using namespace vsd::fernick;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // RegisterServer derives the library's folder from this handle, so it must be set before
        // any export runs.
        TheModule().handle = instance;
        vsd::SetLogFile(u"\\Fernick.txt", 0);
    } else if (reason == DLL_PROCESS_DETACH) {
        vsd::CloseLog();
    }
    return TRUE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, vsd::fernick::CLSID_ContactMenuExtension))
        return CLASS_E_CLASSNOTAVAILABLE;
    // As in CreateInstance, the local pointer owns the first reference, so a refused interface
    // leaves no factory behind.
    const vsd::ComPtr<ClassFactory> factory(new (std::nothrow) ClassFactory);
    if (!factory)
        return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, object);
}

HRESULT DllCanUnloadNow() {
    return TheModule().count == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    vsd::fernick::RegisterServer();
    return S_OK;
}

HRESULT DllUnregisterServer() {
    vsd::fernick::UnregisterServer();
    return S_OK;
}

}  // extern "C"
