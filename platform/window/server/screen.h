// The device's screen in the server: the surfaces that windows paint into, and their composition with the
// phone's chrome into the screen file of the run folder.
//
// A surface is a sealed memfd that the owning client passed (it can no longer shrink, so reading it never
// faults), mapped read-only. Composing reads whatever the surfaces hold at that moment and never waits for
// a client: a hung or killed program's last pixels stay until its windows go.
//
// From the bottom up: the desktop (its background and the empty menu-bar strip of s(26) pixels at the
// bottom), every visible top-level window in z-order, then the top bar with the foreground window's title
// and the clock, the cursor when a program shows the wait cursor, and the ring of red dots while the stylus
// is held down.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "platform/gdi/gdi.h"
#include "platform/window/protocol.h"
#include "platform/window/server/window_tree.h"

namespace vsd::window {

class Screen {
  public:
    Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen();

    // The screen's size and dpi (the device's settings); the screen file in the run folder.
    bool Open(const std::filesystem::path& run_dir);
    int width() const { return width_; }
    int height() const { return height_; }
    int dpi() const { return dpi_; }

    // Takes over `fd` (closed in every case). ERROR_INVALID_PARAMETER for a size that does not fit the
    // screen or the memfd, ERROR_ACCESS_DENIED for a descriptor that is no sealed memfd.
    std::uint32_t Attach(std::uint32_t client_id, std::uint32_t hwnd, int fd,
                         const wire::SurfaceRequest& request);
    void Detach(std::uint32_t hwnd);
    void DetachClient(std::uint32_t client_id);
    // A client shows (or stops showing) the wait cursor.
    void SetWaitCursor(std::uint32_t client_id, bool wait);
    // The stylus came down at a screen point (the ring of a tap-and-hold fills up while it stays there), or
    // went up, moved away or completed the hold.
    void StylusDown(int x, int y);
    void StylusGone();
    // Whether the stylus is down within a few pixels of where it came down.
    bool StylusNear(int x, int y) const;

    // Whether a screen point is on the task bar's "ok", which the foreground window shows with
    // WS_EX_CAPTIONOKBTN.
    bool OnDoneButton(WindowTree& tree, int x, int y) const;

    // Composes the screen into the screen file; `only` cuts the answer to that window's rectangle.
    std::uint32_t Compose(WindowTree& tree, std::uint32_t only, wire::ScreenAnswer& answer);

  private:
    struct Surface {
        std::uint32_t client_id = 0;
        void* map = nullptr;
        std::size_t size = 0;
        int width = 0;
        int height = 0;
        int stride = 0;
    };
    void Unmap(Surface& surface);
    void DrawChrome(WindowTree& tree);
    RECT DoneButtonRect() const;
    void DrawHoldRing(HDC dc);

    int width_ = 240;
    int height_ = 320;
    int dpi_ = 96;
    int screen_fd_ = -1;
    std::uint32_t* pixels_ = nullptr;
    std::unordered_map<std::uint32_t, Surface> surfaces_;
    std::uint32_t wait_cursor_client_ = 0;
    bool stylus_down_ = false;
    int stylus_x_ = 0;
    int stylus_y_ = 0;
    std::chrono::steady_clock::time_point stylus_since_;
};

}  // namespace vsd::window
