#include "platform/controls/static_control.h"

#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"

namespace vsd::controls {

StaticControl::StaticControl(HWND hwnd, const CREATESTRUCTW&) : hwnd_(hwnd) {}

LRESULT StaticControl::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETDLGCODE:
            return vsd::controls::DLGC_STATIC;
        case STM_SETIMAGE: {
            const HANDLE previous = image_type_ == wparam ? image_ : nullptr;
            image_ = reinterpret_cast<HANDLE>(lparam);
            image_type_ = static_cast<UINT>(wparam);
            Repaint(hwnd_);
            return reinterpret_cast<LRESULT>(previous);
        }
        case STM_GETIMAGE:
            return image_type_ == wparam ? reinterpret_cast<LRESULT>(image_) : 0;
        case WM_LBUTTONDOWN:
            if (GetWindowLongW(hwnd_, GWL_STYLE) & SS_NOTIFY)
                NotifyParentCommand(hwnd_, STN_CLICKED);
            return 0;
        default:
            return DefaultProcedure(hwnd_, message, wparam, lparam);
    }
}

}  // namespace vsd::controls
