/*
 * Shows one contact in a window of its own and turns its keys and menu commands into actions.
 * Create passes the contact through the creation record and the window's object keeps a copy,
 * which Update replaces before it asks for a repaint. Painting reads just that copy, so a change
 * in the store shows up only after Update. Deleting is left to the parent list window, which
 * receives the command as a message.
 */
#include "platform/programs/contacts/summary_card.h"

#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/menus/menus.h"
#include "platform/programs/contacts/command_menu.h"
#include "platform/programs/program_window.h"
#include "platform/shell/context_menu.h"
#include "platform/window/paint.h"

namespace vsd::programs {
namespace {

constexpr int kMenuBarId = 101;  // contacts.rc: "Done" and "Menu"

int S(int v) {
    return gdi::Scale(v);
}

}  // namespace

HWND SummaryCard::Create(HWND list_window, const ContactEntry& contact) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(list_window, GWL_HINSTANCE));
    ContactEntry card = contact;  // for WM_CREATE, which copies it
    const ProgramWindow made = CreateProgramWindow(instance, ScreenProcedure<SummaryCard>, kSummaryClass,
                                                   contact.name.c_str(), list_window, &card, kMenuBarId);
    const HWND hwnd = made.hwnd;
    if (hwnd == nullptr)
        return nullptr;
    // The object comes into being while the window is created, but the menu bar is known only once
    // that call has returned. Until this assignment menu_bar_ is null, which the key handler
    // checks for.
    if (auto* self = ScreenOf<SummaryCard>(hwnd))
        self->menu_bar_ = made.menu_bar;
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(hwnd);  // its soft keys, not the list's
    UpdateWindow(hwnd);
    return hwnd;
}

// Does nothing when the window has no card object. The window title is set along with the copy,
// because it carries the contact's name too.
void SummaryCard::Update(HWND card, const ContactEntry& contact) {
    auto* self = ScreenOf<SummaryCard>(card);
    if (self == nullptr)
        return;
    self->contact_ = contact;
    SetWindowTextW(card, contact.name.c_str());
    InvalidateRect(card, nullptr, TRUE);
}

LRESULT SummaryCard::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wparam));
            return 0;
        case WM_KEYDOWN:
            // The card holds the focus, so the soft keys arrive here and are passed on to the menu
            // bar, which owns their commands. The back key closes the card.
            if ((wparam == VK_TSOFT1 || wparam == VK_TSOFT2) && menu_bar_ != nullptr)
                SendMessageW(menu_bar_, WM_KEYDOWN, wparam, lparam);
            else if (wparam == VK_BACK)
                DestroyWindow(hwnd_);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

void SummaryCard::OnPaint() {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd_, &paint);
    RECT client{};
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    const UniqueGdiObject<HFONT> title = gdi::CreateScaledFont(14, FW_BOLD),
                                 label = gdi::CreateScaledFont(10, FW_NORMAL),
                                 number = gdi::CreateScaledFont(12, FW_NORMAL);
    const HGDIOBJ old_font = SelectObject(dc, title.get());
    RECT band{S(8), S(6), client.right - S(8), S(34)};
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, contact_.name.c_str(), -1, &band,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    RECT line{S(8), band.bottom, client.right - S(8), band.bottom + S(1)};
    FillRect(dc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
    // In unscaled units the title ends at 34 and the rule at 35, so the first entry starts at 41.
    int y = line.bottom + S(6);
    if (contact_.numbers.empty()) {
        SelectObject(dc, label.get());
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        RECT text{S(8), y, client.right - S(8), y + S(18)};
        DrawTextW(dc, u"No phone numbers", -1, &text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
    for (const ContactNumber& entry : contact_.numbers) {
        RECT number_rect{S(8), y, client.right - S(8), y + S(18)};
        SelectObject(dc, number.get());
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, entry.text.c_str(), -1, &number_rect,
                  DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        // An entry takes 36 units: with y at 41 the number fills 41 to 59, its label 58 to 72, and
        // the next entry starts at 77.
        RECT label_rect{S(8), y + S(17), client.right - S(8), y + S(31)};
        SelectObject(dc, label.get());
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, entry.label, -1, &label_rect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        y += S(36);
    }
    // The old font goes back in before the three fonts are deleted at the end of the scope, as a
    // font must not be deleted while selected.
    SelectObject(dc, old_font);
    EndPaint(hwnd_, &paint);
}

void SummaryCard::OnCommand(UINT command) {
    switch (command) {
        case IDOK:
            DestroyWindow(hwnd_);
            return;
        case kCommandMenu:
            ShowCommandMenu(hwnd_, kContactsSummaryMenu,
                            {{kCommandEdit, u"Edit", false}, {kCommandDelete, u"Delete Contact", true}},
                            {contact_.oid}, SoftKeyMenuPoint(), TPM_BOTTOMALIGN | TPM_RIGHTALIGN);
            return;
        // Posted rather than sent, so this handler has returned before the list window acts on the
        // command.
        case kCommandDelete:
            // The list deletes its selected contact, which is the card's.
            PostMessageW(GetParent(hwnd_), WM_COMMAND, kCommandDelete, 0);
            return;
        default:
            return;
    }
}

}  // namespace vsd::programs
