/*
 * Shows up to two menu items as soft keys, one on each half of a bar, and turns a tap or a
 * soft-key press into a command or a popup menu for the owner. The constructor copies the items
 * into keys_, which toolbar messages may then relabel or renumber and which Paint draws from. The
 * bar leaves its handle as a property on the owner and owns the menu it was given; WM_DESTROY
 * undoes both.
 */
#include "platform/dialogs/menu_bar.h"

#include <algorithm>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/surface.h"
#include "platform/menus/menu_store.h"
#include "platform/window/window_system.h"

namespace vsd::dialogs {

MenuBar::MenuBar(HWND hwnd, const CREATESTRUCTW& create)
    : hwnd_(hwnd), owner_(create.hwndParent), menu_(static_cast<HMENU>(create.lpCreateParams)) {
    if (const auto items = vsd::menus::ItemsOf(menu_)) {
        for (std::size_t i = 0; i < items->size() && i < 2; ++i)
            keys_.push_back({(*items)[i].id, (*items)[i].text, (*items)[i].submenu});
    }
    if (owner_)
        SetPropW(owner_, vsd::window::kSoftKeysProperty, hwnd_);
}

// Finds the key a toolbar message means, or -1. With TBIF_BYINDEX the number is a position and
// reaches either key; without it the number is a command id, and keys that open a submenu are
// passed over. With id 101 on the left and a submenu on the right, 1 gives 1 as an index but -1 as
// an id.
int MenuBar::KeyOf(WPARAM id_or_index, DWORD mask) const {
    if (mask & TBIF_BYINDEX)
        return id_or_index < keys_.size() ? static_cast<int>(id_or_index) : -1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!keys_[i].submenu && keys_[i].id == id_or_index)
            return static_cast<int>(i);
    }
    return -1;
}

void MenuBar::Press(int key) {
    if (key < 0 || static_cast<std::size_t>(key) >= keys_.size())
        return;
    const SoftKey& soft = keys_[static_cast<std::size_t>(key)];
    if (soft.submenu) {
        RECT bar{};
        GetWindowRect(hwnd_, &bar);
        // The popup stands on the bar's top edge, flush with the outer side of its key: the left
        // key's menu starts at bar.left, the right key's ends at bar.right.
        const int x = key == 0 ? bar.left : bar.right;
        TrackPopupMenuEx(soft.submenu, TPM_LEFTBUTTON | TPM_BOTTOMALIGN | (key == 0 ? 0 : TPM_RIGHTALIGN), x,
                         bar.top, owner_, nullptr);
        return;
    }
    // A high word and lParam of 0 make this look like a menu choice; posting lets the bar's
    // handler return before the owner acts.
    PostMessageW(owner_, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(soft.id), 0), 0);
}

LRESULT MenuBar::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            const RECT rect = vsd::controls::ControlRect(hwnd_);
            const int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam)));
            // The same split as in Paint. On a bar with one key, a tap on the right half gives 1,
            // which Press ignores.
            Press(x < rect.right / 2 ? 0 : 1);
            return 0;
        }
        case WM_KEYDOWN:
            if (wparam == VK_TSOFT1 || wparam == VK_TSOFT2)
                Press(wparam == VK_TSOFT1 ? 0 : 1);
            return 0;
        case TB_SETBUTTONINFOW: {
            const auto* info = reinterpret_cast<const TBBUTTONINFOW*>(lparam);
            const int key = info ? KeyOf(wparam, info->dwMask) : -1;
            if (key < 0)
                return FALSE;
            if ((info->dwMask & TBIF_TEXT) && info->pszText)
                keys_[static_cast<std::size_t>(key)].text = info->pszText;
            // Later lookups by id must use the new one, since KeyOf compares against keys_.
            if (info->dwMask & TBIF_COMMAND)
                keys_[static_cast<std::size_t>(key)].id = static_cast<UINT>(info->idCommand);
            vsd::controls::Repaint(hwnd_);
            return TRUE;
        }
        case TB_GETBUTTONINFOW: {
            auto* info = reinterpret_cast<TBBUTTONINFOW*>(lparam);
            const int key = info ? KeyOf(wparam, info->dwMask) : -1;
            if (key < 0)
                return -1;
            const SoftKey& soft = keys_[static_cast<std::size_t>(key)];
            if (info->dwMask & TBIF_COMMAND)
                info->idCommand = static_cast<int>(soft.id);
            if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
                // One place is kept for the terminator: a cchText of 5 turns "Cancel" into "Canc"
                // and a zero.
                const auto count =
                    std::min<std::size_t>(soft.text.size(), static_cast<std::size_t>(info->cchText - 1));
                std::copy_n(soft.text.begin(), count, info->pszText);
                info->pszText[count] = 0;
            }
            return key;
        }
        case SHCMBM_GETMENU:
            return reinterpret_cast<LRESULT>(menu_);
        case SHCMBM_GETSUBMENU: {
            for (const auto& key : keys_) {
                // The reverse of KeyOf's lookup by id: here just keys with a submenu match.
                if (key.submenu && key.id == static_cast<UINT>(lparam))
                    return reinterpret_cast<LRESULT>(key.submenu);
            }
            return 0;
        }
        case vsd::controls::kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        case WM_DESTROY:
            if (menu_)
                DestroyMenu(menu_);
            menu_ = nullptr;
            // Another bar may have put its own handle on the owner since; that property must stay.
            if (owner_ && GetPropW(owner_, vsd::window::kSoftKeysProperty) == hwnd_)
                RemovePropW(owner_, vsd::window::kSoftKeysProperty);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

namespace {

// A soft key's caption in its half of the bar: on one line where it fits, else broken into lines centred in
// the bar's height (the two lines the bar holds show a caption such as "Voice Speed Dial Settings" whole).
void DrawCaption(HDC dc, const WString& text, const RECT& half) {
    const int length = static_cast<int>(text.size());
    RECT label = half;
    InflateRect(&label, -vsd::gdi::Scale(2), 0);
    SIZE extent{};
    // Measures with the font selected in dc, so Paint has to select it first.
    GetTextExtentPoint32W(dc, text.c_str(), length, &extent);
    if (extent.cx <= label.right - label.left) {
        DrawTextW(dc, text.c_str(), length, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    RECT measure = label;
    DrawTextW(dc, text.c_str(), length, &measure, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
    // Lines taller than the bar are held to its height. For a bar of 40 and two lines of 13,
    // height is 26 and the block runs from 7 to 33.
    const int height = std::min(measure.bottom - measure.top, label.bottom - label.top);
    RECT lines{label.left, label.top + (label.bottom - label.top - height) / 2, label.right, 0};
    lines.bottom = lines.top + height;
    DrawTextW(dc, text.c_str(), length, &lines, DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
}

}  // namespace

void MenuBar::Paint(HDC dc) {
    const RECT rect = vsd::controls::ControlRect(hwnd_);
    vsd::controls::FillColor(dc, rect, COLOR_ACTIVECAPTION);
    const HGDIOBJ old = SelectObject(dc, vsd::controls::SystemFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    const int half = rect.right / 2;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        DrawCaption(dc, keys_[i].text, {i == 0 ? 0 : half, 0, i == 0 ? half : rect.right, rect.bottom});
    }
    if (!keys_.empty()) {
        const int gap = vsd::gdi::Scale(5);
        vsd::controls::FillColor(dc, {half, gap, half + std::max(1, vsd::gdi::Scale(1)), rect.bottom - gap},
                                 COLOR_CAPTIONTEXT);
    }
    SelectObject(dc, old);
}

}  // namespace vsd::dialogs
