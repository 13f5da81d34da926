/*
 * Runs one button window: messages enter through Handle, which changes the pressed, focused and
 * check states and asks for a repaint, and Paint later draws from those states. The kind of button
 * is read from the window style at each use, so one object serves push buttons, check boxes, radio
 * buttons, group boxes and owner-drawn buttons. Mouse, space key and BM_CLICK all end in Click,
 * which settles the check state before it sends BN_CLICKED to the parent.
 */
#include "platform/controls/button.h"

#include <algorithm>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"
#include "platform/gdi/surface.h"

namespace vsd::controls {

namespace {

// The point is relative to the control's top left corner, and the right and bottom edges count as
// outside: in a control 80 wide, x = 79 is in and x = 80 is out.
bool Inside(HWND hwnd, LPARAM point) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    // The halves are read as signed 16-bit numbers, because a point left of or above the control
    // is negative: 0xFFFF becomes -1 and fails the test.
    const auto x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(point)));
    const auto y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(point)));
    return x >= 0 && y >= 0 && x < rect.right - rect.left && y < rect.bottom - rect.top;
}

}  // namespace

Button::Button(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

// The type is a number in the low four style bits, to be compared for equality and not tested as
// flags. Nothing is cached, so a BM_SETSTYLE takes effect at once.
DWORD Button::Type() const {
    return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)) & BS_TYPEMASK;
}

// Dialog keyboard code tells the default push button, ordinary push buttons and radio buttons
// apart by this answer. A group box answers as static because it is not something to press.
UINT Button::DialogCode() const {
    using namespace vsd::controls;
    switch (Type()) {
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
    }
}

UINT Button::DrawState() const {
    UINT state = 0;
    if (pressed_)
        state |= ODS_SELECTED;
    if (focused_)
        state |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd_))
        state |= ODS_DISABLED;
    if (check_ == BST_CHECKED)
        state |= ODS_CHECKED;
    return state;
}

// Repaints only on a real change, so the repeated key-downs of a held space bar cost nothing.
void Button::Press(bool pressed) {
    if (pressed_ != pressed) {
        pressed_ = pressed;
        Repaint(hwnd_);
    }
}

// A release counts only after a press that is still pending; one cancelled by WM_KILLFOCUS ends
// here without a click.
void Button::Release(bool inside) {
    if (!pressed_)
        return;
    // The pressed state goes first, so a parent that asks for BM_GETSTATE while handling
    // BN_CLICKED no longer finds BST_PUSHED.
    Press(false);
    if (inside)
        Click();
}

// Serves both BM_SETCHECK and the automatic changes of Click. It sends the parent nothing, and the
// types without a check mark ignore it.
LRESULT Button::SetCheck(WPARAM check) {
    const DWORD type = Type();
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW)
        return 0;
    // Types with two states take an indeterminate request as checked: 2 sent to a BS_AUTOCHECKBOX
    // is stored as 1.
    if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
        check = BST_CHECKED;
    if (check_ != check) {
        check_ = check;
        Repaint(hwnd_);
    }
    return 0;
}

