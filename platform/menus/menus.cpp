// Menu handles: one table of the process's menus under one lock.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/handles.h"
#include "platform/menus/menu_store.h"
#include "platform/menus/menu_template.h"
#include "platform/resources/resources.h"

namespace vsd::menus {

namespace {

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

class MenuTable {
  public:
    // The table is built on the first call and lives until the process ends. It does not lock
    // itself: a caller takes `lock` before using any other method.
    static MenuTable& Get() {
        static MenuTable table;
        return table;
    }
    // A plain mutex, so a thread that holds it must not call a public menu function such as
    // AppendMenuW, which locks it again. AddItems therefore runs without it.
    std::mutex lock;

    // Handles are counted numbers, not addresses: the first is 0x3000, the next 0x3001. A
    // destroyed menu's number is not handed out again, so a stale handle is simply not found.
    HMENU Add(bool popup) {
        const auto value = next_++;
        menus_[value] = Menu{popup, {}};
        return reinterpret_cast<HMENU>(value);
    }
    // The pointer stays valid while other menus are added, because the map does not move its
    // elements, but not after this menu is destroyed. Use it only while `lock` is held.
    Menu* Find(HMENU menu) {
        const auto it = menus_.find(reinterpret_cast<std::uintptr_t>(menu));
        return it == menus_.end() ? nullptr : &it->second;
    }
    void Destroy(HMENU menu) {
        const auto it = menus_.find(reinterpret_cast<std::uintptr_t>(menu));
        if (it == menus_.end())
            return;
        // The items are taken out and the entry erased before the recursion, which erases further
        // entries from the same map. A menu reached a second time is then no longer found, so the
        // recursion ends. An unknown handle is ignored.
        const auto items = std::move(it->second.items);
        menus_.erase(it);
        for (const auto& item : items) {
            if (item.submenu)
                Destroy(item.submenu);
        }
    }

  private:
    std::unordered_map<std::uintptr_t, Menu> menus_;
    std::uintptr_t next_ = 0x3000;  // apart from the window handles
};

// The menu that holds the item and its position there: by position in `menu` itself, by command through
// the submenus.
struct Found {
    Menu* menu = nullptr;
    std::size_t position = 0;
};

// The command search goes depth first in item order, and the first match wins. A popup item is
// never matched by command, since Insert gives it a submenu instead of an id; it can only be
// addressed by position. The result points into the table and is valid only under the lock and
// until the item list changes.
Found Locate(MenuTable& table, HMENU handle, UINT item, UINT flags, int depth = 0) {
    Menu* menu = table.Find(handle);
    // The handle's own menu is depth 0, so with a limit of 8 nine levels are searched. The limit
    // also bounds the recursion, whatever way the submenus refer to each other.
    if (!menu || depth > kMaxMenuDepth)
        return {};
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? Found{menu, item} : Found{};
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        const auto& it = menu->items[i];
        if (!(it.flags & MF_POPUP) && it.id == item)
            return {menu, i};
        if (it.submenu) {
            const Found inner = Locate(table, it.submenu, item, flags, depth + 1);
            if (inner.menu)
                return inner;
        }
    }
    return {};
}

// Fails with the error a missing menu or item deserves.
void SetLocateError(MenuTable& table, HMENU handle) {
    // Looks the handle up again to tell the two failures apart, so the caller must still hold the
    // lock.
    SetLastError(table.Find(handle) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
}

// Drops the bits that only steer a call. For example, MF_BYPOSITION | MF_GRAYED, 0x0401, is stored
// as 0x0001.
constexpr UINT kKeptFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR;

// Without `where` the item is appended. Otherwise `where` holds a position or command id and the
// flag that says which of the two it is.
BOOL Insert(HMENU handle, std::optional<std::pair<UINT, UINT>> where, UINT flags, UINT_PTR id, LPCWSTR text) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    Menu* menu = table.Find(handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item;
    item.flags = flags & kKeptFlags;
    if (flags & MF_POPUP) {
        const auto submenu = reinterpret_cast<HMENU>(id);
        // The submenu must already exist and must not be the menu itself, which would make it its
        // own child. The check comes before any change, so a failure leaves the menu as it was.
        if (!table.Find(submenu) || submenu == handle) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        item.submenu = submenu;
    } else {
        item.id = static_cast<UINT>(id);
    }
    // A separator keeps no text even when one is passed, and a null text leaves the item's text
    // empty.
    if (!(flags & MF_SEPARATOR) && text)
        item.text = text;
    std::size_t position = menu->items.size();
    if (where) {
        const auto [at, by] = *where;
        if (by & MF_BYPOSITION) {
            position = std::min<std::size_t>(at, menu->items.size());  // past the end appends
        } else {
            // The new item goes in front of the one found, in whichever submenu holds that one,
            // not always in `handle`'s own list. When the command is not found, the item is
            // appended to `handle`'s menu below.
            const Found found = Locate(table, handle, at, MF_BYCOMMAND);
            if (found.menu) {
                found.menu->items.insert(
                    found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.position), std::move(item));
                return TRUE;
            }
        }
    }
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
    return TRUE;
}

BOOL Remove(HMENU handle, UINT position, UINT flags, bool destroy) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    const Found found = Locate(table, handle, position, flags);
    if (!found.menu) {
        SetLocateError(table, handle);
        return FALSE;
    }
    // Copied before the erase, which would leave a reference dangling; the submenu handle is still
    // needed afterwards. Without `destroy` the submenu stays in the table under its handle.
    const MenuItem item = found.menu->items[found.position];
    found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.position));
    if (destroy && item.submenu)
        table.Destroy(item.submenu);
    return TRUE;
}

