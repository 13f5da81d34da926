// The menus of this process behind their handles, for the code that shows them.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/core/text.h"
#include "platform/menus/menus.h"

namespace vsd::menus {

struct MenuItem {
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    UINT id = 0;
    WString text;
    HMENU submenu = nullptr;
    bool Selectable() const { return !(flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }
};

// A copy of the menu's items, or nullopt for a handle that is no menu.
std::optional<std::vector<MenuItem>> ItemsOf(HMENU menu);

// A menu (with its popups) from the bytes of a menu resource; null with ERROR_INVALID_DATA when they are
// damaged.
HMENU MenuFromTemplate(std::span<const std::uint8_t> bytes);

}  // namespace vsd::menus
