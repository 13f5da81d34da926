// One screen is one class: its dialog procedure makes the object at WM_INITDIALOG, keeps it in the dialog's
// DWL_USER, hands every message to its Handle method and deletes it after WM_DESTROY.
//
//   class MyPage {
//     public:
//       MyPage(HWND dialog, LPARAM init_param);
//       INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
//   };
//   ... pfnDlgProc = DialogObjectProc<MyPage>;
#pragma once

#include <memory>

#include "platform/dialogs/dialogs.h"

namespace vsd {

// A dialog procedure's answer for a message whose result goes into DWL_MSGRESULT (notifications).
inline INT_PTR DialogResult(HWND dialog, LRESULT result) {
    SetWindowLongW(dialog, DWL_MSGRESULT, static_cast<LONG>(result));
    return TRUE;
}

template <class Screen>
INT_PTR DialogObjectProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto screen = std::make_unique<Screen>(dialog, lparam);
        SetWindowLongPtrW(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(screen.get()));
        return screen.release()->Handle(message, wparam, lparam);
    }
    auto* screen = reinterpret_cast<Screen*>(GetWindowLongPtrW(dialog, DWL_USER));
    if (screen == nullptr)
        return FALSE;
    const INT_PTR answer = screen->Handle(message, wparam, lparam);
    if (message == WM_DESTROY) {
        SetWindowLongPtrW(dialog, DWL_USER, 0);
        std::unique_ptr<Screen> gone(screen);
    }
    return answer;
}

}  // namespace vsd
