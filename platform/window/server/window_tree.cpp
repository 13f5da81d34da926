/*
 * Holds every window in one map by handle and orders them in lists: top_level_ for top-level
 * windows and a children list in each parent, both front first. Client requests are checked
 * against the owning client, then change the window and its place in a list. Whatever shows, hides
 * or removes a top-level window can move the foreground, which goes through Activate and reaches
 * the clients as WM_ACTIVATE frames through outbox_. The handles in the lists must exist in the
 * map, because many loops use the result of Find unchecked. CreateDesktop has to run before other
 * windows are made, as the desktop is the fallback for the foreground.
 */
#include "platform/window/server/window_tree.h"

#include <algorithm>

#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd::window {
namespace {

constexpr std::size_t kMaxWindowsPerClient = 20000;
constexpr int kMaxDepth = 64;  // levels of children below a top-level window

bool IsChildStyle(std::uint32_t style) {
    return (style & WS_CHILD) != 0;
}
bool IsTopmost(const wire::WindowInfo& info) {
    return (info.ex_style & WS_EX_TOPMOST) != 0;
}
bool NeverActive(const wire::WindowInfo& info) {
    return (info.ex_style & WS_EX_NOACTIVATE) != 0;
}

}  // namespace

// The desktop's client_id is left at its default; Notify and the message router treat 0 as a
// window with no client to deliver to.
void WindowTree::CreateDesktop(std::uint32_t process_id, std::int32_t cx, std::int32_t cy) {
    desktop_ = next_hwnd_;
    next_hwnd_ += 2;
    Window desktop;
    desktop.info.hwnd = desktop_;
    desktop.info.process_id = process_id;
    desktop.info.style = WS_VISIBLE;
    desktop.info.cx = cx;
    desktop.info.cy = cy;
    desktop.info.class_name = u"DesktopExplorerWindow";
    desktop.info.text = u"Desktop";
    windows_.emplace(desktop_, std::move(desktop));
    // Enters the list first and stays at its end: PlaceInZOrder puts other windows in front of it.
    top_level_.push_back(desktop_);
    foreground_ = desktop_;
}

WindowTree::Window* WindowTree::Find(std::uint32_t hwnd) {
    const auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
}

// Null means either that the handle is unknown or that another client owns it; NotOwnedStatus
// tells the two apart for the answer.
WindowTree::Window* WindowTree::Owned(std::uint32_t client_id, std::uint32_t hwnd) {
    Window* window = Find(hwnd);
    return window && window->info.client_id == client_id ? window : nullptr;
}

