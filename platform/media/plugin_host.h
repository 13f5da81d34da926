// The player's UI plug-ins: every {CLSID} under HKLM\SOFTWARE\Microsoft\MediaPlayer\UIPlugins whose
// "Capabilities" name a background plug-in is created through COM, asked for IWMPPluginUI and given the
// player's core. The device's player has no place for plug-ins with windows; it passes them over.
#pragma once

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/media/media_player.h"

namespace vsd::media {

class PluginHost {
  public:
    explicit PluginHost(IWMPCore* core) : core_(core) {}
    ~PluginHost() { Unload(); }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads what is registered now (after letting go of what was loaded).
    void Load();
    // SetCore(null) and the last reference for each plug-in, then the libraries nobody uses are unloaded.
    void Unload();

    // The friendly names of the loaded plug-ins, in load order.
    std::vector<WString> names() const;

  private:
    struct Plugin {
        ComPtr<IWMPPluginUI> plugin;
        WString name;
    };
    IWMPCore* core_;
    std::vector<Plugin> plugins_;
};

}  // namespace vsd::media
