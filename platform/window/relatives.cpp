// A window's relatives (its place among its siblings, its parent, the windows of a thread) and the mouse
// capture.
#include <algorithm>

#include "platform/core/handles.h"
#include "platform/sync/sync.h"
#include "platform/window/connection.h"
#include "platform/window/window_system.h"

using vsd::window::HandleValue;
using vsd::window::ToHwnd;
using vsd::window::WindowSystem;
namespace wire = vsd::wire;

namespace {

// The children of parent front to back (null parent: the top-level windows, without the desktop); nullopt
// with the last error set when the server cannot answer.
std::optional<std::vector<HWND>> ChildrenOf(HWND parent) {
    auto* server = vsd::window::Server();
    if (!server)
        return std::nullopt;
    wire::HwndRequest request{HandleValue(parent)};
    wire::ListAnswer answer;
    if (const auto status = server->Call(wire::Kind::kListWindows, request, answer);
        status != ERROR_SUCCESS) {
        SetLastError(status);
        return std::nullopt;
    }
    std::vector<HWND> result;
    for (const auto hwnd : answer.hwnds) {
        // The server's list of top-level windows may hold the desktop as well, which callers must
        // not see as one of them. Under a given parent nothing is left out.
        if (parent || hwnd != server->desktop())
            result.push_back(ToHwnd(hwnd));
    }
    return result;
}

}  // namespace

// Numbers the windows known to this process in the server's order, front to back, from a counter
// that only grows. With the counter at 10 and children A, B, C, of which B is not known here, A
// gets 11 and C gets 12. The server is asked before the lock is taken, and when it cannot answer
// the old numbers stay.
void vsd::window::LearnSiblingOrder(HWND parent) {
    const auto children = ChildrenOf(parent);
    if (!children)
        return;
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    for (const HWND hwnd : *children) {
        if (auto window = system.FindLocked(hwnd))
            window->z_order = ++system.last_z_order;
    }
}

HWND GetWindow(HWND hwnd, UINT relation) {
    const auto info = vsd::window::Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const bool child = info->style & WS_CHILD;
    switch (relation) {
        case GW_OWNER:
            // Only a top-level window has an owner; a child has a parent instead.
            return child ? nullptr : ToHwnd(info->owner);
        case GW_CHILD: {
            const auto children = ChildrenOf(hwnd);
            return children && !children->empty() ? children->front() : nullptr;
        }
        case GW_HWNDFIRST:
        case GW_HWNDLAST:
        case GW_HWNDNEXT:
        case GW_HWNDPREV: {
            // A child's siblings are its parent's children; those of a top-level window are the
            // other top-level windows.
            const auto siblings = ChildrenOf(child ? ToHwnd(info->parent) : nullptr);
            if (!siblings || siblings->empty())
                return nullptr;
            if (relation == GW_HWNDFIRST)
                return siblings->front();
            if (relation == GW_HWNDLAST)
                return siblings->back();
            // The list is fetched after the window was described, so the window may have gone in
            // between. The desktop is not found either, as ChildrenOf leaves it out.
            const auto it = std::find(siblings->begin(), siblings->end(), hwnd);
            if (it == siblings->end())
                return nullptr;
            // Next means further back: in the list A, B, C the next of B is C and the previous is
            // A, while C has no next and A no previous.
            if (relation == GW_HWNDNEXT)
                return it + 1 == siblings->end() ? nullptr : *(it + 1);
            return it == siblings->begin() ? nullptr : *(it - 1);
        }
        default:
            SetLastError(ERROR_INVALID_GW_COMMAND);
            return nullptr;
    }
}

// Climbs from the child through its parents as long as the window reached has WS_CHILD. A window
// is therefore not its own child, and being owned does not count.
BOOL IsChild(HWND parent, HWND child) {
    if (!parent)
        return FALSE;
    auto info = vsd::window::Describe(child);
    // Each step asks anew, so the chain can change during the climb; the limit of 64 steps ends it
    // even if the parents seen form a loop.
    for (int depth = 0; info && (info->style & WS_CHILD) && depth < 64; ++depth) {
        if (ToHwnd(info->parent) == parent)
            return TRUE;
        info = vsd::window::Describe(ToHwnd(info->parent));
    }
    return FALSE;
}

