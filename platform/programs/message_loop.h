// The message loop of the phone's programs: the soft keys go to the top-level window of the focus, which
// hands them to its menu bar, whichever control has the focus.
#pragma once

#include "platform/window/window.h"

namespace vsd::programs {

inline int RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_KEYDOWN && (msg.wParam == VK_TSOFT1 || msg.wParam == VK_TSOFT2)) {
            while (msg.hwnd != nullptr && (GetWindowLongW(msg.hwnd, GWL_STYLE) & WS_CHILD))
                msg.hwnd = GetParent(msg.hwnd);
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace vsd::programs
