/*
 * Builds a menu's extra commands out of the COM classes named by the subkeys of its registry key,
 * and sends a chosen command back to its class. Add keeps the extensions that contributed
 * something in loaded_, together with the first id of their range; Invoke searches those ranges.
 * The object has to outlive the menu until the command has run, since its destructor detaches the
 * sites and releases the extensions.
 */
#include "platform/programs/contacts/extension_menu.h"

#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace vsd::programs {

ExtensionMenu::~ExtensionMenu() {
    for (Loaded& extension : loaded_) {
        ComPtr<IObjectWithSite> with_site;
        if (SUCCEEDED(extension.menu->QueryInterface(IID_IObjectWithSite, with_site.PutVoid())))
            with_site->SetSite(nullptr);
    }
    // The references go before the call below, which can unload only libraries whose objects are
    // gone.
    loaded_.clear();
    CoFreeUnusedLibraries();
}

int ExtensionMenu::Add(HMENU menu, UINT index, LPCWSTR menu_name, IUnknown* site) {
    RegistryKey key;
    const WString path = WString(kContactsExtensionsKey) + u"\\" + menu_name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, key.Receive()) != ERROR_SUCCESS)
        return 0;
    int added = 0;
    WCHAR name[MAX_PATH];
    for (DWORD i = 0;; ++i) {
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        CLSID clsid{};
        ComPtr<IContextMenu> extension;
        if (FAILED(CLSIDFromString(name, &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                                    extension.PutVoid())))
            continue;
        ComPtr<IObjectWithSite> with_site;
        if (SUCCEEDED(extension->QueryInterface(IID_IObjectWithSite, with_site.PutVoid())))
            with_site->SetSite(site);
        // The range depends on how many extensions were kept: after two, the next gets 0x6000 + 2
        // * 0x100 = 0x6200 up to 0x62FF. A rejected one uses up no range.
        const UINT first = kFirstExtensionId + static_cast<UINT>(loaded_.size()) * kIdsPerExtension;
        const HRESULT result =
            extension->QueryContextMenu(menu, index, first, first + kIdsPerExtension - 1, CMF_NORMAL);
        if (FAILED(result) || HRESULT_CODE(result) == 0) {
            if (with_site)
                with_site->SetSite(nullptr);
            continue;
        }
        added += static_cast<int>(HRESULT_CODE(result));
        loaded_.push_back({std::move(extension), first});
    }
    return added;
}

bool ExtensionMenu::Invoke(UINT command, HWND window) {
    for (Loaded& extension : loaded_) {
        if (command < extension.first || command >= extension.first + kIdsPerExtension)
            continue;
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof info;
        info.hwnd = window;
        // The extension gets the offset in its own range, as a number in the pointer: 0x6203 with
        // first 0x6200 becomes 3.
        info.lpVerb = reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(command - extension.first));
        info.nShow = SW_SHOWNORMAL;
        extension.menu->InvokeCommand(&info);
        return true;
    }
    return false;
}

}  // namespace vsd::programs
