// Where the Contacts extension puts its command in the host's menu: right after the first item whose command
// id is one of the host's anchors (kAnchorEdit, kAnchorTools); without one, at the given index when the menu
// has at least kFewestItemsWithoutAnchor items (counting at most 256), else nowhere.
#pragma once

#include <optional>

#include "platform/core/geometry.h"
#include "platform/core/types.h"

namespace vsd {

inline constexpr UINT kAnchorEdit = 16408;   // 0x4018
inline constexpr UINT kAnchorTools = 42019;  // 0xA423
inline constexpr int kFewestItemsWithoutAnchor = 6;
inline constexpr int kMostItemsCounted = 256;

std::optional<UINT> ChooseMenuPosition(HMENU menu, UINT index);

}  // namespace vsd
