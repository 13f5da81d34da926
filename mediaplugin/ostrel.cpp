// The exports of the media player plug-in library Ostrel.dll: the in-process server entry points and the
// plug-in's registration with COM and with the media player.
#include <new>

#include "common/com_ptr.h"
#include "common/debug_log.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "mediaplugin/media_player_plugin.h"
#include "platform/com/com_object.h"
#include "platform/core/handles.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

constexpr CLSID CLSID_OstrelPlugin = {
    0x7F6A4541, 0x81D6, 0x4991, {0xBE, 0x0A, 0x47, 0x67, 0xDB, 0x3B, 0x6B, 0xBE}};
// This key and the two below spell out CLSID_OstrelPlugin as text. All four must change together,
// or COM and the player would look up a class that DllGetClassObject refuses.
constexpr LPCWSTR kClassKey = u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}";
constexpr LPCWSTR kServerKey = u"CLSID\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}\\InprocServer32";
constexpr LPCWSTR kPluginKey =
    u"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{7F6A4541-81D6-4991-BE0A-4767DB3B6BBE}";
constexpr LPCWSTR kLibraryName = u"Ostrel.dll";
// A background plug-in, hidden.
constexpr DWORD kCapabilities = media::kPluginFlagHidden | media::kPluginTypeBackground;

// The module count, allocated at process attach.
std::atomic<LONG>* g_module_count = nullptr;
HINSTANCE g_instance = nullptr;

// Makes the plug-in objects for COM. Each factory counts in the module count from constructor to
// destructor, so DllCanUnloadNow answers S_FALSE while one is alive.
class PluginFactory final : public ComObject<PluginFactory, IClassFactory> {
  public:
    PluginFactory() { ModuleAddRef(); }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The creator's reference goes with `plugin`: the object lives on only if the caller got one.
        const ComPtr<MediaPlayerPlugin> plugin(new (std::nothrow) MediaPlayerPlugin());
        if (!plugin)
            return E_OUTOFMEMORY;
        if (!plugin->CreateWindowForObject()) {
            // The error is read before `plugin` goes out of scope, because its destructor makes
            // calls that could replace it. A last error of 0 would convert to S_OK, so E_FAIL
            // stands in and the caller does not take a null object for success.
            const HRESULT failure = HRESULT_FROM_WIN32(GetLastError());
            return FAILED(failure) ? failure : E_FAIL;
        }
        // On success the count goes from 1 to 2 and back to 1 when `plugin` lets go, leaving the
        // caller's reference. For an unknown interface it goes from 1 to 0, which destroys the
        // object and its window.
        return plugin->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        // A lock is one more count on the module, so each lock needs its matching unlock before
        // the library can unload.
        if (lock)
            ModuleAddRef();
        else
            ModuleRelease();
        return S_OK;
    }

  private:
    // The destructor is private, so the base class needs this to delete the factory at its last
    // release.
    friend class ComObject<PluginFactory, IClassFactory>;
    ~PluginFactory() { ModuleRelease(); }
};

// Creates (or opens) a key and sets its string values; false on any failure. Every key is flushed and
// closed.
struct TextValue {
    LPCWSTR name;  // null for the default value
    LPCWSTR text;
};
bool WriteKey(HKEY root, LPCWSTR path, std::initializer_list<TextValue> texts, const DWORD* capabilities) {
    RegistryKey key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.Receive(), &disposition) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const TextValue& value : texts) {
        // REG_SZ data is measured in bytes and includes the terminator: "Free" takes (4 + 1) * 2 =
        // 10.
        const auto bytes =
            static_cast<DWORD>((std::char_traits<char16_t>::length(value.text) + 1) * sizeof(WCHAR));
        // After the first failure the remaining values are skipped, as `ok` short-circuits the
        // call.
        ok = ok && RegSetValueExW(key.get(), value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                                  bytes) == ERROR_SUCCESS;
    }
    if (capabilities != nullptr)
        ok =
            ok && RegSetValueExW(key.get(), media::kCapabilitiesValue, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(capabilities), sizeof(DWORD)) == ERROR_SUCCESS;
    // The flush stands before `ok` so that it runs even when a value could not be written.
    return RegFlushKey(key.get()) == ERROR_SUCCESS && ok;
}

void AnnouncePluginChange() {
    // Posted, not sent: registration does not wait for other windows to handle the message.
    PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(media::kPluginAddRemoveMessage), 0, 0);
}

}  // namespace

void ModuleAddRef() {
    // The count exists between process attach and detach; outside that time both functions do
    // nothing.
    if (g_module_count != nullptr)
        ++*g_module_count;
}

void ModuleRelease() {
    if (g_module_count != nullptr)
        --*g_module_count;
}

}  // namespace vsd

using namespace vsd;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        g_instance = instance;
        SetLogFile(u"\\Ostrel.txt", 0);
        g_module_count = new (std::nothrow) std::atomic<LONG>(0);
        // Returning FALSE at attach makes the load fail, so the library does not run without its
        // count.
        return g_module_count != nullptr ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) {
        delete g_module_count;
        // Nulled after the delete, so a late ModuleRelease is ignored and DllCanUnloadNow answers
        // S_OK.
        g_module_count = nullptr;
        CloseLog();
    }
    return TRUE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_OstrelPlugin))
        return CLASS_E_CLASSNOTAVAILABLE;
    // Same pattern as CreateInstance: the local reference goes on return, and the factory survives
    // if QueryInterface gave the caller one.
    const ComPtr<PluginFactory> factory(new (std::nothrow)
                                            PluginFactory());  // gone when the caller got nothing
    if (!factory)
        return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, object);
}

HRESULT DllCanUnloadNow() {
    return g_module_count == nullptr || g_module_count->load() == 0 ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    // The window's class name serves as the sign of a live plug-in object, whichever process holds
    // it.
    if (FindWindowW(kPluginWindowClass, nullptr) != nullptr)
        return E_FAIL;  // the plug-in is loaded
    WCHAR path[MAX_PATH] = {};
    HMODULE self = GetModuleHandleW(kLibraryName);
    const DWORD length = GetModuleFileNameW(self != nullptr ? self : g_instance, path, MAX_PATH);
    // A path that does not fit is cut off and reported with the buffer's size, so a length of
    // MAX_PATH means a truncated path that must not be registered.
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;
    const DWORD capabilities = kCapabilities;
    // The keys are written in order and the first failure ends the work, leaving the earlier ones
    // in place. The change is announced once all three are complete.
    if (!WriteKey(HKEY_CLASSES_ROOT, kClassKey, {{nullptr, u"Ostrel Class"}}, nullptr) ||
        !WriteKey(HKEY_CLASSES_ROOT, kServerKey, {{nullptr, path}, {u"ThreadingModel", u"Free"}}, nullptr) ||
        !WriteKey(HKEY_LOCAL_MACHINE, kPluginKey,
                  {{u"FriendlyName", u"KRMS Media Player Control Plugin"},
                   {u"Description", u"Pasue/resume Media Player when KRMS running"}},
                  &capabilities))
        return E_FAIL;
    AnnouncePluginChange();
    return S_OK;
}

HRESULT DllUnregisterServer() {
    // InprocServer32 lies under the class key and is deleted before it. A key that is already
    // missing counts as a failure too, so a second call in a row returns E_FAIL and announces
    // nothing.
    if (RegDeleteKeyW(HKEY_CLASSES_ROOT, kServerKey) != ERROR_SUCCESS ||
        RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey) != ERROR_SUCCESS ||
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPluginKey) != ERROR_SUCCESS)
        return E_FAIL;
    AnnouncePluginChange();
    return S_OK;
}

}  // extern "C"
