/*
 * Runs the main window of the contacts program: a list over ContactList, a card for the selected
 * contact and two menus. The list control holds no rows; it knows their count and asks for each
 * text through WM_NOTIFY, so the count must be set again after each reload. Taps, keys and menu
 * commands all act on the list's current selection. Changes come back as messages from the store,
 * and the handler for them reloads the entries and brings the list and the card into line.
 */
#include "platform/programs/contacts/contacts_window.h"

#include <cstdint>

#include "platform/contacts/contact_database.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/menus/menus.h"
#include "platform/programs/contacts/command_menu.h"
#include "platform/programs/contacts/summary_card.h"
#include "platform/programs/program_window.h"
#include "platform/shell/context_menu.h"
#include "platform/window/paint.h"

namespace vsd::programs {
namespace {

constexpr int kMenuBarId = 100;           // contacts.rc: "Exit" and "Menu"
constexpr UINT kOpenTapped = WM_APP + 1;  // a tap on a contact ended: its card opens
// Both halves of the WM_CONTEXTMENU position have this value when the menu was asked for from the
// keyboard.
constexpr int kNoPoint = 0xFFFF;

}  // namespace

HWND ContactsWindow::Create(HINSTANCE instance) {
    const ProgramWindow made = CreateProgramWindow(instance, ScreenProcedure<ContactsWindow>, kContactsClass,
                                                   kContactsTitle, nullptr, nullptr, kMenuBarId);
    const HWND hwnd = made.hwnd;
    if (hwnd == nullptr)
        return nullptr;
    // The menu bar's handle is known only once the window has been made, so menu_bar_ is not yet
    // set while WM_CREATE is handled.
    if (auto* self = ScreenOf<ContactsWindow>(hwnd))
        self->menu_bar_ = made.menu_bar;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return hwnd;
}

LRESULT ContactsWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            // Answering -1 makes the creation fail, so Create returns null when the store or the
            // list is not available.
            return OnCreate() ? 0 : -1;
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lparam), lparam);
        case WM_CONTEXTMENU:
            OnContextMenu(lparam);
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wparam));
            return 0;
        case WM_KEYDOWN:
            // The focus is in this program's window, so the soft keys are passed on to the menu
            // bar, which owns the buttons.
            if (wparam == VK_TSOFT1 || wparam == VK_TSOFT2) {
                if (menu_bar_ != nullptr)
                    SendMessageW(menu_bar_, WM_KEYDOWN, wparam, lparam);
            }
            return 0;
        case kOpenTapped:
            OpenSummary();
            return 0;
        // The store sends these because ContactList::Open logged on with this window.
        case kItemCreated:
        case kItemDeleted:
        case kItemChanged:
        case kItemCreatedByDesktop:
        case kItemDeletedByDesktop:
        case kItemChangedByDesktop:
            OnContactsChanged();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

bool ContactsWindow::OnCreate() {
    // The contacts come first: without them there is no window, and their number is needed for the
    // list below.
    if (!contacts_.Open(hwnd_))
        return false;
    RECT client{};
    GetClientRect(hwnd_, &client);
    // LVS_OWNERDATA makes the list ask for its texts, and LVS_SINGLESEL keeps the selection to one
    // contact at most.
    list_ = CreateWindowExW(0, WC_LISTVIEWW, u"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                LVS_SHOWSELALWAYS | LVS_OWNERDATA | LVS_NOCOLUMNHEADER,
                            0, 0, client.right, client.bottom, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kContactsListId)), nullptr,
                            nullptr);
    if (list_ == nullptr)
        return false;
    // Keeps the list's own procedure, to which ListProcedure passes every message on.
    list_procedure_ = SetWindowLongPtrW(list_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProcedure));
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = client.right;
    SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageW(list_, LVM_SETITEMCOUNT, contacts_.entries().size(), 0);
    SetFocus(list_);
    return true;
}

void ContactsWindow::OnSize() {
    // WM_SIZE can arrive before the list has been created.
    if (list_ == nullptr)
        return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    MoveWindow(list_, 0, 0, client.right, client.bottom, TRUE);
    RECT inside{};
    // Measured after the move, since a scroll bar may take part of the list's width; the single
    // column fills what is left.
    GetClientRect(list_, &inside);
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, inside.right);
}

LRESULT ContactsWindow::OnNotify(const NMHDR& header, LPARAM lparam) {
    if (header.hwndFrom != list_)
        return 0;
    switch (header.code) {
        case LVN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
            // A negative index turns into a huge one here, so the single comparison below refuses
            // both ends.
            const auto row = static_cast<std::size_t>(info->item.iItem);
            // The list gets a pointer to the entry's own name, not a copy. It is valid until the
            // next Reload, which is why that is followed by a new count and a repaint.
            if ((info->item.mask & LVIF_TEXT) && row < contacts_.entries().size())
                info->item.pszText = const_cast<LPWSTR>(contacts_.entries()[row].name.c_str());
            return 0;
        }
        case LVN_ITEMACTIVATE:
            OpenSummary();
            return 0;
        default:
            return 0;
    }
}

int ContactsWindow::Selected() const {
    // Starting at -1 searches from the first row. The row is checked against the entries as well,
    // so callers can index with it directly.
    const auto row =
        static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    return row >= 0 && static_cast<std::size_t>(row) < contacts_.entries().size() ? row : -1;
}

std::vector<CEOID> ContactsWindow::Selection() const {
    const int row = Selected();
    if (row < 0)
        return {};
    return {contacts_.entries()[static_cast<std::size_t>(row)].oid};
}

