// What painting keeps per window of this process: the invalid region, and for a top-level window the surface
// in shared memory that its pixels live in and the server composes from.
#pragma once

#include <pixman.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/objects.h"
#include "platform/window/window.h"

namespace vsd::window {

struct LocalWindow;
struct ThreadQueue;

struct Surface {
    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();
    int fd = -1;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0;
    int height = 0;
    std::shared_ptr<gdi::Bitmap> bitmap;
};

struct PaintState {
    PaintState() { pixman_region32_init(&invalid); }
    ~PaintState() { pixman_region32_fini(&invalid); }
    PaintState(const PaintState&) = delete;
    PaintState& operator=(const PaintState&) = delete;
    pixman_region32_t invalid;         // client coordinates
    bool erase = false;                // WM_ERASEBKGND is due with the next BeginPaint
    bool frame = false;                // WM_NCPAINT is due
    std::shared_ptr<Surface> surface;  // top-level windows
};

// The first window of the calling thread's queue that needs WM_PAINT (parents before their children).
HWND NextWindowToPaint(const ThreadQueue& queue);  // caller holds the window system's lock
// The border width of a window's style.
int FrameWidth(DWORD style);
// The window's whole area is to be painted again (it was shown, sized or created).
void InvalidateWhole(HWND hwnd);
// The visible windows of this process that lie in front of a child among its siblings and overlap it.
std::vector<HWND> SiblingsInFront(HWND child);
// The child changed places among its siblings (they were in_front_before): the windows that came in front of
// another one where they overlap it are painted again.
void RepaintRestacked(HWND child, const std::vector<HWND>& in_front_before);
// What of a child window shows in its parent, taken before anything can take the child away from there (it
// is destroyed, hidden, moved, sized or given another parent). Afterwards, RepaintUncovered has the parent
// and the siblings that lie under the child paint, with erasing and their frames, the part the child no
// longer covers; the siblings in front of it keep what they show. A top-level window leaves nothing to
// repaint: each one has its own surface, and the server composes the screen from them.
class CoveredArea {
  public:
    explicit CoveredArea(HWND child);
    ~CoveredArea() { pixman_region32_fini(&shown_); }
    CoveredArea(const CoveredArea&) = delete;
    CoveredArea& operator=(const CoveredArea&) = delete;
    void RepaintUncovered();

  private:
    HWND child_;
    HWND parent_ = nullptr;
    pixman_region32_t shown_;  // in the parent's client coordinates
};
// Sends WM_NCCALCSIZE-free sizing: WM_WINDOWPOSCHANGED, and through DefWindowProcW WM_MOVE and WM_SIZE; then
// (with redraw) a sized window paints again, and a moved child too, in its new place.
void AfterPositionChanged(HWND hwnd, bool moved, bool sized, bool redraw);
// DefWindowProcW's painting and sizing part; nullopt for messages it does not handle.
std::optional<LRESULT> DefaultPaintProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Input from the device's hardware (the server's kInputMessage) into the messages of the window under the
// stylus or with the focus.
void QueueInput(HWND top, WPARAM type, LPARAM packed);

}  // namespace vsd::window
