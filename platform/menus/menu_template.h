// Menu resources as a module holds them: the classic form (a header of two zero words, then items whose
// flags say popup and end) and the extended form (version 1, with types, states and 32-bit ids), read into
// one tree of items.
//
// Damaged resources (cut short, unterminated texts, a popup without its end, nesting deeper than a menu
// can be shown) are refused with a named code and no partial tree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/text.h"

namespace vsd::menus {

// Item flags of the classic form that the tree keeps (the menu functions use the same values).
inline constexpr UINT kFlagGrayed = 0x0001;
inline constexpr UINT kFlagDisabled = 0x0002;
inline constexpr UINT kFlagChecked = 0x0008;
inline constexpr UINT kFlagPopup = 0x0010;
inline constexpr UINT kFlagSeparator = 0x0800;

struct MenuTemplateItem {
    UINT flags = 0;  // the kFlag values above
    UINT id = 0;
    WString text;
    std::vector<MenuTemplateItem> children;  // of a popup
};

enum class MenuError {
    kTruncated,
    kUnterminatedText,
    kBadHeader,   // neither form's header
    kMissingEnd,  // a level's last item lacks the end flag
    kTooDeep,
};
const char* MenuErrorName(MenuError error);

struct ParsedMenu {
    std::optional<std::vector<MenuTemplateItem>> items;  // the top level
    MenuError error = MenuError::kTruncated;             // meaningful without items
};
ParsedMenu ParseMenuTemplate(std::span<const std::uint8_t> bytes);

inline constexpr int kMaxMenuDepth = 8;

}  // namespace vsd::menus
