#include "platform/programs/contacts/command_menu.h"

#include "platform/dialogs/shell_ui.h"
#include "platform/menus/menus.h"
#include "platform/programs/contacts/extension_menu.h"
#include "platform/programs/contacts/selection_site.h"

namespace vsd::programs {

void ShowCommandMenu(HWND owner, const WCHAR* menu_name, const std::vector<MenuCommand>& commands,
                     const std::vector<CEOID>& selection, POINT at, UINT flags) {
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr)
        return;
    for (const MenuCommand& command : commands)
        AppendMenuW(menu, MF_STRING | (command.enabled ? MF_ENABLED : MF_GRAYED), command.id, command.text);
    UINT chosen = 0;
    {
        ExtensionMenu extensions;
        auto* site = new SelectionSite(selection);
        extensions.Add(menu, static_cast<UINT>(GetMenuItemCount(menu)), menu_name, site);
        site->Release();  // the extensions hold it while they need it
        chosen = static_cast<UINT>(
            TrackPopupMenuEx(menu, TPM_LEFTBUTTON | TPM_RETURNCMD | flags, at.x, at.y, owner, nullptr));
        if (chosen != 0 && extensions.Invoke(chosen, owner))
            chosen = 0;
    }
    DestroyMenu(menu);
    if (chosen != 0)
        PostMessageW(owner, WM_COMMAND, chosen, 0);
}

POINT SoftKeyMenuPoint() {
    const RECT work = dialogs::WorkArea(true);
    return {work.right, work.bottom};
}

}  // namespace vsd::programs