HWND SetParent(HWND child, HWND new_parent) {
    auto& system = WindowSystem::Get();
    const auto window = system.Find(child);
    if (!window) {
        // A window that can be described but is not in this process's table exists elsewhere, and
        // its parent may not be changed from here.
        SetLastError(vsd::window::Describe(child) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto* server = vsd::window::Server();
    if (!server)
        return nullptr;
    // Has to be built before the server call, while the child still shows in its old parent. If
    // the call fails, nothing is repainted and only the region is freed.
    vsd::window::CoveredArea area(child);
    wire::SetParentRequest request{HandleValue(child), HandleValue(new_parent)};
    wire::HwndAnswer answer;
    if (const auto status = server->Call(wire::Kind::kSetParent, request, answer); status != ERROR_SUCCESS) {
        SetLastError(status);
        return nullptr;
    }
    {
        // Changed only once the server has agreed, so a refusal leaves the local parent as it was.
        // A null new parent stands for the desktop.
        std::lock_guard guard(system.lock);
        window->parent = new_parent ? new_parent : GetDesktopWindow();
    }
    // Comes after the block above because it takes the same lock itself, and only after a round
    // trip to the server.
    vsd::window::LearnSiblingOrder(new_parent ? new_parent : GetDesktopWindow());
    // The old parent shows what was under the child; the child paints in its new place, in front.
    area.RepaintUncovered();
    if (IsWindowVisible(child))
        vsd::window::InvalidateWhole(child);
    return ToHwnd(answer.hwnd);
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM param) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto top_level = ChildrenOf(nullptr);
    if (!top_level)
        return FALSE;
    bool found = false;
    // Walks a list taken once: windows that the callback creates are not visited, and those gone
    // by their turn are skipped. The callback runs without the window system's lock, so it may
    // call window functions.
    for (const HWND hwnd : *top_level) {
        const auto info = vsd::window::Describe(hwnd);
        if (!info || info->thread_id != thread_id)
            continue;
        found = true;
        if (!callback(hwnd, param))
            return FALSE;
    }
    return found ? TRUE : FALSE;
}

// --- Capture -----------------------------------------------------------------------------------------------

namespace {

// Moves the capture to hwnd (null: nobody) and tells the window that lost it; answers that window.
HWND MoveCapture(HWND hwnd) {
    auto& system = WindowSystem::Get();
    HWND previous;
    {
        // The lock covers only the exchange. The message is sent after it is released, because a
        // window procedure that handles it may call GetCapture or SetCapture, which need the lock.
        std::lock_guard guard(system.lock);
        previous = system.capture;
        system.capture = hwnd;
    }
    // A window that captures again while it holds the capture gets no message.
    if (previous && previous != hwnd)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

}  // namespace

HWND SetCapture(HWND hwnd) {
    auto& system = WindowSystem::Get();
    const auto window = system.Find(hwnd);
    // A window being destroyed is turned away like an unknown one, so that the capture does not go
    // to a window about to vanish.
    if (!window || window->destroying) {
        SetLastError(vsd::window::Describe(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (window->queue->thread_id != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    return MoveCapture(hwnd);
}

HWND GetCapture() {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window = system.capture ? system.FindLocked(system.capture) : nullptr;
    // The process keeps one capture, but only the thread that owns the capturing window gets to
    // see it; other threads get null, as they do when the window is no longer in the table.
    return window && window->queue->thread_id == GetCurrentThreadId() ? system.capture : nullptr;
}

BOOL ReleaseCapture() {
    // When nobody holds the capture, no message is sent and the call still succeeds.
    MoveCapture(nullptr);
    return TRUE;
}