// Checks this automatic radio button and unchecks the others of its group.
void Button::CheckAutoRadio() {
    const auto siblings = SiblingsInOrder(hwnd_);
    // One item is made for each sibling at the same index, so the range the navigator answers can
    // be used on siblings directly.
    std::vector<vsd::controls::NavigationItem> items;
    int self = -1;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        items.push_back({0, static_cast<DWORD>(GetWindowLongW(siblings[i], GWL_STYLE)), 0});
        if (siblings[i] == hwnd_)
            self = static_cast<int>(i);
    }
    // The group is a half-open range of positions: first 2 and end 5 visit the siblings 2, 3 and
    // 4.
    const auto [first, end] = vsd::controls::DialogNavigator(items).Group(self);
    for (int i = first; i < end; ++i) {
        const HWND other = siblings[static_cast<std::size_t>(i)];
        if (other == hwnd_)
            continue;
        const DWORD style = static_cast<DWORD>(GetWindowLongW(other, GWL_STYLE));
        // Siblings whose type bits differ keep their state, among them the manual BS_RADIOBUTTON.
        if ((style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    // This button comes last, so during the change the group shows none checked rather than two.
    SetCheck(BST_CHECKED);
}

// The state changes before the parent hears of it, so BM_GETCHECK in a BN_CLICKED handler gives
// the new value. For the manual types the check is left to the parent.
void Button::Click() {
    switch (Type()) {
        case BS_AUTOCHECKBOX:
            SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
            break;
        case BS_AUTO3STATE:
            // Goes round unchecked 0, checked 1, indeterminate 2 and back: (2 + 1) % 3 = 0.
            SetCheck((check_ + 1) % 3);
            break;
        case BS_AUTORADIOBUTTON:
            CheckAutoRadio();
            break;
        default:
            break;
    }
    NotifyParentCommand(hwnd_, BN_CLICKED);
}

LRESULT Button::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE:
            return DialogCode();
        case BM_GETCHECK:
            return static_cast<LRESULT>(check_);
        case BM_SETCHECK:
            return SetCheck(wparam);
        case BM_GETSTATE:
            // The check value fills the low two bits and the flags lie above: checked, held down
            // and focused gives 1 | 4 | 8 = 13.
            return static_cast<LRESULT>(check_ | (pressed_ ? BST_PUSHED : 0) | (focused_ ? BST_FOCUS : 0));
        case BM_SETSTATE:
            Press(wparam != 0);
            return 0;
        case BM_SETSTYLE: {
            const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
            // Only the low word, which holds the BS_ bits, is replaced; WS_VISIBLE, WS_CHILD and
            // the other window styles above it must survive.
            SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>((style & ~0xFFFFu) | (wparam & 0xFFFF)));
            if (lparam)
                Repaint(hwnd_);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd_) && Type() != BS_GROUPBOX)
                Click();
            return 0;
        case BM_SETIMAGE: {
            // The button just keeps the handle it is given, and the former one goes back to the
            // sender.
            const HANDLE previous = image_;
            image_ = reinterpret_cast<HANDLE>(lparam);
            Repaint(hwnd_);
            return reinterpret_cast<LRESULT>(previous);
        }
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(image_);
        case WM_LBUTTONDOWN:
            if (Type() == BS_GROUPBOX)
                return 0;
            SetFocus(hwnd_);
            Press(true);
            return 0;
        case WM_LBUTTONUP:
            Release(Inside(hwnd_, lparam));
            return 0;
        case WM_KEYDOWN:
            if (wparam == VK_SPACE)
                Press(true);
            return 0;
        case WM_KEYUP:
            if (wparam == VK_SPACE)
                Release(true);
            return 0;
        case WM_SETFOCUS:
            focused_ = true;
            Repaint(hwnd_);
            if (GetWindowLongW(hwnd_, GWL_STYLE) & BS_NOTIFY)
                NotifyParentCommand(hwnd_, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            // Losing the focus cancels a pending press, so the key-up or button-up that follows
            // does not click.
            pressed_ = false;
            Repaint(hwnd_);
            if (GetWindowLongW(hwnd_, GWL_STYLE) & BS_NOTIFY)
                NotifyParentCommand(hwnd_, BN_KILLFOCUS);
            return 0;
        // Screen painting by PaintControl and printing by PrintWindowTree both arrive here, with
        // the DC in wParam.
        case kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefaultProcedure(hwnd_, message, wparam, lparam);
    }
}

