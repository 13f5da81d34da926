/*
 * Creates the COM objects registered as background plug-ins, hands each the player's core and
 * holds them until they are let go. Load walks the subkeys of the plug-in key: a name that parses
 * as a CLSID leads to its entry, and the entry's capabilities decide whether an object is made and
 * listed. Load starts with Unload, so calling it again replaces the list. The core is kept as a
 * plain pointer without a reference, so it must still be alive whenever Load runs.
 */
#include "platform/media/plugin_host.h"

#include <optional>

#include "platform/registry/registry.h"

namespace vsd::media {
namespace {

DWORD ReadNumber(HKEY key, LPCWSTR name) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return value;
}

WString ReadText(HKEY key, LPCWSTR name) {
    WCHAR text[MAX_PATH] = {};
    // Registry text may be stored without its null, so one WCHAR of the zeroed buffer is held back
    // to end it.
    DWORD type = 0, size = sizeof text - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

// What a plug-in's key says of it; nothing when the key cannot be opened.
struct PluginEntry {
    DWORD capabilities;
    WString friendly_name;
};
std::optional<PluginEntry> ReadPluginEntry(HKEY plugins, LPCWSTR name) {
    RegistryKey entry;
    if (RegOpenKeyExW(plugins, name, 0, KEY_READ, entry.Receive()) != ERROR_SUCCESS)
        return std::nullopt;
    return PluginEntry{ReadNumber(entry.get(), kCapabilitiesValue), ReadText(entry.get(), u"FriendlyName")};
}

}  // namespace

void PluginHost::Load() {
    Unload();
    RegistryKey plugins;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUIPluginsKey, 0, KEY_READ, plugins.Receive()) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[64] = {};
        // Set again on each turn, since RegEnumKeyExW overwrites it with the name's length.
        DWORD length = 64;
        if (RegEnumKeyExW(plugins.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        CLSID clsid{};
        if (FAILED(CLSIDFromString(name, &clsid)))
            continue;
        const std::optional<PluginEntry> entry = ReadPluginEntry(plugins.get(), name);
        if (!entry || (entry->capabilities & kPluginTypeMask) != kPluginTypeBackground)
            continue;
        ComPtr<IWMPPluginUI> plugin;
        if (FAILED(
                CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWMPPluginUI, plugin.PutVoid())) ||
            !plugin)
            continue;
        plugin->SetCore(core_);
        plugins_.push_back(
            {std::move(plugin), entry->friendly_name.empty() ? WString(name) : entry->friendly_name});
    }
}

void PluginHost::Unload() {
    if (plugins_.empty())
        return;
    // Plug-ins drop the core before their last reference goes; libraries come last, because a DLL
    // with live objects stays loaded.
    for (Plugin& loaded : plugins_) {
        loaded.plugin->SetCore(nullptr);
        loaded.plugin.Reset();
    }
    plugins_.clear();
    CoFreeUnusedLibraries();
}

std::vector<WString> PluginHost::names() const {
    std::vector<WString> names;
    for (const Plugin& loaded : plugins_)
        names.push_back(loaded.name);
    return names;
}

}  // namespace vsd::media
