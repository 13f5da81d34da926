// The Contacts application's menus: its own commands for the selected contacts followed by what the
// extensions registered for the menu add, tracked as a popup; the choice runs in the extension that added it
// or comes to the owner as WM_COMMAND.
#pragma once

#include <vector>

#include "platform/contacts/cedb.h"
#include "platform/core/geometry.h"

namespace vsd::programs {

// The application's own commands. "Edit" keeps the id the extensions look for to place their commands.
inline constexpr UINT kCommandOpen = 16400;
inline constexpr UINT kCommandEdit = 16408;  // 0x4018
inline constexpr UINT kCommandDelete = 16409;
inline constexpr UINT kCommandMenu = 16410;  // the "Menu" soft key
inline constexpr UINT kCommandExit = 16411;

struct MenuCommand {
    UINT id;
    const WCHAR* text;
    bool enabled;
};

// Shows the menu at the screen point (`flags` the popup's alignment) for `selection` and runs the choice.
void ShowCommandMenu(HWND owner, const WCHAR* menu_name, const std::vector<MenuCommand>& commands,
                     const std::vector<CEOID>& selection, POINT at, UINT flags);
// Where a soft key menu opens: above the right soft key (with TPM_BOTTOMALIGN | TPM_RIGHTALIGN).
POINT SoftKeyMenuPoint();

}  // namespace vsd::programs
