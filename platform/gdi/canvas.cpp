/*
 * Draws on a DC's bitmap through pixman, keeping every write inside the DC's clip. Constructing a
 * Canvas takes the GDI lock, resolves the handle and caches the surface, offset and clip; the
 * drawing methods then work on these in target coordinates. They use the surface without testing
 * it, so a caller checks ok() first. Raster works on a temporary copy and sends it back through
 * Composite, while ReadPixels stands apart and takes the lock itself.
 */
#include "platform/gdi/canvas.h"

#include <algorithm>

namespace vsd::gdi {

// The lock is the first member, so it is held before the handle is looked up and released after
// the others are gone. The clip is initialised before the handle is tested because the destructor
// frees it in either case.
Canvas::Canvas(HDC dc) : guard_(Lock()), dc_(LookupDc(dc)) {
    pixman_region32_init(&clip_);
    if (!dc_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    surface_ = dc_->Surface();
    offset_ = dc_->Offset();
    if (surface_ != nullptr)
        dc_->Clip(&clip_);
}

Canvas::~Canvas() {
    pixman_region32_fini(&clip_);
}

void Canvas::Fill(const pixman_box32_t* boxes, int count, COLORREF color) {
    pixman_region32_t region;
    // Building one region from all the boxes merges overlaps. The operator is SRC, so the colour
    // replaces what is there instead of blending with it.
    pixman_region32_init_rects(&region, boxes, count);
    pixman_region32_intersect(&region, &region, &clip_);
    int n = 0;
    const pixman_box32_t* clipped = pixman_region32_rectangles(&region, &n);
    if (n > 0) {
        const pixman_color_t c = PixmanColor(color);
        pixman_image_fill_boxes(PIXMAN_OP_SRC, surface_->image, &c, n, clipped);
    }
    pixman_region32_fini(&region);
}

void Canvas::Fill(const pixman_box32_t& box, const Brush& brush) {
    if (box.x2 <= box.x1 || box.y2 <= box.y1)
        return;
    if (brush.log.lbStyle == BS_NULL)
        return;
    // Subtracting the offset ties the pattern to the origin, not to the box: with an offset of 10,
    // a box starting at 13 begins at pattern column 3, so adjacent fills join without a seam.
    if (brush.log.lbStyle == BS_PATTERN && brush.pattern) {
        // The pattern repeats from the DC's origin.
        Composite(PIXMAN_OP_SRC, brush.pattern->image, nullptr, box.x1 - offset_.x, box.y1 - offset_.y, 0, 0,
                  box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
        return;
    }
    Fill(&box, 1, brush.log.lbColor);
}

// The clip is set on the surface's image only for this one call. The limit narrows a copy of the
// region, so clip_ stays whole for the next call.
void Canvas::Composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask, int src_x, int src_y,
                       int mask_x, int mask_y, int x, int y, int width, int height,
                       const pixman_box32_t* limit) {
    if (width <= 0 || height <= 0)
        return;
    pixman_region32_t region;
    pixman_region32_init(&region);
    pixman_region32_copy(&region, &clip_);
    if (limit != nullptr) {
        pixman_region32_t box;
        // The sizes are unsigned, so an inverted limit is held at 0; a width of -5 would otherwise
        // become huge.
        pixman_region32_init_rect(&box, limit->x1, limit->y1,
                                  static_cast<unsigned>(std::max(0, limit->x2 - limit->x1)),
                                  static_cast<unsigned>(std::max(0, limit->y2 - limit->y1)));
        pixman_region32_intersect(&region, &region, &box);
        pixman_region32_fini(&box);
    }
    pixman_image_set_clip_region32(surface_->image, &region);
    pixman_image_composite32(op, source, mask, surface_->image, src_x, src_y, mask_x, mask_y, x, y, width,
                             height);
    // The image outlives this canvas, and a clip left on it would cut off later drawing.
    pixman_image_set_clip_region32(surface_->image, nullptr);
    pixman_region32_fini(&region);
}

void Canvas::Raster(const pixman_box32_t& box, const std::uint32_t* source, DWORD rop) {
    const int w = box.x2 - box.x1;
    const int h = box.y2 - box.y1;
    if (w <= 0 || h <= 0)
        return;
    auto temp = NewBitmap(w, h);
    if (!temp)
        return;
    pixman_image_composite32(PIXMAN_OP_SRC, surface_->image, nullptr, temp->image, box.x1, box.y1, 0, 0, 0, 0,
                             w, h);
    const Brush* brush = dc_->state.brush.get();
    const bool pattern_image = brush != nullptr && brush->log.lbStyle == BS_PATTERN && brush->pattern;
    const std::uint32_t solid = brush != nullptr ? PixelOf(brush->log.lbColor) : 0;
    // The third byte of the code is the truth table. SRCCOPY, 0x00CC0020, gives 0xCC: bits 2, 3, 6
    // and 7, exactly the combinations with S set, so the result is the source.
    const unsigned table = (rop >> 16) & 0xFF;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            std::uint32_t p = solid;
            if (pattern_image) {
                const Bitmap& pat = *brush->pattern;
                // The second modulo makes the index non-negative left of the origin: for -3 and a
                // width of 8, -3 + 8 gives column 5.
                const int px = ((box.x1 + x - offset_.x) % pat.width + pat.width) % pat.width;
                const int py = ((box.y1 + y - offset_.y) % pat.height + pat.height) % pat.height;
                p = pat.storage[static_cast<std::size_t>(py) * static_cast<std::size_t>(pat.width) +
                                static_cast<std::size_t>(px)];
            }
            const std::uint32_t s = source != nullptr ? source[i] : 0;
            const std::uint32_t d = temp->storage[i];
            std::uint32_t result = 0;
            // Bit (P << 2 | S << 1 | D) of the table says what each combination of bits gives.
            for (unsigned combo = 0; combo < 8; ++combo) {
                if (((table >> combo) & 1) == 0)
                    continue;
                result |= ((combo & 4) ? p : ~p) & ((combo & 2) ? s : ~s) & ((combo & 1) ? d : ~d);
            }
            // The inverted terms can set the top byte, which is no part of the colour, so it is
            // cleared.
            temp->storage[i] = result & 0xFFFFFF;
        }
    }
    Composite(PIXMAN_OP_SRC, temp->image, nullptr, 0, 0, 0, 0, box.x1, box.y1, w, h);
}

std::vector<std::uint32_t> ReadPixels(HDC source, int x, int y, int width, int height) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(source);
    Bitmap* bitmap = dc ? dc->Surface() : nullptr;
    if (bitmap == nullptr || width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return {};
    auto temp = NewBitmap(width, height);
    if (!temp)
        return {};
    const POINT o = dc->Offset();
    pixman_image_composite32(PIXMAN_OP_SRC, bitmap->image, nullptr, temp->image, x + o.x, y + o.y, 0, 0, 0, 0,
                             width, height);
    // A member is not moved out by a plain return; the explicit move hands over the pixels without
    // copying them.
    return std::move(temp->storage);
}

}  // namespace vsd::gdi
