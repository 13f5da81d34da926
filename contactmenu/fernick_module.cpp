/*
 * Keeps the module-wide state and writes or removes the extension's registry keys. The class key
 * and its server key go under HKEY_CLASSES_ROOT, so that COM can find the library, and one key for
 * each of three menus goes under HKEY_LOCAL_MACHINE. Registration and removal build their paths
 * with the same helpers, so both name the same keys.
 */
#include "contactmenu/fernick_module.h"

#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/registry/registry.h"
#include "platform/shell/context_menu.h"

namespace vsd::fernick {
namespace {

const WString& ClassKey() {
    static const WString key = WString(u"\\CLSID\\") + kContactMenuClassText;
    return key;
}
WString ServerKey() {
    return ClassKey() + u"\\InprocServer32";
}
// The class text is the last part of the path, so each menu's key holds a subkey for this
// extension alone.
WString ExtensionKey(LPCWSTR menu) {
    return WString(kContactsExtensionsKey) + u"\\" + menu + u"\\" + kContactMenuClassText;
}
constexpr const WCHAR* kMenus[] = {kContactsToolsMenu, kContactsListMenu, kContactsSummaryMenu};

void SetDefaultText(HKEY root, const WString& path, const WString& text) {
    RegistryKey key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.Receive(), &disposition) != ERROR_SUCCESS)
        return;
    // A null value name sets the key's default value. The size is in bytes and includes the
    // terminator: the 16 characters of "Add Voice Tag..." take 17 * 2 = 34.
    RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

}  // namespace

Module& TheModule() {
    static Module module;
    return module;
}

void RegisterServer() {
    WCHAR folder[MAX_PATH] = {};
    // Uses the library's own handle, since a null one would give the folder of the program that
    // loaded it.
    GetModuleDirectory(TheModule().handle, folder, MAX_PATH);
    SetDefaultText(HKEY_CLASSES_ROOT, ClassKey(), kMenuTitle);
    SetDefaultText(HKEY_CLASSES_ROOT, ServerKey(), WString(folder) + kLibraryName);
    for (LPCWSTR menu : kMenus)
        SetDefaultText(HKEY_LOCAL_MACHINE, ExtensionKey(menu), kMenuTitle);
}

void UnregisterServer() {
    // The subkey goes before its parent, so neither deletion depends on subkeys being removed
    // along with a key.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, ServerKey().c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey().c_str());
    for (LPCWSTR menu : kMenus)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, ExtensionKey(menu).c_str());
}

}  // namespace vsd::fernick
