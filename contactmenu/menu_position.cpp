/*
 * Walks the menu by position up to the first anchor or the end, counting items on the way.
 */
#include "contactmenu/menu_position.h"

#include "platform/menus/menus.h"

namespace vsd {

std::optional<UINT> ChooseMenuPosition(HMENU menu, UINT index) {
    int items = 0;
    for (; items < kMostItemsCounted; ++items) {
        // A position past the end gives -1, which leaves the number of items in the counter.
        if (GetMenuState(menu, static_cast<UINT>(items), MF_BYPOSITION) == static_cast<UINT>(-1))
            break;
        const UINT id = GetMenuItemID(menu, items);
        if (id == kAnchorEdit || id == kAnchorTools)
            return static_cast<UINT>(items + 1);
    }
    if (items < kFewestItemsWithoutAnchor)
        return std::nullopt;
    return index;
}

}  // namespace vsd
