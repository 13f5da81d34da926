// Painting windows: surfaces, device contexts of windows, invalid regions and WM_PAINT, client and window
// geometry, sizing messages and what the screen measures.
#include "platform/window/paint.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/core/handles.h"
#include "platform/gdi/surface.h"
#include "platform/window/connection.h"
#include "platform/window/paint_state.h"
#include "platform/window/window_system.h"

namespace vsd::window {
namespace {

// The state is made on first use. A window whose paint is still null has nothing due, which
// NextWindowToPaint, UpdateWindow and GetUpdateRect rely on.
PaintState& StateOf(LocalWindow& window) {  // caller holds the lock
    if (!window.paint)
        window.paint = std::make_shared<PaintState>();
    return *window.paint;
}

// The client area starts at 0,0 and loses the frame on both sides: a 100 by 50 window with a
// one-pixel frame has a client area of 98 by 48. A window smaller than its frame gets an empty
// area, not a negative one.
RECT ClientOf(const LocalWindow& w) {
    const int b = FrameWidth(w.style);
    return {0, 0, std::max<LONG>(0, w.rect.right - w.rect.left - 2 * b),
            std::max<LONG>(0, w.rect.bottom - w.rect.top - 2 * b)};
}

// A window shows only if it and its parents up to the top-level window have WS_VISIBLE. A parent
// that is not found, or a chain of 64 windows without a top-level one, counts as hidden, which
// also ends the walk on a cycle.
bool VisibleLocked(const LocalWindow& window) {
    const LocalWindow* w = &window;
    for (int depth = 0; w != nullptr && depth < 64; ++depth) {
        if ((w->style & WS_VISIBLE) == 0)
            return false;
        if ((w->style & WS_CHILD) == 0)
            return true;
        auto parent = WindowSystem::Get().FindLocked(w->parent);
        // The raw pointer stays valid after the shared pointer goes out of scope because the
        // window table still owns the parent while the caller holds the lock.
        w = parent.get();
    }
    return false;
}

// Where a window sits in its top-level window's surface, and what of it is visible there.
struct Placement {
    std::shared_ptr<LocalWindow> top;
    POINT window_origin{0, 0};  // the window's top left in the surface
    POINT client_origin{0, 0};
    pixman_region32_t visible;  // of the client area (or the whole window), in surface coordinates
    // The region is initialised here, so that the destructor has a valid one to release even when
    // Place fails before filling it.
    Placement() { pixman_region32_init(&visible); }
    ~Placement() { pixman_region32_fini(&visible); }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;
};

void IntersectBox(pixman_region32_t* region, int x, int y, int w, int h) {
    pixman_region32_t box;
    // pixman takes unsigned sizes: a negative width has to become 0 first, or the cast would turn
    // it into a huge one. An empty box empties the region.
    pixman_region32_init_rect(&box, x, y, static_cast<unsigned>(std::max(0, w)),
                              static_cast<unsigned>(std::max(0, h)));
    pixman_region32_intersect(region, region, &box);
    pixman_region32_fini(&box);
}

// Adds a rectangle to region; an empty one adds nothing.
void UniteBox(pixman_region32_t* region, const RECT& r) {
    // The test also keeps inverted rectangles away from the unsigned casts.
    if (r.right > r.left && r.bottom > r.top)
        pixman_region32_union_rect(region, region, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                   static_cast<unsigned>(r.bottom - r.top));
}

// Takes out of region the visible children of parent that pick chooses, with the parent's client area at
// origin. Caller holds the lock.
template <class Pick>
void ClipOutChildren(pixman_region32_t* region, HWND parent, POINT origin, Pick pick) {
    for (const auto& [value, other] : WindowSystem::Get().windows) {
        if (other->parent != parent || (other->style & WS_CHILD) == 0 || (other->style & WS_VISIBLE) == 0 ||
            !pick(*other))
            continue;
        // A child's rect is relative to its parent's client area; adding origin brings it into the
        // coordinates of region.
        RECT r = other->rect;
        OffsetRect(&r, origin.x, origin.y);
        pixman_region32_t child;
        pixman_region32_init(&child);
        UniteBox(&child, r);
        pixman_region32_subtract(region, region, &child);
        pixman_region32_fini(&child);
    }
}

// True when area (client coordinates) touches the frame, b pixels wide, around the client area c.
bool TouchesFrame(const pixman_region32_t* area, int b, const RECT& c) {
    pixman_region32_t ring;
    pixman_region32_t client;
    pixman_region32_init(&ring);
    pixman_region32_init(&client);
    // The ring is the whole window less its client area. For a 98 by 48 client area and b of 1 the
    // outer box runs from -1,-1 to 99,49, so frame pixels have coordinates outside the client
    // rectangle.
    UniteBox(&ring, {-b, -b, c.right + b, c.bottom + b});
    UniteBox(&client, c);
    pixman_region32_subtract(&ring, &ring, &client);
    pixman_region32_intersect(&ring, &ring, const_cast<pixman_region32_t*>(area));
    const bool touches = pixman_region32_not_empty(&ring);
    pixman_region32_fini(&client);
    pixman_region32_fini(&ring);
    return touches;
}

// Invalidates (RDW_INVALIDATE) or validates area, in the window's client coordinates, and the part of it in
// each child the window covers: every child with RDW_ALLCHILDREN, else only when the window does not clip
// them. A hidden child shows nothing there and is left alone. With RDW_FRAME, a frame that the area touches
// is due again too. Caller holds the lock; area is cut to the client area.
void RedrawLocked(const std::shared_ptr<LocalWindow>& window, pixman_region32_t& area, UINT flags) {
    // The windows are worked through breadth first: stack and areas run in parallel, and each
    // window appends its children with their own copy of the area.
    std::vector<std::shared_ptr<LocalWindow>> stack{window};
    std::vector<pixman_region32_t*> areas{&area};
    std::vector<pixman_region32_t> owned;
    // areas holds pointers into owned, so owned must not reallocate. The reserve here and the
    // capacity test below keep it in place; children beyond that capacity are not visited.
    owned.reserve(256);
    for (std::size_t i = 0; i < stack.size() && i < 256; ++i) {
        LocalWindow& w = *stack[i];
        pixman_region32_t* a = areas[i];
        const int b = FrameWidth(w.style);
        const RECT c = ClientOf(w);
        bool due = false;
        // This must come before the area is cut to the client area, since the cut removes the part
        // that lies on the frame.
        if ((flags & RDW_INVALIDATE) && (flags & RDW_FRAME) && b > 0 && TouchesFrame(a, b, c)) {
            StateOf(w).frame = true;
            due = true;
        }
        IntersectBox(a, 0, 0, c.right, c.bottom);
        const bool inside = pixman_region32_not_empty(a);
        if (inside) {
            PaintState& state = StateOf(w);
            if (flags & RDW_INVALIDATE) {
                pixman_region32_union(&state.invalid, &state.invalid, a);
                // The erase request stays set until BeginPaint takes it: a later invalidation
                // without RDW_ERASE does not cancel it.
                state.erase = state.erase || (flags & RDW_ERASE);
                due = true;
            } else {
                pixman_region32_subtract(&state.invalid, &state.invalid, a);
            }
        }
        // Only new work wakes the thread; validating leaves it asleep.
        if (due && w.queue)
            w.queue->wake.notify_all();
        // Children show only inside the client area, so when nothing of the area is left there,
        // none of them can be affected.
        if (!inside || (!(flags & RDW_ALLCHILDREN) && (w.style & WS_CLIPCHILDREN)))
            continue;
        for (const auto& [value, child] : WindowSystem::Get().windows) {
            if (child->parent != w.hwnd || (child->style & WS_CHILD) == 0 ||
                (child->style & WS_VISIBLE) == 0 || owned.size() >= owned.capacity())
                continue;
            owned.emplace_back();
            pixman_region32_init(&owned.back());
            pixman_region32_copy(&owned.back(), a);
            const int child_b = FrameWidth(child->style);
            // Moves the area from the parent's client coordinates to the child's. For a child at
            // 10,20 with a one-pixel frame, the box 0,0 to 50,50 becomes -11,-21 to 39,29; the
            // child's own turn then cuts it to its client area.
            pixman_region32_translate(&owned.back(), -(child->rect.left + child_b),
                                      -(child->rect.top + child_b));
            stack.push_back(child);
            areas.push_back(&owned.back());
        }
    }
    for (auto& r : owned)
        pixman_region32_fini(&r);
}

// Caller holds the lock. False when the window or one of its parents is not of this process.
bool Place(const std::shared_ptr<LocalWindow>& window, bool client, Placement& out) {
    // The chain runs from the window up to its top-level window and is then walked backwards, so
    // that origins add up and clips narrow from the outside in. The shared pointers keep each
    // window alive on the way.
    std::vector<std::shared_ptr<LocalWindow>> chain{window};
    while ((chain.back()->style & WS_CHILD) && chain.size() < 64) {
        auto parent = WindowSystem::Get().FindLocked(chain.back()->parent);
        if (!parent)
            return false;
        chain.push_back(parent);
    }
    out.top = chain.back();
    // From the top-level window down: each window's client area clips what lies inside it.
    const LocalWindow& top = *out.top;
    // The constructor already initialised this region; it has to be released before it is
    // initialised again with the surface's rectangle.
    pixman_region32_fini(&out.visible);
    pixman_region32_init_rect(&out.visible, 0, 0, static_cast<unsigned>(top.rect.right - top.rect.left),
                              static_cast<unsigned>(top.rect.bottom - top.rect.top));
    POINT origin{0, 0};
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const LocalWindow& w = **it;
        if (it != chain.rbegin()) {
            // Siblings clip each other: the ones in front keep their areas.
            ClipOutChildren(&out.visible, w.parent, origin,
                            [&w](const LocalWindow& other) { return other.z_order < w.z_order; });
            // In a framed top-level window, a framed child at 10,20 starts from the parent's
            // client origin 1,1, so its window origin is 11,21 and its client origin 12,22.
            origin.x += w.rect.left;
            origin.y += w.rect.top;
        }
        const int b = FrameWidth(w.style);
        const bool last = std::next(it) == chain.rend();
        out.window_origin = origin;
        // Only the target window itself may keep its frame in the region, and only for a window
        // DC. The windows above it clip to their client areas, or a child could draw over a
        // parent's frame.
        if (last && !client) {
            IntersectBox(&out.visible, origin.x, origin.y, w.rect.right - w.rect.left,
                         w.rect.bottom - w.rect.top);
        } else {
            const RECT c = ClientOf(w);
            IntersectBox(&out.visible, origin.x + b, origin.y + b, c.right, c.bottom);
        }
        if (!last || client)
            origin = {origin.x + b, origin.y + b};
    }
    // For a window DC the frame was not added in the last step, so this equals window_origin.
    out.client_origin = origin;
    // A window that clips its children leaves their areas to them.
    if (client && (window->style & WS_CLIPCHILDREN))
        ClipOutChildren(&out.visible, window->hwnd, origin, [](const LocalWindow&) { return true; });
    return true;
}

// The top-level window's surface at its current size; made (or made again) as needed. Caller holds the lock.
std::shared_ptr<Surface> SurfaceLocked(LocalWindow& top, bool& made) {
    made = false;
    PaintState& state = StateOf(top);
    // The sides are held between 1 and the largest bitmap side, so an empty window still gets a
    // surface that can be mapped.
    const int w = std::clamp<int>(top.rect.right - top.rect.left, 1, gdi::kMaxBitmapSide);
    const int h = std::clamp<int>(top.rect.bottom - top.rect.top, 1, gdi::kMaxBitmapSide);
    if (state.surface && state.surface->width == w && state.surface->height == h)
        return state.surface;
    auto surface = std::make_shared<Surface>();
    surface->width = w;
    surface->height = h;
    surface->bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // The surface lives in a memory file so that its descriptor can be handed to the server, which
    // then shares the same pixels. The seals fix its size: neither side can later shrink the file
    // under the other's mapping, and no further seals can be added.
    surface->fd = ::memfd_create("vsd-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (surface->fd < 0 || ::ftruncate(surface->fd, static_cast<off_t>(surface->bytes)) != 0 ||
        ::fcntl(surface->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return state.surface;
    void* map = ::mmap(nullptr, surface->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, surface->fd, 0);
    if (map == MAP_FAILED)
        return state.surface;
    surface->pixels = static_cast<std::uint32_t*>(map);
    // A new surface starts as the window's background; the old pixels are kept where they still fit.
    std::fill(surface->pixels, surface->pixels + surface->bytes / 4, 0xFFFFFFu);
    if (state.surface) {
        // Copied row by row because the rows of the two surfaces differ in length when the width
        // changed. Going from 100 by 50 to 80 by 60 keeps 80 pixels in each of 50 rows; the last
        // 10 rows stay background.
        for (int y = 0; y < std::min(h, state.surface->height); ++y)
            std::copy_n(state.surface->pixels + static_cast<std::size_t>(y) * state.surface->width,
                        std::min(w, state.surface->width), surface->pixels + static_cast<std::size_t>(y) * w);
    }
    surface->bitmap = gdi::WrapPixels(surface->pixels, w, h, w * 4);
    state.surface = surface;
    made = true;
    return surface;
}

void Attach(HWND hwnd, const std::shared_ptr<Surface>& surface) {
    auto* server = Server();
    if (!server || !surface)
        return;
    // The last size is the length of a row in bytes, four to a pixel. The server needs it together
    // with the descriptor to read the surface.
    wire::SurfaceRequest request{HandleValue(hwnd), surface->width, surface->height, surface->width * 4};
    server->CallPassing(wire::Kind::kAttachSurface, request, surface->fd);
}

// Makes a device context that draws into the top-level window's surface, with its origin at the
// window's client or outer corner and its clip at what is visible. With validate, it also narrows
// the clip to the invalid region and empties that region. Null with the last error set on failure.
HDC MakeDc(HWND hwnd, bool client, const RECT* clip_client, bool validate, RECT* paint_box) {
    std::shared_ptr<Surface> surface;
    bool made = false;
    HWND top_hwnd = nullptr;
    HDC dc = nullptr;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        auto window = WindowSystem::Get().FindLocked(hwnd);
        Placement place;
        if (!window || !Place(window, client, place)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        surface = SurfaceLocked(*place.top, made);
        top_hwnd = place.top->hwnd;
        if (!surface || !surface->bitmap) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        PaintState& state = StateOf(*window);
        if (validate) {
            // BeginPaint: only the invalid part, which is valid from now on.
            pixman_region32_t invalid;
            pixman_region32_init(&invalid);
            pixman_region32_copy(&invalid, &state.invalid);
            // The invalid region is in client coordinates, the clip in surface coordinates. With
            // the client origin at 12,22, an invalid box 5,5 to 20,20 clips drawing to 17,27 to
            // 32,42, while paint_box still reports 5,5 to 20,20.
            pixman_region32_translate(&invalid, place.client_origin.x, place.client_origin.y);
            pixman_region32_intersect(&place.visible, &place.visible, &invalid);
            pixman_region32_fini(&invalid);
            const pixman_box32_t* box = pixman_region32_extents(&state.invalid);
            if (paint_box != nullptr)
                *paint_box = pixman_region32_not_empty(&state.invalid)
                                 ? RECT{box->x1, box->y1, box->x2, box->y2}
                                 : RECT{};
            // box points into this region, so it may be cleared only after paint_box is filled.
            pixman_region32_clear(&state.invalid);
        }
        (void)clip_client;
        const POINT origin = client ? place.client_origin : place.window_origin;
        dc = gdi::CreateSurfaceDc(surface->bitmap, origin, place.visible);
    }
    // The server call waits until the lock is released. It is needed only for a new surface: later
    // drawing goes into memory the server already has.
    if (made)
        Attach(top_hwnd, surface);
    return dc;
}

}  // namespace

// A surface abandoned halfway in SurfaceLocked also ends here, so both the mapping and the
// descriptor may be missing.
Surface::~Surface() {
    if (pixels != nullptr)
        ::munmap(pixels, bytes);
    if (fd >= 0)
        ::close(fd);
}

int FrameWidth(DWORD style) {
    // One bit or both give the same single pixel. The client size, the placement of children and
    // WM_NCPAINT all count on this width.
    return (style & (WS_BORDER | WS_DLGFRAME)) ? 1 : 0;
}

// Picks a window of this queue that is visible and has an invalid area or a frame due; null when
// there is none. It reads the window table without locking, so the caller must hold the lock.
HWND NextWindowToPaint(const ThreadQueue& queue) {
    HWND found = nullptr;
    for (const auto& [value, window] : WindowSystem::Get().windows) {
        if (window->queue.get() != &queue || !window->paint || window->destroying)
            continue;
        const PaintState& state = *window->paint;
        if (!pixman_region32_not_empty(const_cast<pixman_region32_t*>(&state.invalid)) && !state.frame)
            continue;
        if (!VisibleLocked(*window))
            continue;
        // Parents first: a child waits while its parent still has to paint.
        bool parent_pending = false;
        if (window->style & WS_CHILD) {
            auto parent = WindowSystem::Get().FindLocked(window->parent);
            parent_pending =
                parent && parent->paint &&
                pixman_region32_not_empty(const_cast<pixman_region32_t*>(&parent->paint->invalid));
        }
        if (!parent_pending)
            return window->hwnd;
        // A child whose parent is still pending is only remembered. It is returned if no better
        // window turns up, for instance when the parent belongs to another thread's queue, so that
        // it is not held back for good.
        found = window->hwnd;
    }
    return found;
}

void InvalidateWhole(HWND hwnd) {
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        auto window = WindowSystem::Get().FindLocked(hwnd);
        if (!window)
            return;
        // The redraw below does not pass RDW_FRAME, so the window's own frame has to be marked
        // here. The block ends before RedrawWindow, which takes the lock itself.
        StateOf(*window).frame = FrameWidth(window->style) > 0;
    }
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Lists the visible siblings that overlap the child and have a lower z_order, meaning they are in
// front. RepaintRestacked compares such a list from before a change of order with one from after
// it, so the caller must take the first before restacking.
std::vector<HWND> SiblingsInFront(HWND child) {
    std::vector<HWND> found;
    std::lock_guard guard(WindowSystem::Get().lock);
    auto window = WindowSystem::Get().FindLocked(child);
    if (!window || (window->style & WS_CHILD) == 0)
        return found;
    for (const auto& [value, other] : WindowSystem::Get().windows) {
        RECT overlap{};
        if (other->parent == window->parent && (other->style & WS_CHILD) && (other->style & WS_VISIBLE) &&
            other->z_order < window->z_order && IntersectRect(&overlap, &other->rect, &window->rect))
            found.push_back(other->hwnd);
    }
    return found;
}

void RepaintRestacked(HWND child, const std::vector<HWND>& in_front_before) {
    if (!IsWindowVisible(child))
        return;
    const std::vector<HWND> in_front = SiblingsInFront(child);
    const auto contains = [](const std::vector<HWND>& list, HWND h) {
        return std::find(list.begin(), list.end(), h) != list.end();
    };
    // Over a sibling that was in front of it: the child paints again; a sibling now in front paints again.
    if (std::any_of(in_front_before.begin(), in_front_before.end(),
                    [&](HWND h) { return !contains(in_front, h); }))
        InvalidateWhole(child);
    for (const HWND h : in_front) {
        if (!contains(in_front_before, h))
            InvalidateWhole(h);
    }
}

// Records, before a child moves, hides or goes away, the part of its parent it covers, less what
// siblings in front cover. The area is kept in the parent's client coordinates. For a window that
// is not a shown child it stays empty, and RepaintUncovered then does nothing.
CoveredArea::CoveredArea(HWND child) : child_(child) {
    pixman_region32_init(&shown_);
    std::lock_guard guard(WindowSystem::Get().lock);
    auto window = WindowSystem::Get().FindLocked(child);
    if (!window || (window->style & WS_CHILD) == 0 || window->destroying || !VisibleLocked(*window))
        return;
    parent_ = window->parent;
    UniteBox(&shown_, window->rect);
    ClipOutChildren(&shown_, parent_, {0, 0},
                    [&window](const LocalWindow& other) { return other.z_order < window->z_order; });
}

void CoveredArea::RepaintUncovered() {
    std::lock_guard guard(WindowSystem::Get().lock);
    auto parent = WindowSystem::Get().FindLocked(parent_);
    if (!parent || !pixman_region32_not_empty(&shown_))
        return;
    // What the child still covers there stays its own; it never showed outside its parent's client area.
    const RECT client = ClientOf(*parent);
    IntersectBox(&shown_, 0, 0, client.right, client.bottom);
    auto window = WindowSystem::Get().FindLocked(child_);
    // Only a child that still shows under the same parent keeps its new rectangle. If it was
    // hidden, destroyed or given another parent, the whole recorded area is uncovered.
    if (window && window->parent == parent_ && !window->destroying && VisibleLocked(*window)) {
        pixman_region32_t now;
        pixman_region32_init(&now);
        UniteBox(&now, window->rect);
        pixman_region32_subtract(&shown_, &shown_, &now);
        pixman_region32_fini(&now);
    }
    // The parent's surface still has the child's old pixels there, so the parent, the siblings
    // under the area and any frames it touches are all made due.
    RedrawLocked(parent, shown_, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    // Emptied so that a second call does not repaint the same area again.
    pixman_region32_clear(&shown_);
}

// To be called once the new rectangle is stored, as it reads the position from the window. The
// values are copied under the lock and the message is sent after it is released, since the
// procedure may call back into the window functions.
void AfterPositionChanged(HWND hwnd, bool moved, bool sized, bool redraw) {
    RECT r{};
    DWORD style = 0;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        auto window = WindowSystem::Get().FindLocked(hwnd);
        if (!window)
            return;
        r = window->rect;
        style = window->style;
    }
    WINDOWPOS pos{hwnd,
                  nullptr,
                  static_cast<int>(r.left),
                  static_cast<int>(r.top),
                  static_cast<int>(r.right - r.left),
                  static_cast<int>(r.bottom - r.top),
                  (moved ? 0u : SWP_NOMOVE) | (sized ? 0u : SWP_NOSIZE) | SWP_NOZORDER};
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // A child's pixels are in its top-level window's surface, which keeps the old ones where it was; a
    // top-level window's surface moves with it.
    if (redraw && (style & WS_VISIBLE) && (sized || (moved && (style & WS_CHILD))))
        InvalidateWhole(hwnd);
}

// The default handling of the painting and position messages. An empty result means the message is
// not one of these and the caller has to deal with it; a result of 0 means it was handled.
std::optional<LRESULT> DefaultPaintProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            // A window that can print its client area (the controls) paints that way.
            PAINTSTRUCT ps;
            // BeginPaint empties the invalid region even if the window draws nothing, so the same
            // WM_PAINT does not come back endlessly.
            HDC dc = BeginPaint(hwnd, &ps);
            if (dc != nullptr)
                SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), 0x0004 /* PRF_CLIENT */);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = nullptr;
            {
                std::lock_guard guard(WindowSystem::Get().lock);
                auto window = WindowSystem::Get().FindLocked(hwnd);
                if (window && window->window_class)
                    brush = window->window_class->wc.hbrBackground;
            }
            // With no brush nothing is erased, and the 0 makes BeginPaint report fErase, which
            // leaves the background to the window's own painting.
            if (brush == nullptr)
                return 0;
            // A class brush may be a system colour index plus one.
            const auto bits = reinterpret_cast<std::uintptr_t>(brush);
            // The stored value is one more than the index, so that index 0 differs from no brush:
            // 6 stands for index 5, COLOR_WINDOW.
            if (bits > 0 && bits <= 31)
                brush = GetSysColorBrush(static_cast<int>(bits - 1));
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
            return 1;
        }
        case WM_NCPAINT: {
            HDC dc = GetWindowDC(hwnd);
            RECT r{};
            GetWindowRect(hwnd, &r);
            // A window DC has its origin at the window's outer corner, so the screen rectangle is
            // moved to start at 0,0.
            OffsetRect(&r, -r.left, -r.top);
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            ReleaseDC(hwnd, dc);
            return 0;
        }
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
            if (pos == nullptr)
                return 0;
            // WM_MOVE and WM_SIZE come from here, so a window procedure that handles
            // WM_WINDOWPOSCHANGED without passing it on does not get them.
            if (!(pos->flags & SWP_NOMOVE))
                SendMessageW(hwnd, WM_MOVE, 0,
                             MAKELPARAM(static_cast<WORD>(pos->x), static_cast<WORD>(pos->y)));
            if (!(pos->flags & SWP_NOSIZE)) {
                RECT client{};
                GetClientRect(hwnd, &client);
                SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                             MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
            }
            return 0;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace vsd::window