void Button::Paint(HDC dc) {
    const RECT rect = ControlRect(hwnd_);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetWindowLongW(hwnd_, GWL_ID));
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = DrawState();
        item.hwndItem = hwnd_;
        item.hDC = dc;
        item.rcItem = rect;
        // The message is sent and not posted, because item lives on this stack and must last until
        // the parent has drawn.
        if (const HWND parent = GetParent(hwnd_))
            SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    const HBRUSH brush = ParentBrush(hwnd_, dc, WM_CTLCOLORBTN);
    FillRect(dc, &rect, push ? GetSysColorBrush(COLOR_BTNFACE) : brush);
    WCHAR text[256];
    const int length = GetWindowTextW(hwnd_, text, 256);
    const HGDIOBJ old_font = SelectObject(dc, ControlFont(hwnd_));
    SetBkMode(dc, TRANSPARENT);
    // Set after ParentBrush, so the button's own text colour replaces one the parent chose in its
    // answer.
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    const int one = std::max(1, vsd::gdi::Scale(1));
    if (push) {
        // The phone's flat frame, inverted while pressed; the default button's frame is twice as thick.
        RECT frame = rect;
        DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed_ ? DFCS_PUSHED : 0));
        if (type == BS_DEFPUSHBUTTON) {
            RECT inner = rect;
            InflateRect(&inner, -one, -one);
            FrameRect(dc, &inner, GetSysColorBrush(COLOR_WINDOWFRAME));
        }
        if (pressed_)
            SetTextColor(dc, GetSysColor(COLOR_BTNFACE));
        RECT label = rect;
        DrawTextW(dc, text, length, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (focused_) {
            RECT focus = rect;
            InflateRect(&focus, -3 * one, -3 * one);
            DrawFocusRect(dc, &focus);
        }
    } else if (type == BS_GROUPBOX) {
        SIZE extent{};
        GetTextExtentPoint32W(dc, text, length, &extent);
        // The frame starts at half the text height so that the label sits on its top line: a text
        // 14 high puts that line at y = 7.
        RECT frame{rect.left, rect.top + extent.cy / 2, rect.right, rect.bottom};
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
        // The strip is filled to break the frame behind the label, with 2 units of room on either
        // side of the text. With one = 1 and a text 40 wide it runs from 6 to 50, and the text
        // starts at 8.
        RECT label{rect.left + 6 * one, rect.top, rect.left + 6 * one + extent.cx + 4 * one,
                   rect.top + extent.cy};
        FillRect(dc, &label, brush);
        label.left += 2 * one;
        DrawTextW(dc, text, length, &label, DT_LEFT | DT_SINGLELINE);
    } else {
        const int box = vsd::gdi::Scale(13);
        RECT mark{rect.left, (rect.bottom - box) / 2, rect.left + box, (rect.bottom - box) / 2 + box};
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        UINT state = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
        // An indeterminate check is drawn with the same mark as a checked one.
        if (check_ != BST_UNCHECKED)
            state |= DFCS_CHECKED;
        if (pressed_)
            state |= DFCS_PUSHED;
        if (!IsWindowEnabled(hwnd_))
            state |= DFCS_INACTIVE;
        DrawFrameControl(dc, &mark, DFC_BUTTON, state);
        // The label beside the mark, centred vertically; BS_MULTILINE breaks it into lines at its width.
        const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        const RECT label{rect.left + box + 4 * one, rect.top, rect.right, rect.bottom};
        RECT measure = label;
        // DT_CALCRECT only measures, giving the height needed to centre the text: 14 high in a
        // control of 30, it starts at (30 - 14) / 2 = 8.
        DrawTextW(dc, text, length, &measure, DT_LEFT | lines | DT_CALCRECT);
        const int text_height = measure.bottom - measure.top;
        RECT drawn{label.left, label.top + (label.bottom - label.top - text_height) / 2, label.right, 0};
        drawn.bottom = drawn.top + text_height;
        DrawTextW(dc, text, length, &drawn, DT_LEFT | lines);
        if (focused_) {
            const RECT focus{drawn.left - one, drawn.top - one, std::min(measure.right, label.right) + one,
                             drawn.bottom + one};
            DrawFocusRect(dc, &focus);
        }
    }
    SelectObject(dc, old_font);
}

}  // namespace vsd::controls