// The list, subclassed: a tap opens the contact's card when the stylus comes up, unless the tap became a
// tap-and-hold (whose menu came first).
LRESULT ContactsWindow::ListProcedure(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = ScreenOf<ContactsWindow>(GetParent(list));
    // Covers messages that arrive before the old procedure has been stored.
    if (self == nullptr || self->list_procedure_ == 0)
        return DefWindowProcW(list, message, wparam, lparam);
    const auto previous = reinterpret_cast<WNDPROC>(self->list_procedure_);
    // Set before the list handles the press, because a tap-and-hold found during that call marks
    // the tap as held, and setting it afterwards would overwrite that mark.
    if (message == WM_LBUTTONDOWN)
        self->tap_ = TapState::kDown;
    const LRESULT result = CallWindowProcW(previous, list, message, wparam, lparam);
    // Each lift of the stylus clears the state, and only a tap still marked as down opens the
    // card. The list has handled the lift by now, so the selection is current. The message is
    // posted so that the card opens after this procedure has returned.
    if (message == WM_LBUTTONUP && std::exchange(self->tap_, TapState::kNone) == TapState::kDown &&
        self->Selected() >= 0)
        PostMessageW(self->hwnd_, kOpenTapped, 0, 0);
    return result;
}

void ContactsWindow::OnContextMenu(LPARAM lparam) {
    tap_ = TapState::kHeld;  // the tap became a tap-and-hold: no card
    // The casts to SHORT keep the sign, as screen coordinates can be negative.
    POINT at{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
    const bool from_keyboard = LOWORD(lparam) == kNoPoint && HIWORD(lparam) == kNoPoint;
    const int row = Selected();
    if (row < 0)
        return;
    if (from_keyboard) {
        RECT item{};
        // LVM_GETITEMRECT reads from the left field which rectangle is wanted and then overwrites
        // it with the answer.
        item.left = LVIR_BOUNDS;
        SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        // The middle of the row's lower edge: a row from 0 to 240 with its bottom at 40 gives
        // (120, 40), which is then turned into screen coordinates.
        at = {(item.left + item.right) / 2, item.bottom};
        ClientToScreen(list_, &at);
    }
    ShowCommandMenu(hwnd_, kContactsListMenu,
                    {{kCommandOpen, u"Open", true},
                     {kCommandEdit, u"Edit", false},
                     {kCommandDelete, u"Delete Contact", true}},
                    Selection(), at, 0);
}

void ContactsWindow::OnCommand(UINT command) {
    switch (command) {
        case kCommandMenu: {
            // With no contact selected, the menu still opens, with its commands for a contact
            // grayed.
            const bool any = Selected() >= 0;
            ShowCommandMenu(hwnd_, kContactsToolsMenu,
                            {{kCommandOpen, u"Open", any},
                             {kCommandEdit, u"Edit", false},
                             {kCommandDelete, u"Delete Contact", any}},
                            Selection(), SoftKeyMenuPoint(), TPM_BOTTOMALIGN | TPM_RIGHTALIGN);
            return;
        }
        case kCommandOpen:
            OpenSummary();
            return;
        case kCommandDelete: {
            // The oid is taken before the question is shown, so a reload while the box is open
            // can't change which contact is meant. The second button, No, is the default.
            const std::vector<CEOID> selection = Selection();
            if (!selection.empty() &&
                MessageBoxW(hwnd_, u"Delete this contact?", u"Contacts", MB_YESNO | MB_DEFBUTTON2) == IDYES)
                contacts_.Delete(selection.front());  // the list follows with the store's notification
            return;
        }
        case kCommandExit:
            DestroyWindow(hwnd_);
            return;
        default:
            return;
    }
}

void ContactsWindow::OpenSummary() {
    const int row = Selected();
    if (row < 0)
        return;
    const ContactEntry& contact = contacts_.entries()[static_cast<std::size_t>(row)];
    // The card may have been closed since it was made, which leaves an old handle here, so the
    // handle is tested before it is used again.
    if (summary_ != nullptr && IsWindow(summary_)) {
        SummaryCard::Update(summary_, contact);
        ShowWindow(summary_, SW_SHOW);
        return;
    }
    summary_ = SummaryCard::Create(hwnd_, contact);
}

void ContactsWindow::OnContactsChanged() {
    // Remembers the contact by oid, since its row can change: if a new name sorts before row 5,
    // the same contact is found at row 6.
    const std::vector<CEOID> selection = Selection();
    contacts_.Reload();
    SendMessageW(list_, LVM_SETITEMCOUNT, contacts_.entries().size(), 0);
    const int row = selection.empty() ? -1 : contacts_.IndexOf(selection.front());
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // When the contact is gone, the state is zero and the item is -1, which means every row, so
    // the whole selection is cleared.
    state.state = row >= 0 ? state.stateMask : 0;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row >= 0 ? row : -1),
                 reinterpret_cast<LPARAM>(&state));
    // A renamed contact leaves the count unchanged, so the rows are repainted to make the list ask
    // for the texts again.
    InvalidateRect(list_, nullptr, TRUE);
    if (summary_ != nullptr && IsWindow(summary_)) {
        if (row >= 0)
            SummaryCard::Update(summary_, contacts_.entries()[static_cast<std::size_t>(row)]);
        else
            DestroyWindow(summary_);  // its contact went
    }
}

void ContactsWindow::OnDestroy() {
    // Ends the notices and the log-on while the window handle they were set up with still exists.
    contacts_.Close();
    PostQuitMessage(0);
}

}  // namespace vsd::programs