std::uint32_t WindowTree::NotOwnedStatus(std::uint32_t hwnd) {
    return Find(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
}

// Reads the window's style and parent as they are now, so call it before changing either. The
// result refers to the live list, and for a child it is valid only as long as the parent exists.
std::vector<std::uint32_t>& WindowTree::Siblings(const Window& window) {
    if (IsChildStyle(window.info.style)) {
        if (Window* parent = Find(window.info.parent))
            return parent->children;
    }
    return top_level_;
}

// Puts the window into its sibling list: behind insert_after, at the front (of its band: topmost windows stay
// in front of the others) or at the back (in front of the desktop).
void WindowTree::PlaceInZOrder(Window& window, std::uint32_t insert_after) {
    auto& list = Siblings(window);
    const auto hwnd = window.info.hwnd;
    // Taken out before any position is worked out: the erase would make earlier iterators invalid,
    // and the window must not be found as its own neighbour.
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    // Bands exist only at the top level. Among children, the topmost and no-topmost values just
    // mean the front.
    const bool top_level = &list == &top_level_;
    if (insert_after == wire::kInsertTopmost && top_level)
        window.info.ex_style |= WS_EX_TOPMOST;
    if (insert_after == wire::kInsertNoTopmost && top_level)
        window.info.ex_style &= ~WS_EX_TOPMOST;
    const bool topmost = top_level && IsTopmost(window.info);
    auto band_begin = list.begin();
    auto band_end = list.end();
    if (top_level) {
        // Relies on topmost windows standing in front of all the others, so the first plain one
        // marks the border between the bands.
        const auto first_plain = std::find_if(list.begin(), list.end(),
                                              [&](std::uint32_t h) { return !IsTopmost(Find(h)->info); });
        if (topmost) {
            band_end = first_plain;
        } else {
            band_begin = first_plain;
            // Ends the plain band before the desktop. With T topmost and D the desktop, sending A
            // to the bottom of T, A, B, D first leaves T, B, D; the band is then just B, and the
            // result is T, B, A, D.
            if (band_end != band_begin && *(band_end - 1) == desktop_)
                --band_end;
        }
    }
    // The front of the band is also the result when insert_after is not in this band. A plain
    // window asked to go behind a topmost one lands in front of the other plain windows.
    auto where = band_begin;
    if (insert_after == wire::kInsertBottom) {
        where = band_end;
    } else if (insert_after != wire::kInsertTop && insert_after != wire::kInsertTopmost &&
               insert_after != wire::kInsertNoTopmost) {
        const auto after = std::find(band_begin, band_end, insert_after);
        if (after != band_end)
            where = after + 1;
    }
    list.insert(where, hwnd);
}

std::uint32_t WindowTree::Create(std::uint32_t client_id, std::uint32_t process_id,
                                 wire::CreateWindowRequest& request, std::uint32_t& hwnd) {
    if (request.class_name.empty() || request.class_name.size() > wire::kMaxNameLength)
        return ERROR_INVALID_PARAMETER;
    const bool child = IsChildStyle(request.style);
    const Window* parent = child ? Find(request.parent) : nullptr;
    if (child && !parent)
        return ERROR_INVALID_WINDOW_HANDLE;
    if (!child && request.owner != 0 && !Find(request.owner))
        return ERROR_INVALID_WINDOW_HANDLE;
    auto& owned = windows_of_[client_id];
    // A parent at depth 64 is refused, so no window created here is deeper than 64.
    if (owned.size() >= kMaxWindowsPerClient || (parent && parent->depth >= kMaxDepth))
        return ERROR_NOT_ENOUGH_QUOTA;
    // Steps over handles still in use, which matters once the counter has wrapped, and over values
    // below 0x10000. Steps of two keep all handles odd or all even, as the first one was.
    while (windows_.count(next_hwnd_) || next_hwnd_ < 0x10000)
        next_hwnd_ += 2;
    hwnd = next_hwnd_;
    next_hwnd_ += 2;

    Window window;
    window.depth = parent ? parent->depth + 1 : 0;
    auto& info = window.info;
    info.hwnd = hwnd;
    info.client_id = client_id;
    info.process_id = process_id;
    info.thread_id = request.thread_id;
    // A window has a parent or an owner, not both. The 0 in a top-level window's parent is what
    // ends walks up the tree.
    info.parent = child ? request.parent : 0;
    info.owner = child ? 0 : request.owner;
    info.style = request.style;
    info.ex_style = request.ex_style;
    info.control_id = request.control_id;
    info.x = request.x;
    info.y = request.y;
    info.cx = request.cx;
    info.cy = request.cy;
    info.class_name = std::move(request.class_name);
    info.text = std::move(request.text);
    // The local window is moved from here; use the stored one from now on.
    auto& stored = windows_.emplace(hwnd, std::move(window)).first->second;
    owned.insert(hwnd);
    if (child) {
        Find(request.parent)->children.push_back(hwnd);  // children keep their creation order
    } else {
        PlaceInZOrder(stored, wire::kInsertTop);
    }
    // Only a visible top-level window asks for the foreground. Activate still withholds it from a
    // WS_EX_NOACTIVATE window.
    if (!child && (stored.info.style & WS_VISIBLE))
        Activate(hwnd);
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::Destroy(std::uint32_t client_id, std::uint32_t hwnd) {
    if (!Owned(client_id, hwnd))
        return NotOwnedStatus(hwnd);
    Remove(hwnd);
    return ERROR_SUCCESS;
}

void WindowTree::RemoveWindowsOf(std::uint32_t client_id) {
    const auto it = windows_of_.find(client_id);
    if (it == windows_of_.end())
        return;
    // Copied because Remove erases handles from this very set while the loop runs.
    const std::vector<std::uint32_t> gone(it->second.begin(), it->second.end());
    for (const auto hwnd : gone)
        Remove(hwnd);  // already gone when it was below another one
    windows_of_.erase(client_id);
}

// Forgets a window and every window below it (of whichever client), then gives the foreground to another
// window if one of them had it. Only the window itself leaves a sibling list: the lists below go with their
// parents.
void WindowTree::Remove(std::uint32_t hwnd) {
    Window* window = Find(hwnd);
    if (!window || hwnd == desktop_)
        return;
    // Must come before the window leaves the map, since Siblings reads its style and parent.
    auto& list = Siblings(*window);
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    const auto owner = window->info.owner;
    bool lost_foreground = false;
    // A work list instead of recursion. The order of removal does not matter, because the
    // foreground is settled once at the end.
    std::vector<std::uint32_t> pending{hwnd};
    while (!pending.empty()) {
        const auto next = pending.back();
        pending.pop_back();
        const auto it = windows_.find(next);
        if (it == windows_.end())
            continue;
        // The children are queued before the erase below, which destroys their list together with
        // the window.
        pending.insert(pending.end(), it->second.children.begin(), it->second.children.end());
        // A window below may belong to another client, so each one leaves its own client's set.
        if (const auto mine = windows_of_.find(it->second.info.client_id); mine != windows_of_.end())
            mine->second.erase(next);
        lost_foreground |= next == foreground_;
        windows_.erase(it);
    }
    // Runs after the whole subtree is gone, so none of the removed windows can be picked.
    if (lost_foreground)
        ActivateNextAfterLosing(hwnd, owner);
}

std::uint32_t WindowTree::SetText(std::uint32_t client_id, wire::SetTextRequest& request) {
    Window* window = Owned(client_id, request.hwnd);
    if (!window)
        return ERROR_ACCESS_DENIED;
    window->info.text = std::move(request.text);
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::SetStyle(std::uint32_t client_id, const wire::SetStyleRequest& request) {
    Window* window = Owned(client_id, request.hwnd);
    if (!window)
        return NotOwnedStatus(request.hwnd);
    // Read before the style is overwritten, to tell a window being hidden from one that was hidden
    // already.
    const bool was_visible = window->info.style & WS_VISIBLE;
    // Whether a window is a child is fixed at creation: the tree must not change under the server.
    window->info.style = (request.style & ~WS_CHILD) | (window->info.style & WS_CHILD);
    window->info.ex_style = request.ex_style;
    const bool visible = window->info.style & WS_VISIBLE;
    const bool top_level = !IsChildStyle(window->info.style);
    // Showing a window without `activate` changes neither the foreground nor the z-order.
    if (top_level && visible && request.activate) {
        Activate(request.hwnd);
    } else if (top_level && was_visible && !visible && foreground_ == request.hwnd) {
        ActivateNextAfterLosing(request.hwnd, window->info.owner);
    }
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::SetPos(std::uint32_t client_id, const wire::SetPosRequest& request) {
    Window* window = Owned(client_id, request.hwnd);
    if (!window)
        return NotOwnedStatus(request.hwnd);
    // The SWP flags are negative: a flag that is set keeps the old value, so with flags 0
    // position, size and z-order all change.
    if (!(request.flags & SWP_NOMOVE)) {
        window->info.x = request.x;
        window->info.y = request.y;
    }
    if (!(request.flags & SWP_NOSIZE)) {
        // Negative sizes become 0; the position may be negative.
        window->info.cx = std::max(0, request.cx);
        window->info.cy = std::max(0, request.cy);
    }
    // A window placed behind itself is left where it is. PlaceInZOrder would take it out of the
    // list first, not find it as a neighbour and move it to the front.
    if (!(request.flags & SWP_NOZORDER) && request.insert_after != request.hwnd)
        PlaceInZOrder(*window, request.insert_after);
    return ERROR_SUCCESS;
}

// A child moves to the front of its new parent's children; a window cannot go below itself.
std::uint32_t WindowTree::SetParent(std::uint32_t client_id, const wire::SetParentRequest& request,
                                    std::uint32_t& previous) {
    Window* window = Owned(client_id, request.hwnd);
    if (!window)
        return NotOwnedStatus(request.hwnd);
    if (!IsChildStyle(window->info.style))
        return ERROR_NOT_CHILD_WINDOW;
    // A parent of 0 means the desktop. The window remains a child and goes into the desktop's
    // children, not into top_level_.
    const std::uint32_t parent = request.parent ? request.parent : desktop_;
    if (!Find(parent))
        return ERROR_INVALID_WINDOW_HANDLE;
    // Walks up from the new parent and refuses if it meets the window itself. With C below B below
    // A, moving A under C visits C, B and then A, which would close a circle.
    for (std::uint32_t h = parent; h != 0;) {
        if (h == request.hwnd)
            return ERROR_INVALID_PARAMETER;
        const Window* above = Find(h);
        h = above && IsChildStyle(above->info.style) ? above->info.parent : 0;
    }
    // The window takes its subtree along: the deepest of it must still fit under the new parent.
    const int shift = Find(parent)->depth + 1 - window->depth;
    std::vector<std::uint32_t> subtree{request.hwnd};
    int deepest = window->depth;
    // Goes by index because the vector grows inside the loop, which can invalidate iterators.
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        const Window* below = Find(subtree[i]);
        deepest = std::max(deepest, below->depth);
        subtree.insert(subtree.end(), below->children.begin(), below->children.end());
    }
    if (deepest + shift > kMaxDepth)
        return ERROR_NOT_ENOUGH_QUOTA;
    // All checks are done by now, so a refused move has changed nothing.
    for (const auto h : subtree)
        Find(h)->depth += shift;
    previous = window->info.parent;
    // The old list has to be fetched before info.parent changes. Moving to the same parent also
    // works: the window is taken out and put back at the front.
    auto& old_siblings = Siblings(*window);
    old_siblings.erase(std::remove(old_siblings.begin(), old_siblings.end(), request.hwnd),
                       old_siblings.end());
    window->info.parent = parent;
    auto& siblings = Find(parent)->children;
    siblings.insert(siblings.begin(), request.hwnd);
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::SetForeground(std::uint32_t hwnd) {
    if (!Find(hwnd))
        return ERROR_INVALID_WINDOW_HANDLE;
    // A child's handle brings its top-level window to the foreground.
    Activate(TopLevelOf(hwnd));
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::FindWindow(const wire::FindWindowRequest& request, std::uint32_t& hwnd) {
    // Finding nothing is a success with hwnd 0; errors are kept for an unknown parent or `after`.
    hwnd = 0;
    const std::vector<std::uint32_t>* list = &top_level_;
    if (request.parent != 0) {
        Window* parent = Find(request.parent);
        if (!parent)
            return ERROR_INVALID_WINDOW_HANDLE;
        list = &parent->children;
    }
    auto it = list->begin();
    // The search resumes behind `after`, so a caller can go through all matches by passing back
    // the last result. The handle must be in the list being searched.
    if (request.after != 0) {
        it = std::find(list->begin(), list->end(), request.after);
        if (it == list->end())
            return ERROR_INVALID_WINDOW_HANDLE;
        ++it;
    }
    for (; it != list->end(); ++it) {
        const auto& info = Find(*it)->info;
        // A criterion counts only when its flag is set; with neither flag the next window in the
        // list matches.
        if (request.match_class && !EqualsNoCase(info.class_name, request.class_name))
            continue;
        if (request.match_text && !EqualsNoCase(info.text, request.text))
            continue;
        hwnd = *it;
        return ERROR_SUCCESS;
    }
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::List(std::uint32_t parent, std::vector<std::uint32_t>& hwnds) {
    const std::vector<std::uint32_t>* list = &top_level_;
    if (parent != 0) {
        Window* window = Find(parent);
        if (!window)
            return ERROR_INVALID_WINDOW_HANDLE;
        list = &window->children;
    }
    // The front-most ones when there are more than an answer carries.
    hwnds.assign(list->begin(), list->begin() + std::min<std::size_t>(list->size(), wire::kMaxListLength));
    return ERROR_SUCCESS;
}

std::uint32_t WindowTree::TopLevelOf(std::uint32_t hwnd) {
    // 65 rounds are enough: a window at depth 64 climbs 64 times, and the last round sees the
    // top-level window and stops. An unknown handle comes back unchanged.
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        Window* window = Find(hwnd);
        if (!window || !IsChildStyle(window->info.style))
            break;
        hwnd = window->info.parent;
    }
    return hwnd;
}

// The foreground moves to a top-level window, which comes to the front with the windows it owns; both windows
// hear of it. A window that never takes the foreground only comes to the front.
void WindowTree::Activate(std::uint32_t hwnd, std::uint16_t how) {
    Window* window = Find(hwnd);
    if (!window)
        return;
    // The desktop can have the foreground but must stay behind the other windows.
    if (hwnd != desktop_)
        BringToFront(hwnd);
    // Comes after the z-order change, so a window that already has the foreground still moves to
    // the front, without messages.
    if (hwnd == foreground_ || NeverActive(window->info))
        return;
    const auto previous = foreground_;
    foreground_ = hwnd;
    // The previous window may just have been removed. Then it gets no message, and the new one
    // gets 0 in lparam instead of its handle.
    if (Find(previous))
        Notify(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), hwnd);
    Notify(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), Find(previous) ? previous : 0);
}

// The window to the front of its band, and the top-level windows it owns (its menu bar) in front of it, in
// the order they had.
void WindowTree::BringToFront(std::uint32_t hwnd) {
    PlaceInZOrder(*Find(hwnd), wire::kInsertTop);
    // A copy, because PlaceInZOrder rearranges top_level_ while the loop runs.
    const std::vector<std::uint32_t> order = top_level_;
    // Going from back to front keeps the owned windows in order. With W just in front and owning
    // M1 and M2, W, P, M1, M2 becomes M2, W, P, M1 and then M1, M2, W, P.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Window* owned = Find(*it);
        if (owned && *it != hwnd && owned->info.owner == hwnd)
            PlaceInZOrder(*owned, wire::kInsertTop);
    }
}

void WindowTree::ClickActivate(std::uint32_t hwnd) {
    const auto top = TopLevelOf(hwnd);
    // A click in the window that already has the foreground does nothing here, not even a z-order
    // change.
    if (top != desktop_ && top != foreground_ && Find(top))
        Activate(top, WA_CLICKACTIVE);
}

std::uint32_t WindowTree::TopLevelAt(std::int32_t x, std::int32_t y) {
    // The list is front first, so the first hit is the window seen at that point. The far edges
    // are added in 64 bits, because x + cx can exceed 32 bits.
    for (const auto hwnd : top_level_) {
        const auto& info = Find(hwnd)->info;
        if ((info.style & WS_VISIBLE) && x >= info.x && y >= info.y &&
            x < static_cast<std::int64_t>(info.x) + info.cx &&
            y < static_cast<std::int64_t>(info.y) + info.cy)
            return hwnd;
    }
    return desktop_;
}

// The foreground window went away or was hidden: its owner takes over if it can, else the front-most visible
// top-level window, else the desktop.
void WindowTree::ActivateNextAfterLosing(std::uint32_t lost, std::uint32_t owner) {
    std::uint32_t next = desktop_;
    // The owner may itself be a child window, so its top-level window is what gets activated.
    if (Window* w = Find(owner); w && owner != lost && (w->info.style & WS_VISIBLE)) {
        next = TopLevelOf(owner);
    } else {
        for (const auto hwnd : top_level_) {
            const auto& info = Find(hwnd)->info;
            // A hidden window is still in the list and has to be passed over; a destroyed one is
            // already out of it.
            if (hwnd != lost && (info.style & WS_VISIBLE) && !NeverActive(info)) {
                next = hwnd;
                break;
            }
        }
    }
    Activate(next);  // the lost window hears of it if it still exists (hidden rather than destroyed)
}

void WindowTree::Notify(std::uint32_t hwnd, std::uint32_t message, std::uint64_t wparam,
                        std::uint64_t lparam) {
    Window* window = Find(hwnd);
    // Quietly drops messages for the desktop and for windows that no longer exist, so callers need
    // not check.
    if (!window || window->info.client_id == 0)
        return;
    wire::DeliverRecord deliver;
    deliver.type = static_cast<std::uint8_t>(wire::DeliverType::kNotify);
    deliver.body.hwnd = hwnd;
    deliver.body.message = message;
    deliver.body.wparam = wparam;
    deliver.body.lparam = lparam;
    outbox_(window->info.client_id, wire::EncodeFrame(wire::Kind::kDeliver, 0, deliver));
}

}  // namespace vsd::window
