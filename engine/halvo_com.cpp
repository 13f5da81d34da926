// The exports of the engine library Halvo_COM.dll: the in-process server entry points, its registration and
// the GSM 06.10 codec of the library for other programs of the phone.
#include <dlfcn.h>
#include <gsm.h>

#include <cstring>

#include "common/com_ptr.h"
#include "common/debug_log.h"
#include "common/unique_handle.h"
#include "engine/voice_tag_engine.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"

namespace vsd::engine {
namespace {

// Both keys spell out the class id, so they have to change together.
constexpr const WCHAR* kClassKey = u"CLSID\\{71D2DA40-5BE7-411D-976E-746238451234}";
constexpr const WCHAR* kServerKey = u"CLSID\\{71D2DA40-5BE7-411D-976E-746238451234}\\InprocServer32";
constexpr const WCHAR* kLibraryName = u"Halvo_COM.dll";

// Creates the key if needed and writes its unnamed default value; the byte count includes the
// terminator.
bool SetDefaultText(LPCWSTR key_name, LPCWSTR text) {
    vsd::RegistryKey key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key_name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, key.Receive(), &disposition) != ERROR_SUCCESS) {
        return false;
    }
    const auto bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) ==
           ERROR_SUCCESS;
}

// libgsm itself, for the codec exports below: the library is a dependency of this one, so it is loaded.
template <class Function>
Function RealGsm(const char* name) {
    // Opened on the first call and never closed; each `Function` type has its own static, and
    // repeated opens yield the same library. Looking the name up through this handle reaches
    // libgsm's function and not the export of the same name below, which would end up calling
    // itself.
    static void* library = dlopen("libgsm.so.1", RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace
}  // namespace vsd::engine

using namespace vsd::engine;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    vsd::engine::EngineModule& module = Module();
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // DllRegisterServer falls back on this handle when the library is not found by name.
        module.handle = instance;
        vsd::SetLogFile(u"\\DbgSDLog.txt", 0);
        module.busy.Create(vsd::kEngineBusyMutex);
        module.pocket_pc = vsd::IsPocketPcPlatform();
    } else if (reason == DLL_PROCESS_DETACH) {
        vsd::CloseLog();
        module.busy.Close();
    }
    return TRUE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    if (clsid != CLSID_VoiceTagEngine) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The creator's reference goes with `factory`: the factory lives on only if the caller got one.
    const vsd::ComPtr<vsd::engine::EngineClassFactory> factory(new (std::nothrow)
                                                                   vsd::engine::EngineClassFactory());
    if (!factory) {
        return E_OUTOFMEMORY;
    }
    return factory->QueryInterface(iid, object);
}

HRESULT DllCanUnloadNow() {
    // S_FALSE asks COM to keep the library loaded while counted objects still exist.
    return Module().live_objects.load() != 0 ? S_FALSE : S_OK;
}

HRESULT DllRegisterServer() {
    WCHAR path[MAX_PATH] = {};
    HMODULE self = GetModuleHandleW(kLibraryName);
    if (self == nullptr) {
        self = Module().handle;
    }
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    // A length equal to the buffer size means the path was cut, and a cut path must not be
    // registered as the server.
    if (length == 0 || length >= MAX_PATH) {
        return E_FAIL;
    }
    if (!SetDefaultText(kClassKey, u"Halvo Plugin") || !SetDefaultText(kServerKey, path)) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT DllUnregisterServer() {
    // The subkey goes first, so that its parent no longer holds it when its own turn comes. Both
    // results are stored before they are combined; a failure on the first therefore does not skip
    // the second.
    const bool server = RegDeleteKeyW(HKEY_CLASSES_ROOT, kServerKey) == ERROR_SUCCESS;
    const bool klass = RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey) == ERROR_SUCCESS;
    return server && klass ? S_OK : E_FAIL;
}

// The codec, forwarded to libgsm.
gsm gsm_create() {
    auto real = RealGsm<gsm (*)()>("gsm_create");
    // libgsm also returns null when it cannot allocate, so one check by the caller covers both
    // cases.
    return real == nullptr ? nullptr : real();
}

void gsm_destroy(gsm state) {
    if (auto real = RealGsm<void (*)(gsm)>("gsm_destroy"); real != nullptr) {
        real(state);
    }
}

// Turns 160 samples into a 33-byte frame; if libgsm cannot be reached, `frame` is left unwritten.
void gsm_encode(gsm state, gsm_signal* samples, gsm_byte* frame) {
    if (auto real = RealGsm<void (*)(gsm, gsm_signal*, gsm_byte*)>("gsm_encode"); real != nullptr) {
        real(state, samples, frame);
    }
}

int gsm_decode(gsm state, gsm_byte* frame, gsm_signal* samples) {
    auto real = RealGsm<int (*)(gsm, gsm_byte*, gsm_signal*)>("gsm_decode");
    // A 33-byte frame gives 160 samples. libgsm itself answers -1 to a frame without the GSM
    // signature, so an unavailable library looks like a bad frame to the caller.
    return real == nullptr ? -1 : real(state, frame, samples);
}

}  // extern "C"
