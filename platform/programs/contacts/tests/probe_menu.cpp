// A Contacts menu extension for the tests, ProbeMenu.dll: it adds a command that names the selection it read
// through the site ("Probe one contact", "Probe 2 contacts") and appends what happens to HKLM\ProbeMenu
// "Log": "add <menu size>", "invoke <oid>", "unloaded" when the library goes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/data_object.h"
#include "platform/core/text.h"
#include "platform/fs/modules.h"
#include "platform/menus/menus.h"
#include "platform/registry/registry.h"
#include "platform/shell/context_menu.h"

namespace {

// The two forms must name the same class: the library compares requests with this one, while
// registration writes the text below into the registry.
constexpr CLSID kProbeClass = {0x5EC0A1B2, 0x1C2D, 0x4E3F, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr const WCHAR* kProbeClassText = u"{5EC0A1B2-1C2D-4E3F-9011-223344556677}";
// Counts the living Probe objects; DllCanUnloadNow answers from it.
std::atomic<int> g_objects{0};

// Appends by reading the whole value, adding the line and a semicolon, and writing it back, so two
// entries read "add 3 0x80000002;invoke 0x80000002 verb 0;". When the key cannot be opened the
// line is dropped.
void Log(const std::string& line) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"ProbeMenu", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    WCHAR text[2048] = {};
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    // With no value yet, as after a test has read and deleted the log, the text starts empty.
    if (RegQueryValueExW(key, u"Log", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        text[0] = 0;
    const vsd::WString all = vsd::WString(text) + vsd::FromUtf8(line) + u";";
    RegSetValueExW(key, u"Log", 0, REG_SZ, reinterpret_cast<const BYTE*>(all.c_str()),
                   static_cast<DWORD>((all.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

std::string Hex(std::uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// One object serves one opened menu: SetSite comes first, QueryContextMenu reads the selection
// through that site, and InvokeCommand reports what was read then. Without a site the selection
// stays "nothing".
class Probe final : public vsd::ComObject<Probe, IContextMenu, IObjectWithSite> {
  public:
    Probe() { ++g_objects; }

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT first, UINT, UINT) override {
        std::string selection = "nothing";
        vsd::ComPtr<IDataObject> data;
        if (site_ && SUCCEEDED(site_->QueryInterface(IID_IDataObject, data.PutVoid()))) {
            FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kItemRefArrayFormat)), nullptr,
                             DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            STGMEDIUM medium{};
            if (SUCCEEDED(data->GetData(&format, &medium))) {
                const auto* array = static_cast<const ItemRefArray*>(GlobalLock(medium.hGlobal));
                if (array->cRefs == 1 && *array->rgRefs[0].pType == kContactItemType)
                    selection = Hex(reinterpret_cast<std::uintptr_t>(array->rgRefs[0].pRef));
                else
                    selection = std::to_string(array->cRefs) + " contacts";
                GlobalUnlock(medium.hGlobal);
                ReleaseStgMedium(&medium);
            }
        }
        oid_ = selection;
        // Logged before the insertion, so the count leaves out the probe's own item.
        Log("add " + std::to_string(GetMenuItemCount(menu)) + " " + selection);
        // Only a single contact is written as a hexadecimal id, so the prefix tells it from texts
        // such as "2 contacts".
        const std::string text = selection.starts_with("0x") ? "Probe one contact" : "Probe " + selection;
        InsertMenuW(menu, index, MF_BYPOSITION | MF_STRING, first, vsd::FromUtf8(text).c_str());
        // As a success code this says that one command was added; with 0 the Contacts menu would
        // let the extension go.
        return 1;
    }
    HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) override {
        // The verb is a number here, the command's offset from the first id, and is 0 for the
        // single command.
        Log("invoke " + oid_ + " verb " + std::to_string(reinterpret_cast<std::uintptr_t>(info->lpVerb)));
        return S_OK;
    }
    HRESULT GetCommandString(UINT_PTR, UINT, UINT*, LPWSTR, UINT) override { return E_NOTIMPL; }
    HRESULT SetSite(IUnknown* site) override {
        // The new site is referenced before the old one is released, so setting the same site
        // again cannot destroy it in between. A null site just drops the old one.
        if (site)
            site->AddRef();
        if (site_)
            site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT GetSite(REFIID iid, void** site) override {
        return site_ ? site_->QueryInterface(iid, site) : E_FAIL;
    }

  private:
    friend class vsd::ComObject<Probe, IContextMenu, IObjectWithSite>;
    ~Probe() {
        if (site_)
            site_->Release();
        --g_objects;
    }
    IUnknown* site_ = nullptr;
    std::string oid_;
};

class Factory final : public vsd::ComObject<Factory, IClassFactory> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* probe = new Probe;
        const HRESULT result = probe->QueryInterface(iid, object);
        // Gives up the creation reference: after a successful query the caller's reference keeps
        // the probe alive, after a failed one this deletes it.
        probe->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    friend class vsd::ComObject<Factory, IClassFactory>;
    ~Factory() = default;
};

void SetDefault(HKEY root, const vsd::WString& path, const vsd::WString& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // A null name addresses the key's default value.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Lets a test see in the log when the library has really gone.
    if (reason == DLL_PROCESS_DETACH)
        Log("unloaded");
    return TRUE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (!IsEqualCLSID(clsid, kProbeClass))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

// S_OK allows COM to unload the library, so it has to wait until the last Probe is destroyed;
// CoFreeUnusedLibraries asks this.
HRESULT DllCanUnloadNow() {
    return g_objects == 0 ? S_OK : S_FALSE;
}

// Registers the class with the path of its library, then adds a subkey named by the class id under
// each of the three menus. The Contacts application reads those subkey names as class ids, so the
// value "Probe" plays no part in loading.
HRESULT DllRegisterServer() {
    const vsd::WString klass = vsd::WString(u"CLSID\\") + kProbeClassText;
    SetDefault(HKEY_CLASSES_ROOT, klass, u"Probe");
    SetDefault(HKEY_CLASSES_ROOT, klass + u"\\InprocServer32", u"\\Windows\\ProbeMenu.dll");
    for (const WCHAR* menu : {kContactsListMenu, kContactsToolsMenu, kContactsSummaryMenu})
        SetDefault(HKEY_LOCAL_MACHINE,
                   vsd::WString(kContactsExtensionsKey) + u"\\" + menu + u"\\" + kProbeClassText, u"Probe");
    return S_OK;
}

}  // extern "C"
