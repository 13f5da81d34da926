/*
 * Builds a popup from the caller's commands, lets the extensions add theirs behind them, and
 * tracks it. The chosen id is offered to the extensions first, and one that they don't take is
 * posted to the owner. The menu and the extensions live in an inner block, so both are gone before
 * the owner handles the command.
 */
#include "platform/programs/contacts/command_menu.h"

#include "platform/com/com_ptr.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/menus/menus.h"
#include "platform/programs/contacts/extension_menu.h"
#include "platform/programs/contacts/selection_site.h"

namespace vsd::programs {

void ShowCommandMenu(HWND owner, const WCHAR* menu_name, const std::vector<MenuCommand>& commands,
                     const std::vector<CEOID>& selection, POINT at, UINT flags) {
    UINT chosen = 0;
    {
        const UniqueMenu menu(CreatePopupMenu());
        if (!menu)
            return;
        for (const MenuCommand& command : commands)
            AppendMenuW(menu.get(), MF_STRING | (command.enabled ? MF_ENABLED : MF_GRAYED), command.id,
                        command.text);
        ExtensionMenu extensions;
        {
            // The extensions hold the site while they need it.
            const ComPtr<SelectionSite> site(new SelectionSite(selection));
            extensions.Add(menu.get(), static_cast<UINT>(GetMenuItemCount(menu.get())), menu_name,
                           site.get());
        }
        // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed. The
        // extensions must still exist here, as one of them may run the choice.
        chosen = static_cast<UINT>(
            TrackPopupMenuEx(menu.get(), TPM_LEFTBUTTON | TPM_RETURNCMD | flags, at.x, at.y, owner, nullptr));
        if (chosen != 0 && extensions.Invoke(chosen, owner))
            chosen = 0;
    }
    if (chosen != 0)
        PostMessageW(owner, WM_COMMAND, chosen, 0);
}

POINT SoftKeyMenuPoint() {
    const RECT work = dialogs::WorkArea(true);
    return {work.right, work.bottom};
}

}  // namespace vsd::programs
