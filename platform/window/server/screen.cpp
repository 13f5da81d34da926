/*
 * Keeps one read-only mapping per window handle and paints them, with the desktop and the chrome,
 * into a shared mapping of the screen file. Open must succeed first: it sets the size and pixels_,
 * without which Compose refuses. Attach and Detach change the surface table, while the stylus and
 * wait-cursor calls only store state that the next Compose draws. Compose paints from back to
 * front, lets DrawChrome add the top bar, cursor and hold ring, and then reports a rectangle to
 * the caller.
 */
#include "platform/window/server/screen.h"

#include <fcntl.h>
#include <pixman.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/core/types.h"
#include "platform/fs/system.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/surface.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/window/window.h"

namespace vsd::window {
namespace {

constexpr int kMaxSide = 4096;

}  // namespace

// Surface has no destructor of its own, so the mappings are released here by hand. The screen
// mapping's length is worked out again from width_ and height_, which therefore must not change
// after Open.
Screen::~Screen() {
    for (auto& [hwnd, surface] : surfaces_)
        Unmap(surface);
    if (pixels_ != nullptr)
        ::munmap(pixels_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    if (screen_fd_ >= 0)
        ::close(screen_fd_);
}

bool Screen::Open(const std::filesystem::path& run_dir) {
    const gdi::Display display = gdi::CurrentDisplay();
    width_ = display.width;
    height_ = display.height;
    dpi_ = display.dpi;
    const std::filesystem::path file = run_dir / wire::kScreenFile;
    ::unlink(file.c_str());
    // O_EXCL refuses an existing file, which is why the old one is unlinked first. The new file is
    // a separate inode, so a process that still maps the old one keeps the old pixels.
    screen_fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Four bytes a pixel with no row padding: 240 x 320 gives 307200 bytes.
    const std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
    // On failure the descriptor stays in screen_fd_ for the destructor to close, and pixels_ stays
    // null.
    if (screen_fd_ < 0 || ::ftruncate(screen_fd_, static_cast<off_t>(size)) != 0)
        return false;
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, screen_fd_, 0);
    if (map == MAP_FAILED)
        return false;
    pixels_ = static_cast<std::uint32_t*>(map);
    return true;
}

void Screen::Unmap(Surface& surface) {
    if (surface.map != nullptr)
        ::munmap(surface.map, surface.size);
    // Cleared so that a second call on the same surface does nothing.
    surface.map = nullptr;
}

std::uint32_t Screen::Attach(std::uint32_t client_id, std::uint32_t hwnd, int fd,
                             const wire::SurfaceRequest& r) {
    // Closes the descriptor on every return path, success included: a mapping stays valid after
    // its descriptor is closed.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    if (fd < 0)
        return ERROR_INVALID_PARAMETER;
    // The sides are checked first, so r.width * 4 is at most 16384 and cannot overflow. The stride
    // is at most 32768, so the largest mapping is 32768 * 4096 bytes, or 128 MiB.
    if (r.width <= 0 || r.height <= 0 || r.width > kMaxSide || r.height > kMaxSide ||
        r.stride < r.width * 4 || r.stride > kMaxSide * 4 * 2)
        return ERROR_INVALID_PARAMETER;
    // Only a memfd that can no longer shrink is read: anything else could fault the server when cut short.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // The query returns -1 for a file that does not support seals, so ordinary files are turned
    // away here too.
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0)
        return ERROR_ACCESS_DENIED;
    struct stat info {};
    const std::size_t need = static_cast<std::size_t>(r.stride) * static_cast<std::size_t>(r.height);
    // The file may be larger than needed; only `need` bytes are mapped and later read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) < need)
        return ERROR_INVALID_PARAMETER;
    void* map = ::mmap(nullptr, need, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    // The old surface goes only after the new mapping has succeeded, so a failed Attach leaves the
    // window's last picture in place.
    Detach(hwnd);
    surfaces_[hwnd] = {client_id, map, need, r.width, r.height, r.stride};
    return ERROR_SUCCESS;
}

void Screen::Detach(std::uint32_t hwnd) {
    const auto it = surfaces_.find(hwnd);
    if (it == surfaces_.end())
        return;
    Unmap(it->second);
    surfaces_.erase(it);
}

void Screen::DetachClient(std::uint32_t client_id) {
    for (auto it = surfaces_.begin(); it != surfaces_.end();) {
        if (it->second.client_id == client_id) {
            Unmap(it->second);
            it = surfaces_.erase(it);
        } else {
            ++it;
        }
    }
    // A client that is gone can no longer clear its wait cursor, so it is cleared for it.
    if (wait_cursor_client_ == client_id)
        wait_cursor_client_ = 0;
}

// There is one slot for all clients: the last one to ask holds it, and a clear from any other
// client changes nothing.
void Screen::SetWaitCursor(std::uint32_t client_id, bool wait) {
    if (wait)
        wait_cursor_client_ = client_id;
    else if (wait_cursor_client_ == client_id)
        wait_cursor_client_ = 0;
}

void Screen::StylusDown(int x, int y) {
    stylus_down_ = true;
    stylus_x_ = x;
    stylus_y_ = y;
    // A steady clock, so that setting the device's time does not make the ring jump.
    stylus_since_ = std::chrono::steady_clock::now();
}

void Screen::StylusGone() {
    stylus_down_ = false;
}

bool Screen::StylusNear(int x, int y) const {
    const int slack = gdi::Scale(5);
    // The distance is checked on each axis by itself, so the area is a square around the point,
    // with its edges included.
    return stylus_down_ && std::abs(x - stylus_x_) <= slack && std::abs(y - stylus_y_) <= slack;
}

// The phone's tap-and-hold feedback: after a moment, red dots appear one by one around the stylus, clockwise
// from the top, the ring complete when the hold is.
void Screen::DrawHoldRing(HDC dc) {
    constexpr int kDots = 8;
    constexpr long kDelay = 150;
    const long held = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - stylus_since_)
                                            .count());
    if (!stylus_down_ || held < kDelay)
        return;
    // At 150 ms the quotient is 0 and one dot shows. Each further eighth of the time up to
    // kHoldMilliseconds adds one, so the eighth dot comes at seven eighths; at the end 1 + 8 would
    // give nine, which the min cuts to eight.
    const long shown =
        std::min<long>(kDots, 1 + (held - kDelay) * kDots / (wire::kHoldMilliseconds - kDelay));
    const int radius = gdi::Scale(14);
    const int dot = gdi::Scale(3);
    const HBRUSH red = CreateSolidBrush(RGB(230, 0, 0));
    const HGDIOBJ old_brush = SelectObject(dc, red);
    const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    for (int i = 0; i < shown; ++i) {
        // Dot 0 has angle 0, where the sine is 0 and the cosine 1: straight above the stylus,
        // since y grows downwards and the cosine is subtracted. Dot 2 is at a quarter turn, to the
        // right.
        const double angle = 2 * 3.14159265358979 * i / kDots;
        const int cx = stylus_x_ + static_cast<int>(std::lround(radius * std::sin(angle)));
        const int cy = stylus_y_ - static_cast<int>(std::lround(radius * std::cos(angle)));
        // The right and bottom edges are exclusive, so the + 1 makes the box 2 * dot + 1 pixels
        // wide with cx and cy in its middle.
        Ellipse(dc, cx - dot, cy - dot, cx + dot + 1, cy + dot + 1);
    }
    // The old objects go back first, because a brush must not be deleted while it is selected into
    // a DC.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(red);
}