// Sets the bits of `mask` to those of `flags`; answers the previous bits or -1.
DWORD ChangeState(HMENU handle, UINT item, UINT flags, UINT mask) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    const Found found = Locate(table, handle, item, flags);
    if (!found.menu) {
        SetLocateError(table, handle);
        return 0xFFFFFFFF;
    }
    auto& it = found.menu->items[found.position];
    const DWORD previous = it.flags & mask;
    // Only bits inside the mask change, so MF_BYPOSITION in `flags` steers the search above but is
    // not stored. Checking a grayed item by position has flags 0x0408 and mask 0x0008: the item
    // goes from 0x0001 to 0x0009 and the answer is 0.
    it.flags = (it.flags & ~mask) | (flags & mask);
    return previous;
}

// Each submenu is filled before it is appended to its parent. The template's flags are passed on
// unchanged because they have the same values as the MF_ flags.
void AddItems(HMENU menu, const std::vector<MenuTemplateItem>& items) {
    for (const auto& item : items) {
        if (item.flags & kFlagPopup) {
            const HMENU submenu = CreatePopupMenu();
            AddItems(submenu, item.children);
            AppendMenuW(menu, item.flags, reinterpret_cast<UINT_PTR>(submenu), item.text.c_str());
        } else {
            AppendMenuW(menu, item.flags, item.id, item.text.c_str());
        }
    }
}

}  // namespace

// Answers a copy, so callers can read it after the lock is released; later changes to the menu do
// not show in it. An empty list means a menu without items, no value means no such menu.
std::optional<std::vector<MenuItem>> ItemsOf(HMENU handle) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    const Menu* menu = table.Find(handle);
    if (!menu)
        return std::nullopt;
    return menu->items;
}

HMENU MenuFromTemplate(std::span<const std::uint8_t> bytes) {
    // Parsing finishes before a handle is created, so a damaged template leaves nothing in the
    // table.
    const auto parsed = ParseMenuTemplate(bytes);
    if (!parsed.items) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const HMENU menu = CreateMenu();
    AddItems(menu, *parsed.items);
    return menu;
}

}  // namespace vsd::menus

using vsd::menus::MenuTable;

HMENU CreateMenu() {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    return table.Add(false);
}

HMENU CreatePopupMenu() {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    return table.Add(true);
}

BOOL DestroyMenu(HMENU menu) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    // Checked here because the table's Destroy passes over an unknown handle silently; a second
    // DestroyMenu on the same handle thus fails with the error.
    if (!table.Find(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    table.Destroy(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    return table.Find(menu) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    return vsd::menus::Insert(menu, std::nullopt, flags, id, text);
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    // The position flag moves into `where` and is taken out of the item's own flags.
    return vsd::menus::Insert(menu, std::pair{position, flags & MF_BYPOSITION}, flags & ~MF_BYPOSITION, id,
                              text);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return vsd::menus::Remove(menu, position, flags, false);
}
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return vsd::menus::Remove(menu, position, flags, true);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    return static_cast<BOOL>(vsd::menus::ChangeState(menu, item, flags, MF_GRAYED | MF_DISABLED));
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    return vsd::menus::ChangeState(menu, item, flags, MF_CHECKED);
}

int GetMenuItemCount(HMENU menu) {
    const auto items = vsd::menus::ItemsOf(menu);
    if (!items) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(items->size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    const auto items = vsd::menus::ItemsOf(menu);
    // The sign is tested before the cast, since a negative position would turn into a huge index.
    if (!items || position < 0 || static_cast<std::size_t>(position) >= items->size() ||
        ((*items)[static_cast<std::size_t>(position)].flags & MF_POPUP)) {
        return 0xFFFFFFFF;
    }
    return (*items)[static_cast<std::size_t>(position)].id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    const auto items = vsd::menus::ItemsOf(menu);
    if (!items || position < 0 || static_cast<std::size_t>(position) >= items->size())
        return nullptr;
    return (*items)[static_cast<std::size_t>(position)].submenu;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    auto& table = MenuTable::Get();
    std::lock_guard guard(table.lock);
    const auto found = vsd::menus::Locate(table, menu, item, flags);
    if (!found.menu) {
        vsd::menus::SetLocateError(table, menu);
        return 0xFFFFFFFF;
    }
    return found.menu->items[found.position].flags;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int capacity, UINT flags) {
    // The text is copied under the lock, and the caller's buffer is written only after the lock is
    // released.
    vsd::WString text;
    {
        auto& table = MenuTable::Get();
        std::lock_guard guard(table.lock);
        const auto found = vsd::menus::Locate(table, menu, item, flags);
        if (!found.menu) {
            vsd::menus::SetLocateError(table, menu);
            return 0;
        }
        text = found.menu->items[found.position].text;
    }
    if (!buffer)
        return static_cast<int>(text.size());
    if (capacity <= 0)
        return 0;
    // One place is kept for the terminator: \"Open\" with a capacity of 3 gives \"Op\" and answers
    // 2.
    const auto count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    const HRSRC resource = FindResourceW(instance, name, RT_MENU);
    // Each step runs only if the one before it succeeded, so the last error stays the one the
    // resource functions left.
    const HGLOBAL data = resource ? LoadResource(instance, resource) : nullptr;
    const auto* bytes = data ? static_cast<const std::uint8_t*>(LockResource(data)) : nullptr;
    if (!bytes)
        return nullptr;
    return vsd::menus::MenuFromTemplate({bytes, SizeofResource(instance, resource)});
}
