// A DC made ready to draw: the GDI lock held, the DC's current clip in its target's coordinates, and the
// primitive fills and composites every drawing call is built from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/gdi/objects.h"

namespace vsd::gdi {

// Target coordinates are held within this distance of the origin: the sum or difference of two of them
// never overflows, and what lies further away cannot show on any surface.
inline constexpr int kCoordinateLimit = 1 << 29;

inline int Bounded(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

class Canvas {
  public:
    explicit Canvas(HDC dc);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // False (with ERROR_INVALID_HANDLE set) when the handle is not a DC or the DC has nothing to draw into.
    bool ok() const { return surface_ != nullptr; }
    DcState& state() { return dc_->state; }
    Bitmap& surface() { return *surface_; }
    pixman_region32_t* clip() { return &clip_; }

    // Logical to target coordinates (within kCoordinateLimit).
    POINT ToDevice(int x, int y) const {
        return {Bounded(std::int64_t{x} + offset_.x), Bounded(std::int64_t{y} + offset_.y)};
    }
    pixman_box32_t ToDevice(const RECT& r) const {
        const POINT from = ToDevice(r.left, r.top);
        const POINT to = ToDevice(r.right, r.bottom);
        return {from.x, from.y, to.x, to.y};
    }
    // The box around everything the clip lets through: drawing work stays within it.
    pixman_box32_t Visible() { return *pixman_region32_extents(&clip_); }
    POINT offset() const { return offset_; }

    // Fills target boxes (clipped) with a colour.
    void Fill(const pixman_box32_t* boxes, int count, COLORREF color);
    // Fills a target box (clipped) with a brush; a null brush paints nothing.
    void Fill(const pixman_box32_t& box, const Brush& brush);
    // pixman_image_composite32 onto the target within the clip (and within `limit` when given).
    void Composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask, int src_x, int src_y,
                   int mask_x, int mask_y, int x, int y, int width, int height,
                   const pixman_box32_t* limit = nullptr);
    // Applies a raster operation on a target box: result = rop(pattern, source, destination), bit by bit.
    // `source` holds box-sized 32-bit pixels (or is null when the operation does not read one).
    void Raster(const pixman_box32_t& box, const std::uint32_t* source, DWORD rop);

  private:
    std::unique_lock<std::recursive_mutex> guard_;
    std::shared_ptr<Dc> dc_;
    Bitmap* surface_ = nullptr;
    POINT offset_{0, 0};
    pixman_region32_t clip_;
};

// The 32-bit pixels of a source rectangle of a DC (clipped to its bitmap, black outside); empty when the
// source is not a DC with pixels.
std::vector<std::uint32_t> ReadPixels(HDC source, int x, int y, int width, int height);

}  // namespace vsd::gdi