using namespace vsd::window;

HDC GetDC(HWND hwnd) {
    if (hwnd == nullptr)
        return vsd::gdi::CreateScreenDc();
    return MakeDc(hwnd, true, nullptr, false, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
    if (hwnd == nullptr)
        return vsd::gdi::CreateScreenDc();
    return MakeDc(hwnd, false, nullptr, false, nullptr);
}

int ReleaseDC(HWND, HDC dc) {
    return DeleteDC(dc) ? 1 : 0;
}

// Takes the pending flags, has the frame and background painted and returns a context clipped to
// the invalid area. The area is validated here and not in EndPaint, so whatever is invalidated
// while painting stays due for the next WM_PAINT.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (paint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = {};
    bool erase = false;
    bool frame = false;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        auto window = WindowSystem::Get().FindLocked(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        PaintState& state = StateOf(*window);
        erase = state.erase;
        frame = state.frame;
        // Cleared before any message is sent, so that a request made by the handlers of those
        // messages is not lost.
        state.erase = false;
        state.frame = false;
    }
    if (frame)
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = MakeDc(hwnd, true, nullptr, true, &paint->rcPaint);
    if (dc == nullptr)
        return nullptr;
    paint->hdc = dc;
    // fErase is TRUE only when an erase was due and the window answered 0, meaning that it did not
    // erase. Without a due erase no message is sent.
    paint->fErase =
        erase && SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr)
        return FALSE;
    return ReleaseDC(hwnd, paint->hdc) != 0 ? TRUE : FALSE;
}

