// The context-menu extensions of one Contacts menu while it is open: each class registered under the menu's
// key is created through COM, given the site, and asked to add its commands (each extension gets a range of
// kIdsPerExtension ids from kFirstExtensionId on). A command of the range goes back to the extension that
// added it. The extensions are released with this object, and libraries that may go are unloaded
// (CoFreeUnusedLibraries).
#pragma once

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/shell/context_menu.h"

namespace vsd::programs {

inline constexpr UINT kFirstExtensionId = 0x6000;
inline constexpr UINT kIdsPerExtension = 0x100;

class ExtensionMenu {
  public:
    ExtensionMenu() = default;
    ExtensionMenu(const ExtensionMenu&) = delete;
    ExtensionMenu& operator=(const ExtensionMenu&) = delete;
    ~ExtensionMenu();

    // Loads the extensions of `menu_name` (kContactsListMenu, ...) into `menu` at `index`; those that fail to
    // load or to add anything are let go. Answers how many commands were added.
    int Add(HMENU menu, UINT index, LPCWSTR menu_name, IUnknown* site);
    // True when the command belongs to an extension (which then ran it).
    bool Invoke(UINT command, HWND window);

  private:
    struct Loaded {
        ComPtr<IContextMenu> menu;
        UINT first;
    };
    std::vector<Loaded> loaded_;
};

}  // namespace vsd::programs
