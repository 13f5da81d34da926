// The control panel's applets: every "\Windows\*.cpl" loaded and asked through CPlApplet, as the phone's
// control panel does. A library whose CPL_INIT answers 0 (or that has no CPlApplet) is unloaded again and not
// listed; an applet whose CPL_NEWINQUIRE answers anything but 0 is left out.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/text.h"
#include "platform/fs/modules.h"
#include "platform/shell/cpl.h"

namespace vsd::programs {

// The control panel's groups (HKEY_LOCAL_MACHINE\ControlPanel\<identifying name>, DWORD "Group").
enum class AppletGroup : DWORD { kPersonal = 0, kSystem = 1, kConnections = 2 };
inline constexpr AppletGroup kGroupsInOrder[] = {AppletGroup::kPersonal, AppletGroup::kSystem,
                                                 AppletGroup::kConnections};
const WCHAR* GroupTitle(AppletGroup group);
// The group the registry gives the identifying name; System when it gives none or one the panel lacks.
AppletGroup RegisteredGroup(const WString& id_name);

struct Applet {
    WString name;
    WString info;
    WString id_name;  // empty when the applet answers no identifying name
    HICON icon = nullptr;
    LONG_PTR data = 0;
    int index = 0;  // the applet's index in its library
    AppletGroup group = AppletGroup::kSystem;
    std::size_t library = 0;
};

class AppletHost {
  public:
    AppletHost() = default;
    AppletHost(const AppletHost&) = delete;
    AppletHost& operator=(const AppletHost&) = delete;
    ~AppletHost() { Unload(); }

    // Loads every library of the pattern, in name order; `window` is the control panel's.
    void LoadAll(HWND window, LPCWSTR pattern = u"\\Windows\\*.cpl");
    // One library; false when it is not listed.
    bool Load(HWND window, const WString& path);
    const std::vector<Applet>& applets() const { return applets_; }
    // CPL_DBLCLK for one applet; false for an index out of range.
    bool Open(HWND window, std::size_t applet) const;
    // CPL_STOP for each applet, CPL_EXIT for each library, and the libraries unloaded.
    void Unload(HWND window = nullptr);

  private:
    struct Library {
        UniqueModule module;
        APPLET_PROC proc;
        int count;
    };
    std::vector<Library> libraries_;
    std::vector<Applet> applets_;
};

}  // namespace vsd::programs