// A region takes precedence over a rectangle. Without RDW_INVALIDATE in flags, the area is
// validated instead.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    bool update = false;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        auto window = WindowSystem::Get().FindLocked(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // The area in this window's client coordinates; no rectangle nor region: the whole window.
        pixman_region32_t area;
        pixman_region32_init(&area);
        if (auto rgn = vsd::gdi::Lookup<vsd::gdi::Region>(region, vsd::gdi::Kind::kRegion)) {
            pixman_region32_copy(&area, &rgn->region);
        } else if (rect != nullptr) {
            UniteBox(&area, *rect);
        } else {
            // In client coordinates the whole window begins at minus the frame width: for a 100 by
            // 50 window with a one-pixel frame it runs from -1,-1 to 99,49. That lets RDW_FRAME
            // see that the frame is touched.
            const int b = FrameWidth(window->style);
            UniteBox(&area, {-b, -b, window->rect.right - window->rect.left - b,
                             window->rect.bottom - window->rect.top - b});
        }
        RedrawLocked(window, area, flags);
        pixman_region32_fini(&area);
        update = flags & RDW_UPDATENOW;
    }
    // UpdateWindow takes the lock and sends WM_PAINT, so it runs after this function has released
    // the lock.
    if (update)
        UpdateWindow(hwnd);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    // No RDW_INVALIDATE, so RedrawLocked subtracts the area. Children are validated with it unless
    // the window has WS_CLIPCHILDREN.
    return RedrawWindow(hwnd, rect, nullptr, 0);
}

