/*
 * Joins the text model to its window. Handle turns messages into calls on model_, whose bool
 * results say whether the text changed: if so, TextChanged copies it to the window and notifies
 * the parent, while a mere caret move only repaints. Paint and Tap both measure with CharacterEnds
 * and share scroll_: Paint moves it to keep the caret in view, and Tap adds it to turn a point
 * back into a text position, so a tap is read against the last painted offset.
 */
#include "platform/controls/edit_control.h"

#include <algorithm>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"
#include "platform/gdi/surface.h"

namespace vsd::controls {

namespace {

// The styles are read once, at construction, so a later change has to reach the model separately,
// as EM_SETREADONLY does. ES_PASSWORD is not among them because it affects only the drawing, in
// Shown.
EditOptions OptionsOf(DWORD style) {
    EditOptions options;
    options.number = (style & ES_NUMBER) != 0;
    options.read_only = (style & ES_READONLY) != 0;
    options.uppercase = (style & ES_UPPERCASE) != 0;
    options.lowercase = (style & ES_LOWERCASE) != 0;
    return options;
}

}  // namespace

EditControl::EditControl(HWND hwnd, const CREATESTRUCTW& create)
    : hwnd_(hwnd), model_(OptionsOf(static_cast<DWORD>(create.style))) {
    // The first text goes straight into the model, not through TextChanged, so the parent gets no
    // EN_CHANGE for it.
    if (create.lpszName)
        model_.SetText(create.lpszName);
}

void EditControl::TextChanged() {
    // The default procedure is called directly because a WM_SETTEXT sent to the window would come
    // back to Handle and from there to this method again, without end. The text is stored before
    // the notifications so that a parent reading it in EN_CHANGE gets the new one.
    DefWindowProcW(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(model_.text().c_str()));
    Repaint(hwnd_);
    NotifyParentCommand(hwnd_, EN_UPDATE);
    NotifyParentCommand(hwnd_, EN_CHANGE);
}

// Returns true only when the text changed, which here only Delete can do. The caret keys return
// false and leave WM_KEYDOWN to repaint.
bool EditControl::KeyDown(WPARAM key) {
    switch (key) {
        case VK_SHIFT:
            shift_ = true;
            return false;
        case VK_LEFT:
            return model_.Key(EditKey::kLeft, shift_);
        case VK_RIGHT:
            return model_.Key(EditKey::kRight, shift_);
        case VK_HOME:
            return model_.Key(EditKey::kHome, shift_);
        case VK_END:
            return model_.Key(EditKey::kEnd, shift_);
        case VK_DELETE:
            return model_.Key(EditKey::kDelete, false);
        default:
            return false;
    }
}

LRESULT EditControl::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE:
            // Claiming the arrows makes DialogNavigator::Decide leave them to this control, where
            // they move the caret. Tab is not claimed, so it still moves the focus.
            return vsd::controls::DLGC_WANTCHARS | vsd::controls::DLGC_HASSETSEL |
                   vsd::controls::DLGC_WANTARROWS;
        case WM_SETTEXT: {
            model_.SetText(lparam ? reinterpret_cast<LPCWSTR>(lparam) : u"");
            TextChanged();
            return TRUE;
        }
        case WM_CHAR: {
            const std::size_t before = model_.text().size();
            const bool changed = model_.Type(static_cast<WCHAR>(wparam));
            if (changed)
                TextChanged();
            else if (wparam >= 0x20 && model_.text().size() == before &&
                     model_.text().size() >= static_cast<std::size_t>(model_.limit()))
                NotifyParentCommand(hwnd_, EN_MAXTEXT);
            Repaint(hwnd_);
            return 0;
        }
        case WM_KEYDOWN:
            if (KeyDown(wparam))
                TextChanged();
            Repaint(hwnd_);
            return 0;
        case WM_KEYUP:
            if (wparam == VK_SHIFT)
                shift_ = false;
            return 0;
        case EM_GETSEL: {
            // Either pointer may be null. The return value has 16 bits for each position, so those
            // above 65535 come back whole only through the pointers.
            if (auto* start = reinterpret_cast<DWORD*>(wparam))
                *start = static_cast<DWORD>(model_.SelectionStart());
            if (auto* end = reinterpret_cast<DWORD*>(lparam))
                *end = static_cast<DWORD>(model_.SelectionEnd());
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(model_.SelectionStart()),
                                                 static_cast<WORD>(model_.SelectionEnd())));
        }
        case EM_SETSEL:
            model_.SetSelection(static_cast<int>(wparam), static_cast<int>(lparam));
            Repaint(hwnd_);
            return 0;
        case EM_REPLACESEL:
            if (model_.Replace(lparam ? reinterpret_cast<LPCWSTR>(lparam) : u""))
                TextChanged();
            return 0;
        case EM_LIMITTEXT:
            model_.SetLimit(static_cast<int>(wparam));
            return 0;
        case EM_GETLIMITTEXT:
            return model_.limit();
        case EM_SETREADONLY: {
            // Both places need the change: the model refuses the edits, and the style bit is what
            // anyone reading the window's style sees.
            model_.SetReadOnly(wparam != 0);
            const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
            SetWindowLongW(hwnd_, GWL_STYLE,
                           static_cast<LONG>(wparam ? style | ES_READONLY : style & ~ES_READONLY));
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            SetFocus(hwnd_);
            // The cast to SHORT keeps the sign of the coordinate: 0xFFFE becomes -2, not 65534.
            Tap(static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam))));
            return 0;
        case WM_SETFOCUS:
            Repaint(hwnd_);
            NotifyParentCommand(hwnd_, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Repaint(hwnd_);
            NotifyParentCommand(hwnd_, EN_KILLFOCUS);
            return 0;
        case kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

WString EditControl::Shown() const {
    // The stars keep the text's length, so the model's positions index the shown string as well.
    WString shown = model_.text();
    if (GetWindowLongW(hwnd_, GWL_STYLE) & ES_PASSWORD)
        shown.assign(shown.size(), u'*');
    return shown;
}

// Entry i is the x where character i ends, measured from the start of the text. With a null fit
// pointer the width limit of 0 is ignored, so every character is measured. Empty text skips the
// call and leaves the extent at zero.
std::vector<int> EditControl::CharacterEnds(HDC dc, const WString& shown, SIZE* extent) {
    std::vector<int> ends(shown.size());
    SIZE size{};
    if (!shown.empty())
        GetTextExtentExPointW(dc, shown.c_str(), static_cast<int>(shown.size()), 0, nullptr, ends.data(),
                              &size);
    if (extent)
        *extent = size;
    return ends;
}

// A tap puts the caret at the character boundary nearest to it, the selection gone.
void EditControl::Tap(int x) {
    const HDC dc = CreateCompatibleDC(nullptr);
    // The font has to be the one Paint uses, or the measured ends would not match the characters
    // on the screen.
    const HGDIOBJ old = SelectObject(dc, ControlFont(hwnd_));
    const std::vector<int> ends = CharacterEnds(dc, Shown(), nullptr);
    SelectObject(dc, old);
    DeleteDC(dc);
    const int border = (GetWindowLongW(hwnd_, GWL_STYLE) & WS_BORDER) ? std::max(1, vsd::gdi::Scale(1)) : 0;
    // Window x becomes text x: with a border of 1, a scaled margin of 2 and 30 pixels scrolled
    // away, a tap at 13 is 13 - 1 - 2 + 30 = 40.
    const int position = EditModel::PositionAt(ends, x - border - vsd::gdi::Scale(2) + scroll_);
    model_.SetSelection(position, position);
    Repaint(hwnd_);
}

void EditControl::Paint(HDC dc) {
    RECT rect = ControlRect(hwnd_);
    const HBRUSH brush = ParentBrush(hwnd_, dc, WM_CTLCOLOREDIT);
    FillRect(dc, &rect, brush);
    rect = DrawBorder(hwnd_, dc, rect);
    const WString shown = Shown();
    const HGDIOBJ old = SelectObject(dc, ControlFont(hwnd_));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int margin = vsd::gdi::Scale(2);
    RECT text_rect{rect.left + margin, rect.top, rect.right - margin, rect.bottom};
    const int width = text_rect.right - text_rect.left;
    // Character ends, for the caret, the selection and scrolling.
    SIZE extent{};
    const std::vector<int> ends = CharacterEnds(dc, shown, &extent);
    // A position lies where the character before it ends: with ends 6, 14 and 20, position 2 is at
    // 14 and position 0 at 0.
    auto x_of = [&](int position) {
        return position <= 0 ? 0 : ends[static_cast<std::size_t>(position - 1)];
    };
    // This comes before any drawing because every x below subtracts scroll_.
    scroll_ = EditModel::ScrollToShow(scroll_, x_of(model_.caret()), width, static_cast<int>(extent.cx));
    const int y = text_rect.top + (text_rect.bottom - text_rect.top - metrics.tmHeight) / 2;
    SetBkMode(dc, TRANSPARENT);
    // The matching RestoreDC drops the clip and the text colours set from here on. The font was
    // selected earlier, so it is put back separately.
    const int saved = SaveDC(dc);
    // Scrolled text would otherwise run over the margins and the border.
    IntersectClipRect(dc, text_rect.left, text_rect.top, text_rect.right, text_rect.bottom);
    if (!IsWindowEnabled(hwnd_))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    ExtTextOutW(dc, text_rect.left - scroll_, y, 0, nullptr, shown.c_str(), static_cast<UINT>(shown.size()),
                nullptr);
    const bool focused = GetFocus() == hwnd_;
    // The selected part is drawn a second time, over the highlight and from its own left edge, so
    // it covers the plain text exactly. Without the focus neither selection nor caret is drawn.
    if (focused && model_.HasSelection()) {
        const RECT selection{text_rect.left - scroll_ + x_of(model_.SelectionStart()), y,
                             text_rect.left - scroll_ + x_of(model_.SelectionEnd()), y + metrics.tmHeight};
        FillColor(dc, selection, COLOR_HIGHLIGHT);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        const int start = model_.SelectionStart();
        ExtTextOutW(dc, selection.left, y, 0, nullptr, shown.c_str() + start,
                    static_cast<UINT>(model_.SelectionEnd() - start), nullptr);
    } else if (focused) {
        const int caret = text_rect.left - scroll_ + x_of(model_.caret());
        const RECT bar{caret, y, caret + std::max(1, vsd::gdi::Scale(1)), y + metrics.tmHeight};
        FillColor(dc, bar, COLOR_WINDOWTEXT);
    }
    RestoreDC(dc, saved);
    SelectObject(dc, old);
}

}  // namespace vsd::controls
