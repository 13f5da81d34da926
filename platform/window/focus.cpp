// The keyboard focus: one window of each thread that takes the keys.
#include "platform/core/handles.h"
#include "platform/window/window_system.h"

using vsd::window::WindowSystem;

HWND GetFocus() {
    auto& system = WindowSystem::Get();
    const auto queue = system.CurrentQueue();
    std::lock_guard guard(system.lock);
    // Nothing here relies on destruction clearing the focus: a handle that no longer resolves is
    // dropped when it is next read.
    if (queue->focus && !system.FindLocked(queue->focus))
        queue->focus = nullptr;  // destroyed meanwhile
    return queue->focus;
}

HWND SetFocus(HWND hwnd) {
    auto& system = WindowSystem::Get();
    const auto queue = system.CurrentQueue();
    HWND previous = nullptr;
    {
        std::lock_guard guard(system.lock);
        if (hwnd) {
            const auto window = system.FindLocked(hwnd);
            // A thread can focus only windows of its own queue.
            if (!window || window->queue != queue) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        previous = queue->focus;
        if (previous && !system.FindLocked(previous))
            previous = nullptr;
        if (previous == hwnd)
            return previous;
        queue->focus = hwnd;
    }
    // Both messages go out after the lock is released, since window procedures may call back into
    // these functions. A WM_KILLFOCUS handler may itself move the focus, so WM_SETFOCUS is sent
    // only if hwnd still holds it.
    if (previous)
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && GetFocus() == hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}