// Sends WM_PAINT at once instead of leaving it to the message loop. A due frame is enough even
// with nothing invalid in the client area. A hidden window gets no message and keeps its invalid
// area; the result is TRUE all the same.
BOOL UpdateWindow(HWND hwnd) {
    bool due = false;
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        auto window = WindowSystem::Get().FindLocked(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        due = window->paint && (pixman_region32_not_empty(&window->paint->invalid) || window->paint->frame) &&
              VisibleLocked(*window);
    }
    if (due)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// Only looks: the area stays invalid. A window with just its frame due answers FALSE and an empty
// rectangle.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    std::lock_guard guard(WindowSystem::Get().lock);
    auto window = WindowSystem::Get().FindLocked(hwnd);
    if (!window)
        return FALSE;
    RECT box{};
    bool any = false;
    if (window->paint && pixman_region32_not_empty(&window->paint->invalid)) {
        const pixman_box32_t* b = pixman_region32_extents(&window->paint->invalid);
        box = {b->x1, b->y1, b->x2, b->y2};
        any = true;
    }
    if (rect != nullptr)
        *rect = box;
    return any ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard guard(WindowSystem::Get().lock);
        if (auto window = WindowSystem::Get().FindLocked(hwnd)) {
            *rect = ClientOf(*window);
            return TRUE;
        }
    }
    // A window that this process does not hold is measured from what Describe reports, with the
    // same frame rule as ClientOf.
    const auto info = Describe(hwnd);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const int b = FrameWidth(info->style);
    *rect = {0, 0, std::max(0, info->cx - 2 * b), std::max(0, info->cy - 2 * b)};
    return TRUE;
}

