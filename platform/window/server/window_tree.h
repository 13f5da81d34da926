// The device server's windows: every window of the device by id, its place in the tree and the z-order, the
// desktop at the bottom, and which top-level window is in the foreground.
//
// A window is changed only through its owner (the client that created it); a child stays a child (it may move
// to another parent), and a window's children go when it goes. A client may own a bounded number of windows
// and the tree a bounded depth, whoever built it; nothing here recurses over the tree, so no client can
// exhaust the server's stack or make it scan every window to answer one request.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/window/protocol.h"

namespace vsd::window {

class WindowTree {
  public:
    struct Window {
        wire::WindowInfo info;
        std::vector<std::uint32_t> children;  // front to back
        int depth = 0;                        // 0 for a top-level window
    };
    // Where the tree's notifications (activation) go: a frame for the client that owns the window.
    using Outbox = std::function<void(std::uint32_t client_id, std::vector<std::uint8_t> frame)>;

    explicit WindowTree(Outbox outbox) : outbox_(std::move(outbox)) {}

    // The desktop: the shell's window as large as the screen, at the bottom of the z-order, foreground
    // while nothing else is. Made once, before any other window.
    void CreateDesktop(std::uint32_t process_id, std::int32_t cx, std::int32_t cy);

    // Requests of one client; each returns the status of its reply.
    std::uint32_t Create(std::uint32_t client_id, std::uint32_t process_id,
                         wire::CreateWindowRequest& request, std::uint32_t& hwnd);
    std::uint32_t Destroy(std::uint32_t client_id, std::uint32_t hwnd);
    std::uint32_t SetText(std::uint32_t client_id, wire::SetTextRequest& request);
    std::uint32_t SetStyle(std::uint32_t client_id, const wire::SetStyleRequest& request);
    std::uint32_t SetPos(std::uint32_t client_id, const wire::SetPosRequest& request);
    std::uint32_t SetParent(std::uint32_t client_id, const wire::SetParentRequest& request,
                            std::uint32_t& previous);
    std::uint32_t SetForeground(std::uint32_t hwnd);
    // The stylus came down on a top-level window: it takes the foreground (WA_CLICKACTIVE) unless it never
    // does (WS_EX_NOACTIVATE) or is the desktop.
    void ClickActivate(std::uint32_t hwnd);
    // The front-most visible top-level window at a point of the screen; the desktop where there is none.
    std::uint32_t TopLevelAt(std::int32_t x, std::int32_t y);
    std::uint32_t FindWindow(const wire::FindWindowRequest& request, std::uint32_t& hwnd);
    // The children of parent (0: the top-level windows), front to back.
    std::uint32_t List(std::uint32_t parent, std::vector<std::uint32_t>& hwnds);

    // A client is gone: so are its windows.
    void RemoveWindowsOf(std::uint32_t client_id);

    Window* Find(std::uint32_t hwnd);
    const std::vector<std::uint32_t>& top_level() const { return top_level_; }
    std::uint32_t desktop() const { return desktop_; }
    std::uint32_t foreground() const { return foreground_; }

  private:
    Window* Owned(std::uint32_t client_id, std::uint32_t hwnd);  // the client's own window, else null
    std::uint32_t NotOwnedStatus(std::uint32_t hwnd);
    std::vector<std::uint32_t>& Siblings(const Window& window);
    void PlaceInZOrder(Window& window, std::uint32_t insert_after);
    void Remove(std::uint32_t hwnd);
    std::uint32_t TopLevelOf(std::uint32_t hwnd);
    void Activate(std::uint32_t hwnd, std::uint16_t how = 1 /* WA_ACTIVE */);
    void BringToFront(std::uint32_t hwnd);
    void ActivateNextAfterLosing(std::uint32_t lost, std::uint32_t owner);
    void Notify(std::uint32_t hwnd, std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam);

    Outbox outbox_;
    std::unordered_map<std::uint32_t, Window> windows_;
    std::unordered_map<std::uint32_t, std::unordered_set<std::uint32_t>> windows_of_;  // by client
    std::vector<std::uint32_t> top_level_;  // front to back; topmost windows first, the desktop last
    std::uint32_t desktop_ = 0;
    std::uint32_t foreground_ = 0;
    std::uint32_t next_hwnd_ = 0x10000;
};

}  // namespace vsd::window