std::uint32_t Screen::Compose(WindowTree& tree, std::uint32_t only, wire::ScreenAnswer& answer) {
    if (pixels_ == nullptr)
        return ERROR_NOT_SUPPORTED;
    // Held until the function returns, so DrawChrome draws under this lock as well.
    const std::lock_guard guard(gdi::Lock());
    auto screen = gdi::WrapPixels(pixels_, width_, height_, width_ * 4);
    if (!screen)
        return ERROR_NOT_ENOUGH_MEMORY;
    pixman_region32_t all;
    pixman_region32_init_rect(&all, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    HDC dc = gdi::CreateSurfaceDc(screen, {0, 0}, all);
    pixman_region32_fini(&all);
    // The desktop and its empty menu-bar strip.
    const int bar = gdi::Scale(26);
    const RECT desktop{0, 0, width_, height_};
    HBRUSH background = CreateSolidBrush(RGB(226, 233, 244));
    FillRect(dc, &desktop, background);
    DeleteObject(background);
    // With a bar of 26 on a screen 320 high, the strip covers rows 294 to 319 and its shadow line
    // is row 294.
    const RECT strip{0, height_ - bar, width_, height_};
    FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
    const RECT strip_line{0, height_ - bar, width_, height_ - bar + 1};
    FillRect(dc, &strip_line, GetSysColorBrush(COLOR_BTNSHADOW));
    // The windows, from the back to the front.
    const auto& order = tree.top_level();
    // The list runs from front to back, so it is walked in reverse and the front-most window is
    // painted last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const WindowTree::Window* w = tree.Find(*it);
        if (w == nullptr || *it == tree.desktop() || (w->info.style & WS_VISIBLE) == 0)
            continue;
        const auto s = surfaces_.find(*it);
        if (s == surfaces_.end())
            continue;
        const Surface& surface = s->second;
        pixman_image_t* image =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, surface.width, surface.height,
                                     static_cast<std::uint32_t*>(surface.map), surface.stride);
        if (image == nullptr)
            continue;
        // Window and surface sizes can differ, for example after a resize that no new surface has
        // followed yet. A 240 x 200 surface in a 240 x 268 window copies 200 rows; without the
        // minimum, the rest would be read from outside the image and painted black over what lies
        // behind.
        const int cx = std::min(surface.width, w->info.cx);
        const int cy = std::min(surface.height, w->info.cy);
        pixman_image_composite32(PIXMAN_OP_SRC, image, nullptr, screen->image, 0, 0, 0, 0, w->info.x,
                                 w->info.y, cx, cy);
        pixman_image_unref(image);
    }
    // Drawn after the windows, so a window placed over the top bar cannot cover it.
    DrawChrome(tree);
    // A device that sleeps has its display off.
    if (DWORD power = 0;
        GetSystemPowerState(nullptr, 0, &power) == ERROR_SUCCESS && power != POWER_STATE_ON) {
        // Painted last, over the chrome too. If the power state cannot be read, the picture stays
        // as composed.
        const RECT everything{0, 0, width_, height_};
        FillRect(dc, &everything, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    DeleteDC(dc);
    // By default the answer covers the whole screen. A handle in `only` narrows just this
    // rectangle, not what was painted.
    answer = {width_, height_, dpi_, 0, 0, width_, height_};
    if (only != 0) {
        const WindowTree::Window* w = tree.Find(only);
        if (w == nullptr)
            return ERROR_INVALID_WINDOW_HANDLE;
        // A child's rectangle is relative to its parent: add the parents' positions (64 levels of 32-bit
        // positions at most, which 64 bits hold).
        std::int64_t x = w->info.x;
        std::int64_t y = w->info.y;
        for (const WindowTree::Window* p = tree.Find(w->info.parent); p != nullptr && w->info.parent != 0;
             p = p->info.parent != 0 ? tree.Find(p->info.parent) : nullptr) {
            x += p->info.x;
            y += p->info.y;
        }
        // Both edges are clamped and then subtracted. On a screen 240 wide, a window at x = -20
        // with cx = 100 has its edges at 0 and 80, so cx becomes 80; one at x = 300 with cx = 50
        // has both at 240, so cx becomes 0.
        const auto on_screen = [](std::int64_t v, int side) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, side));
        };
        const auto x1 = on_screen(x, width_);
        const auto y1 = on_screen(y, height_);
        answer.x = x1;
        answer.y = y1;
        answer.cx = on_screen(x + w->info.cx, width_) - x1;
        answer.cy = on_screen(y + w->info.cy, height_) - y1;
    }
    ::msync(pixels_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, MS_ASYNC);
    return ERROR_SUCCESS;
}