namespace {

// The screen position of a window's client origin.
bool ClientOrigin(HWND hwnd, POINT* origin) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r))
        return false;
    const auto info = Describe(hwnd);
    // If the window can no longer be described, it is treated as having no frame.
    const int b = info ? FrameWidth(info->style) : 0;
    *origin = {r.left + b, r.top + b};
    return true;
}

}  // namespace

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    POINT o{};
    if (point == nullptr || !ClientOrigin(hwnd, &o))
        return FALSE;
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    POINT o{};
    if (point == nullptr || !ClientOrigin(hwnd, &o))
        return FALSE;
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// A null window stands for the screen, whose origin is 0,0. With client origins 10,20 and 4,5 the
// offset is 6,15, so point 1,1 becomes 7,16; the offset is returned with x in the low word and y
// in the high word.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a{0, 0};
    POINT b{0, 0};
    if ((from != nullptr && !ClientOrigin(from, &a)) || (to != nullptr && !ClientOrigin(to, &b)))
        return 0;
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Equal origins also return 0, the value for failure, so the last error is cleared to let the
    // caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    // The front-most visible child containing the point (client coordinates of the parent), else the parent.
    HWND child = GetWindow(parent, GW_CHILD);
    // GetWindow is called afresh for each step, without the lock held between steps, so the order
    // may change meanwhile; the limit keeps the walk finite.
    for (int i = 0; child != nullptr && i < 4096; ++i, child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);
        POINT p = point;
        // Children are measured in screen coordinates, so the point is converted before the test.
        ClientToScreen(parent, &p);
        if (IsWindowVisible(child) && PtInRect(&r, p))
            return child;
    }
    RECT client{};
    GetClientRect(parent, &client);
    // A point outside the client area that hits no child gives null, not the parent; callers that
    // walk down take both as the end.
    return PtInRect(&client, point) ? parent : nullptr;
}

