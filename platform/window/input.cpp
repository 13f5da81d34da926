// Input from the device's hardware: the server hands a top-level window's process a stylus event (the window
// under the stylus) or a key (the foreground window), and it becomes the messages of the window under the
// stylus (or with the capture) or with the keyboard focus.
#include "platform/window/paint.h"
#include "platform/window/paint_state.h"
#include "platform/window/protocol.h"
#include "platform/window/window_system.h"

namespace vsd::window {
namespace {

// The deepest visible window under a screen point, from a top-level window down through its children.
HWND DeepestChildAt(HWND top, POINT screen) {
    HWND at = top;
    for (int depth = 0; depth < 64; ++depth) {
        POINT p = screen;
        ScreenToClient(at, &p);
        const HWND child = ChildWindowFromPoint(at, p);
        if (child == nullptr || child == at)
            break;
        at = child;
    }
    return at;
}

}  // namespace

void QueueInput(HWND top, WPARAM type, LPARAM packed) {
    const auto input = static_cast<wire::InputType>(type);
    const auto bits = static_cast<std::uint64_t>(packed);
    const auto x = static_cast<std::int16_t>(bits & 0xFFFF);
    const auto y = static_cast<std::int16_t>((bits >> 16) & 0xFFFF);
    const auto key = static_cast<UINT>(bits >> 32);
    auto post = [](HWND hwnd, UINT message, WPARAM w, LPARAM l) { PostMessageW(hwnd, message, w, l); };
    switch (input) {
        case wire::InputType::kTap:
        case wire::InputType::kHold:
        case wire::InputType::kDown:
        case wire::InputType::kMove:
        case wire::InputType::kUp:
        case wire::InputType::kContextMenu: {
            RECT r{};
            if (!GetWindowRect(top, &r))
                return;
            const POINT screen{r.left + x, r.top + y};
            HWND target = GetCapture();  // a window that took the stylus keeps it, wherever it goes
            if (target == nullptr)
                target = DeepestChildAt(top, screen);
            POINT client = screen;
            ScreenToClient(target, &client);
            const LPARAM at = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
            const LPARAM screen_at = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
            if (input == wire::InputType::kMove) {
                post(target, WM_MOUSEMOVE, MK_LBUTTON, at);
                return;
            }
            if (input == wire::InputType::kContextMenu) {
                post(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target), screen_at);
                return;
            }
            if (input != wire::InputType::kUp)
                post(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
            if (input == wire::InputType::kHold)
                post(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target), screen_at);
            if (input != wire::InputType::kDown)
                post(target, WM_LBUTTONUP, 0, at);
            return;
        }
        case wire::InputType::kKey:
        case wire::InputType::kChar: {
            HWND target = top;
            {
                std::lock_guard guard(WindowSystem::Get().lock);
                auto window = WindowSystem::Get().FindLocked(top);
                if (window && window->queue && window->queue->focus != nullptr)
                    target = window->queue->focus;
            }
            // The soft keys press the buttons of the window's menu bar, wherever the focus is.
            if (input == wire::InputType::kKey && (key == VK_TSOFT1 || key == VK_TSOFT2)) {
                const auto bar = static_cast<HWND>(GetPropW(top, kSoftKeysProperty));
                if (bar != nullptr && IsWindow(bar))
                    target = bar;
            }
            if (input == wire::InputType::kChar) {
                post(target, WM_CHAR, key, 1);
                return;
            }
            post(target, WM_KEYDOWN, key, 1);
            post(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
            return;
        }
    }
}

}  // namespace vsd::window