// Both the hit test and the drawing of "ok" take the rectangle from here, so they agree.
RECT Screen::DoneButtonRect() const {
    return {width_ - gdi::Scale(30), 0, width_, gdi::Scale(26)};
}

bool Screen::OnDoneButton(WindowTree& tree, int x, int y) const {
    const RECT done = DoneButtonRect();
    // The right and bottom edges are outside, as usual for a RECT.
    if (x < done.left || x >= done.right || y < done.top || y >= done.bottom)
        return false;
    const WindowTree::Window* front = tree.Find(tree.foreground());
    return front != nullptr && tree.foreground() != tree.desktop() &&
           (front->info.ex_style & WS_EX_CAPTIONOKBTN);
}

void Screen::DrawChrome(WindowTree& tree) {
    auto screen = gdi::WrapPixels(pixels_, width_, height_, width_ * 4);
    pixman_region32_t all;
    pixman_region32_init_rect(&all, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    HDC dc = gdi::CreateSurfaceDc(screen, {0, 0}, all);
    pixman_region32_fini(&all);
    const int bar = gdi::Scale(26);
    const RECT top{0, 0, width_, bar};
    FillRect(dc, &top, GetSysColorBrush(COLOR_ACTIVECAPTION));
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    // The clock at the right, the foreground window's title at the left.
    // The device setting "ScreenClock" (System\Device) holds the clock still, for pictures that must not
    // change.
    std::u16string clock_text = ReadDeviceText(u"ScreenClock").substr(0, 16);
    if (clock_text.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // "%H:%M" makes five characters and the terminator, which fit in eight.
        char clock[8];
        std::strftime(clock, sizeof clock, "%H:%M", &local);
        clock_text.assign(clock, clock + std::char_traits<char>::length(clock));
    }
    const WindowTree::Window* front = tree.Find(tree.foreground());
    // A dialog with a Done button shows "ok" at the right end, left of it the clock.
    int right = width_;
    // The top right pixel lies inside the button's rectangle, so this asks only whether the
    // foreground window has the button.
    if (OnDoneButton(tree, width_ - 1, 0)) {
        RECT done = DoneButtonRect();
        DrawTextW(dc, u"ok", -1, &done, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        right = done.left;
    }
    // Where Scale leaves numbers unchanged, a 240 wide screen with "ok" has right = 210 and the
    // clock ends at 204; without it, right = 240 and the clock ends at 234.
    RECT clock_box{0, 0, right - gdi::Scale(6), bar};
    DrawTextW(dc, clock_text.c_str(), -1, &clock_box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SIZE clock_size{};
    GetTextExtentPoint32W(dc, clock_text.c_str(), static_cast<int>(clock_text.size()), &clock_size);
    if (front != nullptr && tree.foreground() != tree.desktop()) {
        // The clock's text starts at right - s(6) - its width, so ending the title at s(12) leaves
        // a gap of s(6) between them. Longer titles end in an ellipsis.
        RECT title{gdi::Scale(6), 0, right - gdi::Scale(12) - clock_size.cx, bar};
        DrawTextW(dc, front->info.text.c_str(), -1, &title,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    } else {
        RECT title{gdi::Scale(6), 0, width_ / 2, bar};
        DrawTextW(dc, u"Start", -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old);
    DeleteObject(bold);
    if (wait_cursor_client_ != 0) {
        // A system cursor from LoadCursorW is shared, so it is not destroyed after use.
        HICON wait = reinterpret_cast<HICON>(LoadCursorW(nullptr, IDC_WAIT));
        const int size = gdi::Scale(32);
        DrawIconEx(dc, (width_ - size) / 2, (height_ - size) / 2, wait, 0, 0, 0, nullptr, DI_NORMAL);
    }
    // Last of all, so the dots lie over the wait cursor.
    DrawHoldRing(dc);
    DeleteDC(dc);
}

}  // namespace vsd::window
