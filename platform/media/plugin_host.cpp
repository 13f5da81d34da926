#include "platform/media/plugin_host.h"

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
    DWORD type = 0, size = sizeof text - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

}  // namespace

void PluginHost::Load() {
    Unload();
    HKEY plugins = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUIPluginsKey, 0, KEY_READ, &plugins) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        WCHAR name[64] = {};
        DWORD length = 64;
        if (RegEnumKeyExW(plugins, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        CLSID clsid{};
        HKEY entry = nullptr;
        if (FAILED(CLSIDFromString(name, &clsid)) ||
            RegOpenKeyExW(plugins, name, 0, KEY_READ, &entry) != ERROR_SUCCESS)
            continue;
        const DWORD capabilities = ReadNumber(entry, kCapabilitiesValue);
        WString friendly = ReadText(entry, u"FriendlyName");
        RegCloseKey(entry);
        if ((capabilities & kPluginTypeMask) != kPluginTypeBackground)
            continue;
        IWMPPluginUI* plugin = nullptr;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWMPPluginUI,
                                    reinterpret_cast<void**>(&plugin))) ||
            plugin == nullptr)
            continue;
        plugin->SetCore(core_);
        plugins_.push_back({plugin, friendly.empty() ? WString(name) : friendly});
    }
    RegCloseKey(plugins);
}

void PluginHost::Unload() {
    if (plugins_.empty())
        return;
    for (const Plugin& loaded : plugins_) {
        loaded.plugin->SetCore(nullptr);
        loaded.plugin->Release();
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