// Finds the first visible top-level window that contains the point, in the front-to-back order of
// EnumWindows, then goes down through its children. The desktop is left out of the search, as it
// would match too, and is the answer when nothing else does.
HWND WindowFromPoint(POINT point) {
    std::pair<POINT, HWND> search{point, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<std::pair<POINT, HWND>*>(param);
            RECT r{};
            if (hwnd != GetDesktopWindow() && IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r) &&
                PtInRect(&r, s->first)) {
                s->second = hwnd;
                // FALSE stops the enumeration, so windows further back cannot replace the one
                // found.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    HWND at = search.second;
    // Down through the children to the deepest one under the point.
    for (int depth = 0; at != nullptr && depth < 64; ++depth) {
        POINT p = point;
        ScreenToClient(at, &p);
        HWND child = ChildWindowFromPoint(at, p);
        if (child == nullptr || child == at)
            break;
        at = child;
    }
    return at != nullptr ? at : GetDesktopWindow();
}

// Lengths given through Scale follow the display's resolution, while borders and edges are fixed
// pixel counts; the border of 1 has to agree with FrameWidth. An index not listed gives 0, without
// an error.
int GetSystemMetrics(int index) {
    using vsd::gdi::Scale;
    const vsd::gdi::Display d = vsd::gdi::CurrentDisplay();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
            return d.width;
        case SM_CYSCREEN:
            return d.height;
        case SM_CYFULLSCREEN:
            return d.height - Scale(26);
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return Scale(13);
        case SM_CYCAPTION:
        case SM_CYMENU:
            return Scale(26);
        case SM_CXBORDER:
        case SM_CYBORDER:
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 1;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
            return Scale(32);
        case SM_CXSMICON:
        case SM_CYSMICON:
            return Scale(16);
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return Scale(8);
        default:
            return 0;
    }
}
