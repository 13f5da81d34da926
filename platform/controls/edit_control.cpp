#include "platform/controls/edit_control.h"

#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"

namespace vsd::controls {

namespace {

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
    if (create.lpszName)
        model_.SetText(create.lpszName);
}

void EditControl::TextChanged() {
    DefWindowProcW(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(model_.text().c_str()));
    Repaint(hwnd_);
    NotifyParentCommand(hwnd_, EN_UPDATE);
    NotifyParentCommand(hwnd_, EN_CHANGE);
}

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
            model_.SetReadOnly(wparam != 0);
            const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
            SetWindowLongW(hwnd_, GWL_STYLE,
                           static_cast<LONG>(wparam ? style | ES_READONLY : style & ~ES_READONLY));
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            SetFocus(hwnd_);
            return 0;
        case WM_SETFOCUS:
            Repaint(hwnd_);
            NotifyParentCommand(hwnd_, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Repaint(hwnd_);
            NotifyParentCommand(hwnd_, EN_KILLFOCUS);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

}  // namespace vsd::controls
