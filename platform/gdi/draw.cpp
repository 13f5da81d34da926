// Fills, outlines, lines, blits and icons.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/gdi/canvas.h"

namespace vsd::gdi {
namespace {

// Orders the corners so that x1 <= x2 and y1 <= y2, which lets callers pass mirrored rectangles:
// {10, 0, 4, 5} becomes {4, 0, 10, 5}. RoundRect depends on this, because its std::clamp calls
// need a width and height that are not negative.
pixman_box32_t Normalized(const pixman_box32_t& b) {
    return {std::min(b.x1, b.x2), std::min(b.y1, b.y2), std::max(b.x1, b.x2), std::max(b.y1, b.y2)};
}

// The part of the segment a-b inside `box` (Liang-Barsky), or nothing; `skipped` is how far along the
// segment it begins, in the steps of the line's longer axis.
std::optional<std::pair<POINT, POINT>> ClipSegment(POINT a, POINT b, const pixman_box32_t& box,
                                                   long* skipped) {
    // The differences are taken as doubles because two far-apart int coordinates could overflow an
    // int subtraction.
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    double t0 = 0, t1 = 1;
    // One entry per box side: left, right, top, bottom. p is the direction of travel towards that
    // side's outside and q the distance from a to the side, negative when a lies beyond it. The
    // box is half-open, so its last pixels are x2 - 1 and y2 - 1.
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {static_cast<double>(a.x) - box.x1, static_cast<double>(box.x2 - 1) - a.x,
                        static_cast<double>(a.y) - box.y1, static_cast<double>(box.y2 - 1) - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so there is no crossing to divide by. It is
        // either wholly beyond the side, and nothing is left, or the side puts no limit on it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return std::nullopt;
            continue;
        }
        // A crossing with negative p enters the box and can only raise t0; one with positive p
        // leaves it and can only lower t1. For (-10,0) to (10,0) and x from 0 up to but not
        // including 5, t0 = -10/-20 = 0.5 and t1 = 14/20 = 0.7. That gives (0,0) to (4,0), with 10
        // steps skipped.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // The last entry comes after the first exit, so the segment passes a corner without touching
    // the box.
    if (t0 > t1)
        return std::nullopt;
    auto at = [&](double t) {
        return POINT{static_cast<int>(std::lround(a.x + t * dx)),
                     static_cast<int>(std::lround(a.y + t * dy))};
    };
    *skipped = std::lround(t0 * std::max(std::abs(dx), std::abs(dy)));
    return std::pair{at(t0), at(t1)};
}

// The pixels of a line from a to b (target coordinates), without b, as boxes of the pen's width; only the
// stretch that can reach `visible` is stepped through.
void LineBoxes(POINT a, POINT b, int width, bool dashed, const pixman_box32_t& visible,
               std::vector<pixman_box32_t>& out) {
    // The margin of width + 1 on each side keeps centre points whose pen box still overlaps the
    // visible area. It also puts a cut end outside what can be seen, so the missing last pixel of
    // a clipped line never shows.
    const pixman_box32_t reach{visible.x1 - width - 1, visible.y1 - width - 1, visible.x2 + width + 1,
                               visible.y2 + width + 1};
    auto inside = [&](POINT p) {
        return p.x >= reach.x1 && p.x < reach.x2 && p.y >= reach.y1 && p.y < reach.y2;
    };
    // Counts steps from the true start of the line, not from where clipping begins. The dash
    // pattern therefore stays in place when only part of the line is visible.
    long step = 0;
    if (!inside(a) || !inside(b)) {
        const auto part = ClipSegment(a, b, reach, &step);
        if (!part)
            return;
        std::tie(a, b) = *part;
    }
    // Bresenham's algorithm for all directions, with dy kept negative so that one error term
    // serves both axes. From (0,0) to (3,1), dx = 3, dy = -1 and err starts at 2; the pixels are
    // (0,0), (1,0) and (2,1), and the end (3,1) is left out. The 64-bit type keeps the differences
    // and the doubled error from overflowing.
    const std::int64_t dx = std::abs(std::int64_t{b.x} - a.x);
    const std::int64_t dy = -std::abs(std::int64_t{b.y} - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    std::int64_t err = dx + dy;
    int x = a.x;
    int y = a.y;
    // The pen box is centred on the line, and an even width puts its extra pixel to the right and
    // below. Width 3 covers x - 1 to x + 1, width 2 covers x and x + 1.
    const int before = (width - 1) / 2;
    for (; !(x == b.x && y == b.y); ++step) {
        // Dashes are six steps on and two off, counted along the longer axis and not by true
        // length.
        if (!dashed || step % 8 < 6)
            out.push_back({x - before, y - before, x - before + width, y - before + width});
        // Both tests must use this one value, taken before err changes. When both pass, the step
        // is diagonal.
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// The width of the pen's lines, or 0 when it draws none.
int PenWidth(const Pen* pen) {
    if (pen == nullptr || pen->log.lopnStyle == PS_NULL)
        return 0;
    // A pen of width 0 still draws one-pixel lines. The result 0 is kept for a missing pen or
    // PS_NULL, and callers use it to mean that there is no outline.
    return std::clamp<int>(pen->log.lopnWidth.x, 1, kCoordinateLimit);
}

// Takes points in logical coordinates and gathers the boxes of all segments before one Fill in the
// pen's colour. Each segment leaves out its end, which the next one draws as its start, so an open
// line stays without its very last point. The dash count starts again at each segment.
void DrawLines(Canvas& canvas, const POINT* points, int count, bool close) {
    const Pen* pen = canvas.state().pen.get();
    const int width = PenWidth(pen);
    if (width == 0 || count < 2)
        return;
    std::vector<pixman_box32_t> boxes;
    const pixman_box32_t visible = canvas.Visible();
    // Closing adds one more segment, and the modulo leads it back to the first point. With 3
    // points there are 2 segments when open and 3 when closed, the last from points[2] to
    // points[0].
    for (int i = 0; i + 1 < count + (close ? 1 : 0); ++i) {
        const POINT& from = points[i];
        const POINT& to = points[(i + 1) % count];
        LineBoxes(canvas.ToDevice(from.x, from.y), canvas.ToDevice(to.x, to.y), width,
                  pen->log.lopnStyle == PS_DASH, visible, boxes);
    }
    if (!boxes.empty())
        canvas.Fill(boxes.data(), static_cast<int>(boxes.size()), pen->log.lopnColor);
}

// Row spans of an ellipse inscribed in a box, for filling and outlining.
struct Span {
    int y, x1, x2;
};
// Only the rows within `visible` are made.
std::vector<Span> EllipseSpans(const pixman_box32_t& b, int inset, const pixman_box32_t& visible) {
    std::vector<Span> spans;
    // The two radii after the inset. Once the inset uses up either of them there is no ellipse
    // left, and the empty result makes FillShape treat the whole outer shape as outline.
    const double a = (b.x2 - b.x1) / 2.0 - inset;
    const double e = (b.y2 - b.y1) / 2.0 - inset;
    if (a <= 0 || e <= 0)
        return spans;
    const double cx = (b.x1 + b.x2) / 2.0;
    const double cy = (b.y1 + b.y2) / 2.0;
    for (int y = std::max(b.y1 + inset, visible.y1); y < std::min(b.y2 - inset, visible.y2); ++y) {
        // The row is measured at its pixel centre, scaled so that the ellipse's top and bottom are
        // -1 and 1. For a 10 by 10 box at the origin, row 0 gives t = -0.9 and half = 5 *
        // sqrt(0.19), about 2.18, so the span runs from 3 to 7.
        const double t = (y + 0.5 - cy) / e;
        if (t * t >= 1)
            continue;
        const double half = a * std::sqrt(1 - t * t);
        const int x1 = static_cast<int>(std::lround(cx - half));
        const int x2 = static_cast<int>(std::lround(cx + half));
        if (x2 > x1)
            spans.push_back({y, x1, x2});
    }
    return spans;
}

// `outer` is the full shape and `inner` the same shape inset by the pen width. With a pen, the
// brush paints only `inner` and the pen colours the difference; without one, the brush takes all
// of `outer`. Nothing here depends on the brush being painted under the outline.
void FillShape(Canvas& canvas, const std::vector<Span>& outer, const std::vector<Span>& inner) {
    const Pen* pen = canvas.state().pen.get();
    const Brush* brush = canvas.state().brush.get();
    const bool outline = pen != nullptr && pen->log.lopnStyle != PS_NULL;
    if (brush != nullptr)
        for (const Span& s : outline ? inner : outer)
            canvas.Fill(pixman_box32_t{s.x1, s.y, s.x2, s.y + 1}, *brush);
    if (!outline)
        return;
    // The outline is built as a region, outer rows minus inner rows. A row in the middle of an
    // ellipse falls into a left and a right piece, while rows above and below the inner shape stay
    // whole.
    pixman_region32_t ring;
    pixman_region32_init(&ring);
    for (const Span& s : outer) {
        pixman_region32_union_rect(&ring, &ring, s.x1, s.y, static_cast<unsigned>(s.x2 - s.x1), 1);
    }
    for (const Span& s : inner) {
        pixman_region32_t row;
        pixman_region32_init_rect(&row, s.x1, s.y, static_cast<unsigned>(s.x2 - s.x1), 1);
        pixman_region32_subtract(&ring, &ring, &row);
        pixman_region32_fini(&row);
    }
    int n = 0;
    // The returned array belongs to the region, so the Fill has to come before the region is
    // released.
    const pixman_box32_t* boxes = pixman_region32_rectangles(&ring, &n);
    if (n > 0)
        canvas.Fill(boxes, n, pen->log.lopnColor);
    pixman_region32_fini(&ring);
}

// The rop's third byte is a truth table whose index is made of pattern, source and destination
// bits. Shifting by 2 lines up the entries with the source bit set against those with it clear,
// and any difference means the source matters. PATCOPY (0xF0) gives 0x30 on both sides, so false;
// SRCCOPY (0xCC) gives 0x33 against 0, so true.
bool ReadsSource(DWORD rop) {
    const unsigned t = (rop >> 16) & 0xFF;
    return ((t >> 2) & 0x33) != (t & 0x33);
}

// Copies source pixels (already read, box-sized) onto the canvas with a raster operation.
void PutPixels(Canvas& canvas, const pixman_box32_t& box, std::vector<std::uint32_t>& pixels, DWORD rop) {
    // `pixels` must hold exactly w * h values in rows without padding, since the size and the
    // stride of w * 4 bytes are both taken from the box. For SRCCOPY the image only borrows the
    // vector's memory, so the vector has to outlive it.
    const int w = box.x2 - box.x1;
    const int h = box.y2 - box.y1;
    if (rop == SRCCOPY) {
        pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
        canvas.Composite(PIXMAN_OP_SRC, image, nullptr, 0, 0, 0, 0, box.x1, box.y1, w, h);
        pixman_image_unref(image);
    } else {
        canvas.Raster(box, pixels.data(), rop);
    }
}

// Scales source pixels to the destination size (nearest, or filtered for HALFTONE).
std::vector<std::uint32_t> Scale(std::vector<std::uint32_t>& source, int sw, int sh, int dw, int dh,
                                 bool filter, bool flip_x, bool flip_y) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh));
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, source.data(), sw * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, out.data(), dw * 4);
    pixman_transform_t t;
    // Pixman transforms map destination points back to the source, hence source size over
    // destination size: shrinking 100 pixels to 50 gives a factor of 2.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(sw) / dw * (flip_x ? -1 : 1)),
                                pixman_double_to_fixed(static_cast<double>(sh) / dh * (flip_y ? -1 : 1)));
    // A negative factor sends the coordinates below zero, and the shift by the source size brings
    // them back. With a flipped width of 4 and no scaling, the centre 0.5 maps to -0.5 and then to
    // 3.5, the last column. The shift has to follow the scaling, as it is given in source pixels.
    if (flip_x || flip_y)
        pixman_transform_translate(&t, nullptr, flip_x ? pixman_int_to_fixed(sw) : 0,
                                   flip_y ? pixman_int_to_fixed(sh) : 0);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, filter ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    // Filtering at the border reaches past the source. Padding repeats the edge pixels there;
    // without it the edges would blend with transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, dw, dh);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return out;
}

// The common path of BitBlt and StretchBlt: read the source, scale or mirror it if needed, then
// apply the rop at the destination. Operations that ignore the source go to PatBlt at once, so for
// those the source DC and its coordinates are never looked at.
BOOL Blit(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
          DWORD rop) {
    if (!ReadsSource(rop))
        return PatBlt(dc, x, y, width, height, rop);
    if (width == 0 || height == 0 || sw == 0 || sh == 0)
        return TRUE;
    // The image is mirrored only when the signs of the two sizes differ; two negative sizes cancel
    // out.
    const bool flip_x = (width < 0) != (sw < 0);
    const bool flip_y = (height < 0) != (sh < 0);
    // A negative size extends to the left or upwards from the given point: x = 20 with width -10
    // covers 10 to 20. The source rectangle is put in order the same way below.
    const RECT dest{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width),
                    std::max(y, y + height)};
    const int src_left = std::min(sx, sx + sw);
    const int src_top = std::min(sy, sy + sh);
    const int aw = std::abs(sw);
    const int ah = std::abs(sh);
    const int dw = dest.right - dest.left;
    const int dh = dest.bottom - dest.top;
    if (dw > kMaxBitmapSide || dh > kMaxBitmapSide || aw > kMaxBitmapSide || ah > kMaxBitmapSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The source is copied to a buffer of its own before any drawing, so overlapping areas of one
    // surface can be blitted without reading pixels already overwritten.
    std::vector<std::uint32_t> pixels = ReadPixels(source, src_left, src_top, aw, ah);
    if (pixels.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    if (aw != dw || ah != dh || flip_x || flip_y)
        pixels = Scale(pixels, aw, ah, dw, dh, canvas.state().stretch_mode == HALFTONE, flip_x, flip_y);
    PutPixels(canvas, canvas.ToDevice(dest), pixels, rop);
    return TRUE;
}

// Solid edges along the sides of a rectangle: top/left in one colour, bottom/right in another.
void Edge(Canvas& canvas, const RECT& r, UINT sides, COLORREF top_left, COLORREF bottom_right) {
    // Bottom and right are painted after top and left, so they win the corners they share: with
    // all four sides, the top-right and bottom-left pixels get the bottom_right colour.
    const pixman_box32_t b = canvas.ToDevice(r);
    if (sides & BF_TOP) {
        const pixman_box32_t e{b.x1, b.y1, b.x2, b.y1 + 1};
        canvas.Fill(&e, 1, top_left);
    }
    if (sides & BF_LEFT) {
        const pixman_box32_t e{b.x1, b.y1, b.x1 + 1, b.y2};
        canvas.Fill(&e, 1, top_left);
    }
    if (sides & BF_BOTTOM) {
        const pixman_box32_t e{b.x1, b.y2 - 1, b.x2, b.y2};
        canvas.Fill(&e, 1, bottom_right);
    }
    if (sides & BF_RIGHT) {
        const pixman_box32_t e{b.x2 - 1, b.y1, b.x2, b.y2};
        canvas.Fill(&e, 1, bottom_right);
    }
}

}  // namespace
}  // namespace vsd::gdi

using namespace vsd::gdi;

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Canvas canvas(dc);
    auto b = Lookup<Brush>(brush, Kind::kBrush);
    // All three failures give the same error code, and the return value is 0 or 1, not a BOOL with
    // more meaning.
    if (!canvas.ok() || rect == nullptr || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    canvas.Fill(canvas.ToDevice(*rect), *b);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    Canvas canvas(dc);
    auto b = Lookup<Brush>(brush, Kind::kBrush);
    if (!canvas.ok() || rect == nullptr || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const pixman_box32_t r = canvas.ToDevice(*rect);
    // An empty or reversed rectangle counts as success with nothing drawn. Without this test, the
    // one-pixel sides below would still have a size and leave marks.
    if (r.x2 <= r.x1 || r.y2 <= r.y1)
        return 1;
    for (const pixman_box32_t& side :
         {pixman_box32_t{r.x1, r.y1, r.x2, r.y1 + 1}, pixman_box32_t{r.x1, r.y2 - 1, r.x2, r.y2},
          pixman_box32_t{r.x1, r.y1, r.x1 + 1, r.y2}, pixman_box32_t{r.x2 - 1, r.y1, r.x2, r.y2}})
        canvas.Fill(side, *b);
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    Canvas canvas(dc);
    if (!canvas.ok() || rect == nullptr)
        return FALSE;
    // DSTINVERT needs neither source nor brush, so no pixels are passed. Inverting the same area a
    // second time brings back the original.
    canvas.Raster(Normalized(canvas.ToDevice(*rect)), nullptr, DSTINVERT);
    return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    Canvas canvas(dc);
    if (!canvas.ok() || rect == nullptr)
        return FALSE;
    const pixman_box32_t r = canvas.ToDevice(*rect);
    if (r.x2 <= r.x1 || r.y2 <= r.y1)
        return TRUE;
    // Every other pixel along the edges, inverted.
    auto dot = [&](int x, int y) { canvas.Raster(pixman_box32_t{x, y, x + 1, y + 1}, nullptr, DSTINVERT); };
    // The first dot of a run from `start` at or after `from`, keeping the run's every-other rhythm.
    auto first = [](int start, int from) {
        // Rounds the distance up to an even number so that clipped runs keep their pattern. For
        // start 3 and from 8, (5 + 1) / 2 * 2 = 6 gives 9; for from 7, (4 + 1) / 2 * 2 = 4 gives
        // 7.
        return start >= from ? start : start + (from - start + 1) / 2 * 2;
    };
    const pixman_box32_t visible = canvas.Visible();
    for (int x = first(r.x1, visible.x1); x < std::min(r.x2, visible.x2); x += 2) {
        dot(x, r.y1);
        // In a rectangle one row high, top and bottom are the same pixels, and a second inversion
        // would cancel the first. The test on the right column below does the same for a width of
        // one.
        if (r.y2 - 1 > r.y1)
            dot(x, r.y2 - 1);
    }
    // Starts two rows down and stops before the bottom row because the horizontal runs have
    // already dotted the corners. No pixel may be inverted twice in one call; that is also what
    // lets a second identical call erase the rectangle.
    for (int y = first(r.y1 + 2, visible.y1); y < std::min(r.y2 - 1, visible.y2); y += 2) {
        dot(r.x1, y);
        if (r.x2 - 1 > r.x1)
            dot(r.x2 - 1, y);
    }
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    const pixman_box32_t r = Normalized(canvas.ToDevice(RECT{left, top, right, bottom}));
    const Pen* pen = canvas.state().pen.get();
    const int w = PenWidth(pen);
    const bool outline = w > 0;
    // With an outline the brush fills only what lies inside it; without one the fill stops one
    // pixel short at the right and bottom. For 0,0,10,10 a pen of width 2 leaves 2 to 8 for the
    // brush, and a null pen gives 0 to 9.
    if (const Brush* brush = canvas.state().brush.get())
        canvas.Fill(outline ? pixman_box32_t{r.x1 + w, r.y1 + w, r.x2 - w, r.y2 - w}
                            : pixman_box32_t{r.x1, r.y1, r.x2 - 1, r.y2 - 1},
                    *brush);
    if (outline && r.x2 > r.x1 && r.y2 > r.y1) {
        // The bands lie wholly inside the rectangle and overlap at the corners, which does no harm
        // as all four have one solid colour.
        const pixman_box32_t sides[] = {{r.x1, r.y1, r.x2, r.y1 + w},
                                        {r.x1, r.y2 - w, r.x2, r.y2},
                                        {r.x1, r.y1, r.x1 + w, r.y2},
                                        {r.x2 - w, r.y1, r.x2, r.y2}};
        canvas.Fill(sides, 4, pen->log.lopnColor);
    }
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    const pixman_box32_t r = Normalized(canvas.ToDevice(RECT{left, top, right, bottom}));
    const int w = PenWidth(canvas.state().pen.get());
    const pixman_box32_t visible = canvas.Visible();
    // Both span lists are limited to the visible rows in the same way, so subtracting one from the
    // other leaves no false outline at the clip edge.
    FillShape(canvas, EllipseSpans(r, 0, visible), EllipseSpans(r, w, visible));
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    const pixman_box32_t r = Normalized(canvas.ToDevice(RECT{left, top, right, bottom}));
    const int w = PenWidth(canvas.state().pen.get());
    const pixman_box32_t visible = canvas.Visible();
    // Rows of the rectangle with its corners cut along an ellipse of the corner size.
    auto spans = [&](int inset) {
        std::vector<Span> out;
        // The corner ellipse may not be larger than the rectangle. At full width and height the
        // two corner bands meet and the shape becomes an ellipse.
        const int cw = std::clamp(width, 0, r.x2 - r.x1);
        const int ch = std::clamp(height, 0, r.y2 - r.y1);
        // Only the left edges of these two ellipses are used, one placed in the top-left corner
        // and one in the bottom-left. The right side of each row mirrors the left.
        const std::vector<Span> corner = EllipseSpans({r.x1, r.y1, r.x1 + cw, r.y1 + ch}, inset, visible);
        const std::vector<Span> lower = EllipseSpans({r.x1, r.y2 - ch, r.x1 + cw, r.y2}, inset, visible);
        for (int y = std::max(r.y1 + inset, visible.y1); y < std::min(r.y2 - inset, visible.y2); ++y) {
            int cut = 0;
            auto find = [&](const std::vector<Span>& list) {
                for (const Span& s : list)
                    if (s.y == y)
                        return s.x1 - r.x1 - inset;
                return -1;
            };
            // For a 20 by 20 rectangle with 10 by 10 corners, rows 0 to 4 use the upper ellipse,
            // rows 15 to 19 the lower one, and those between have no cut. In row 0 the ellipse
            // starts at 3, so the row runs from 3 to 17.
            if (y < r.y1 + ch / 2)
                cut = find(corner);
            else if (y >= r.y2 - ch / 2)
                cut = find(lower);
            if (cut < 0)
                continue;
            out.push_back({y, r.x1 + inset + cut, r.x2 - inset - cut});
        }
        return out;
    };
    FillShape(canvas, spans(0), spans(w));
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    // The old position is handed out before it is overwritten. It is kept in logical coordinates,
    // as LineTo passes it to DrawLines, which does the conversion.
    if (previous != nullptr)
        *previous = canvas.state().position;
    canvas.state().position = {x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    const POINT points[] = {canvas.state().position, {x, y}};
    DrawLines(canvas, points, 2, false);
    // The position moves even when the pen draws nothing. The end pixel is left out of this line
    // and becomes the first pixel of the next LineTo.
    canvas.state().position = {x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    Canvas canvas(dc);
    if (!canvas.ok() || points == nullptr || count < 2)
        return FALSE;
    // Neither reads nor moves the current position, unlike LineTo.
    DrawLines(canvas, points, count, false);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    Canvas canvas(dc);
    if (!canvas.ok() || points == nullptr || count < 2)
        return FALSE;
    // Even-odd fill of the rows through pixel centres, then the closed outline.
    if (const Brush* brush = canvas.state().brush.get()) {
        int top = points[0].y;
        int bottom = points[0].y;
        for (int i = 0; i < count; ++i) {
            top = std::min<int>(top, points[i].y);
            bottom = std::max<int>(bottom, points[i].y);
        }
        // Only the rows that can show, in logical coordinates.
        const pixman_box32_t visible = canvas.Visible();
        // ToDevice adds this offset, so subtracting it turns the visible rows back into logical
        // ones. The 64-bit type keeps the subtraction from overflowing.
        const std::int64_t offset = canvas.offset().y;
        const int from = static_cast<int>(std::max<std::int64_t>(top, visible.y1 - offset));
        const int to = static_cast<int>(std::min<std::int64_t>(bottom, visible.y2 - offset));
        for (int y = from; y < to; ++y) {
            std::vector<int> xs;
            const double cy = y + 0.5;
            for (int i = 0; i < count; ++i) {
                const POINT& a = points[i];
                const POINT& b = points[(i + 1) % count];
                // cy lies halfway between whole numbers, so no vertex is ever exactly on it and a
                // closed outline crosses it an even number of times. A horizontal edge has both
                // ends on the same side and is passed over, which also keeps the division below
                // from dividing by zero.
                if ((a.y <= cy) != (b.y <= cy)) {
                    const double x = a.x + (cy - a.y) * (static_cast<double>(b.x) - a.x) /
                                               (static_cast<double>(b.y) - a.y);
                    xs.push_back(Bounded(std::llround(x)));
                }
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings alternate between entering and leaving, so each pair bounds one
            // filled run. For the triangle (0,0), (10,0), (0,10) in row 2, cy is 2.5 and the
            // crossings 7.5 and 0 become 8 and 0, which fills 0 to 8.
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
                const POINT p = canvas.ToDevice(xs[i], y);
                const POINT end = canvas.ToDevice(xs[i + 1], y);
                canvas.Fill(pixman_box32_t{p.x, p.y, end.x, p.y + 1}, *brush);
            }
        }
    }
    DrawLines(canvas, points, count, true);
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return CLR_INVALID;
    const POINT p = canvas.ToDevice(x, y);
    // A pixel outside the clip region is reported as CLR_INVALID and nothing is painted.
    if (!pixman_region32_contains_point(canvas.clip(), p.x, p.y, nullptr))
        return CLR_INVALID;
    const pixman_box32_t box{p.x, p.y, p.x + 1, p.y + 1};
    canvas.Fill(&box, 1, color & 0xFFFFFF);
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    {
        Canvas canvas(dc);
        if (!canvas.ok())
            return CLR_INVALID;
        const POINT p = canvas.ToDevice(x, y);
        // The test is against the whole surface and not the clip region, so a clipped pixel can be
        // read although SetPixel would refuse it. ReadPixels below gets the logical x and y, not
        // the converted point.
        if (p.x < 0 || p.y < 0 || p.x >= canvas.surface().width || p.y >= canvas.surface().height)
            return CLR_INVALID;
    }
    const std::vector<std::uint32_t> pixel = ReadPixels(dc, x, y, 1, 1);
    return pixel.empty() ? CLR_INVALID : ColorOf(pixel[0]);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    // Blit sends only source-free operations here, so this test stops direct callers who pass a
    // code such as SRCCOPY, for which there is no source.
    if (ReadsSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const pixman_box32_t box = Normalized(canvas.ToDevice(RECT{x, y, x + width, y + height}));
    const Brush* brush = canvas.state().brush.get();
    // PATCOPY without a brush fails this test and ends in the general Raster branch, as do all
    // other pattern and destination operations.
    if (rop == PATCOPY && brush != nullptr)
        canvas.Fill(box, *brush);
    else if (rop == BLACKNESS || rop == WHITENESS)
        canvas.Fill(&box, 1, rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
    else
        canvas.Raster(box, nullptr, rop);
    return TRUE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop) {
    // Source and destination share one size and sign, so Blit neither scales nor mirrors here,
    // even when the size is negative.
    return Blit(dc, x, y, width, height, source, source_x, source_y, width, height, rop);
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y,
                int source_width, int source_height, DWORD rop) {
    return Blit(dc, x, y, width, height, source, source_x, source_y, source_width, source_height, rop);
}

BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int source_x, int source_y,
                    int source_width, int source_height, UINT transparent) {
    // Negative sizes are errors here, so there is no mirroring as in StretchBlt.
    if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0 || width > kMaxBitmapSide ||
        height > kMaxBitmapSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::uint32_t> pixels = ReadPixels(source, source_x, source_y, source_width, source_height);
    if (pixels.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    // Scaling is always unfiltered, whatever the stretch mode. Blending would mix the key colour
    // into its neighbours, and those mixtures would no longer match the key and would show as a
    // fringe.
    if (source_width != width || source_height != height)
        pixels = Scale(pixels, source_width, source_height, width, height, false, false, false);
    // The transparent colour becomes alpha 0, everything else opaque, and the result goes OVER.
    const std::uint32_t key = PixelOf(transparent);
    // A matching pixel is cleared completely and not just in its alpha. OVER works on
    // premultiplied colour and adds the source's colour bits, so any left behind would still tint
    // the destination.
    for (auto& p : pixels)
        p = (p & 0xFFFFFF) == key ? 0 : (p | 0xFF000000u);
    pixman_image_t* image =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels.data(), width * 4);
    const POINT d = canvas.ToDevice(x, y);
    canvas.Composite(PIXMAN_OP_OVER, image, nullptr, 0, 0, 0, 0, d.x, d.y, width, height);
    pixman_image_unref(image);
    return TRUE;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
                  int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto dib = NewDib(info->bmiHeader);
    if (!dib) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The byte count comes from the new DIB's own header and not from the caller's. `bits` must
    // hold at least that many bytes.
    std::memcpy(dib->dib_bits, bits, dib->dib_header->biSizeImage);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ handle = Register(dib);
    SelectObject(memory, handle);
    // DIB source coordinates count rows from the bottom of a bottom-up DIB.
    const int sy = info->bmiHeader.biHeight > 0 ? dib->height - source_y - source_height : source_y;
    const BOOL done =
        StretchBlt(dc, x, y, width, height, memory, source_x, sy, source_width, source_height, rop);
    // The DC goes first because the bitmap is still selected into it, and GDI does not allow a
    // bitmap to be deleted while a DC holds it.
    DeleteDC(memory);
    DeleteObject(handle);
    // Success is reported as the destination height, not as the number of source rows.
    // SetDIBitsToDevice relies only on it being non-zero.
    return done ? height : 0;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int source_x, int source_y,
                      UINT start_scan, UINT scan_lines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
    // The image has to arrive whole, in one call that starts at scan 0; sending it in bands is
    // refused. The absolute value accepts top-down DIBs with a negative height.
    if (start_scan != 0 || info == nullptr ||
        scan_lines != static_cast<UINT>(std::abs(info->bmiHeader.biHeight))) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    return StretchDIBits(dc, x, y, w, h, source_x, source_y, w, h, bits, info, usage, SRCCOPY) != 0
               ? static_cast<int>(scan_lines)
               : 0;
}

// --- Icons -----------------------------------------------------------------------------------------------

HICON CreateIconIndirect(ICONINFO* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(Lock());
    auto color = Lookup<Bitmap>(info->hbmColor, Kind::kBitmap);
    auto mask = Lookup<Bitmap>(info->hbmMask, Kind::kBitmap);
    // The colour bitmap is required and the mask optional. The mask must have the same width but
    // may be taller, in which case only its top h rows are used.
    if (!color || (mask && (mask->width != color->width || mask->height < color->height))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int w = color->width;
    const int h = color->height;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    auto rgb = NewBitmap(w, h);
    // Copying through pixman brings any bitmap format to the common layout of NewBitmap, with rows
    // from the top and w values each, so the loop below can index storage directly.
    pixman_image_composite32(PIXMAN_OP_SRC, color->image, nullptr, rgb->image, 0, 0, 0, 0, 0, 0, w, h);
    // A 32-bit DIB with any alpha brings its own transparency; otherwise the mask decides.
    bool has_alpha = false;
    // Alpha is looked up in the raw DIB bits. One non-zero alpha byte is enough, and from then on
    // the mask is ignored for the whole icon.
    if (color->dib_header && color->bits_per_pixel == 32) {
        const auto* raw = static_cast<const std::uint32_t*>(color->dib_bits);
        for (std::size_t i = 0; i < argb.size() && !has_alpha; ++i)
            has_alpha = (raw[i] >> 24) != 0;
    }
    std::vector<std::uint32_t> mask_pixels;
    if (mask) {
        auto m = NewBitmap(w, h);
        pixman_image_composite32(PIXMAN_OP_SRC, mask->image, nullptr, m->image, 0, 0, 0, 0, 0, 0, w, h);
        mask_pixels = std::move(m->storage);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            std::uint32_t alpha = 0xFF;
            if (has_alpha) {
                // Rows of the raw DIB in the bitmap's own order.
                const int row = color->dib_header->biHeight > 0 ? h - 1 - y : y;
                alpha = static_cast<const std::uint32_t*>(
                            color->dib_bits)[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) +
                                             static_cast<std::size_t>(x)] >>
                        24;
            } else if (!mask_pixels.empty()) {
                // A non-black mask pixel means transparent and a black one opaque. With neither
                // alpha nor mask, the pixel keeps the 0xFF set above.
                alpha = (mask_pixels[i] & 0xFFFFFF) != 0 ? 0 : 0xFF;
            }
            const std::uint32_t c = rgb->storage[i];
            // Colours are stored multiplied by alpha, as OVER in DrawIconEx expects. Adding 127
            // rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100, and alpha 255
            // leaves the value unchanged.
            auto pre = [&](int shift) { return (((c >> shift) & 0xFF) * alpha + 127) / 255; };
            argb[i] = (alpha << 24) | (pre(16) << 16) | (pre(8) << 8) | pre(0);
        }
    }
    HICON icon = NewIcon(argb.data(), w, h, info->fIcon != FALSE,
                         {static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)});
    if (icon == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return icon;
}

BOOL DestroyIcon(HICON icon) {
    // The kind is checked first so that a handle to a brush or bitmap is never unregistered by
    // this call.
    if (!Lookup<Icon>(icon, Kind::kIcon) || !Unregister(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetIconInfo(HICON handle, ICONINFO* info) {
    std::lock_guard guard(Lock());
    auto icon = Lookup<Icon>(handle, Kind::kIcon);
    if (!icon || info == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const Bitmap& image = *icon->image;
    // Two new bitmaps are made for each call and registered as handles of their own. They belong
    // to the caller, who has to delete them; the icon keeps its image.
    auto color = NewBitmap(image.width, image.height);
    auto mask = NewBitmap(image.width, image.height);
    for (std::size_t i = 0; i < image.storage.size(); ++i) {
        color->storage[i] = image.storage[i] & 0xFFFFFF;
        // The mask is white only where alpha is exactly 0, so a partly transparent pixel counts as
        // opaque.
        mask->storage[i] = (image.storage[i] >> 24) == 0 ? 0xFFFFFF : 0;
    }
    *info = {icon->is_icon ? TRUE : FALSE, static_cast<DWORD>(icon->hotspot.x),
             static_cast<DWORD>(icon->hotspot.y), static_cast<HBITMAP>(Register(mask)),
             static_cast<HBITMAP>(Register(color))};
    return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH, UINT flags) {
    Canvas canvas(dc);
    auto icon = Lookup<Icon>(handle, Kind::kIcon);
    if (!canvas.ok() || !icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const Bitmap& image = *icon->image;
    // A width or height of zero or less selects the icon's own size, separately for each
    // direction. DrawIcon uses this by passing 0 for both.
    const int w = width > 0 ? width : image.width;
    const int h = height > 0 ? height : image.height;
    if (w > kMaxBitmapSide || h > kMaxBitmapSide)
        return FALSE;
    pixman_transform_t t;
    // The factor runs from destination to source, as in Scale: a 32-pixel icon drawn at 16 pixels
    // gets 2.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(image.width) / w),
                                pixman_double_to_fixed(static_cast<double>(image.height) / h));
    pixman_image_set_transform(image.image, &t);
    pixman_image_set_filter(
        image.image, w == image.width && h == image.height ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
        nullptr, 0);
    const POINT d = canvas.ToDevice(x, y);
    // Only a request for the image alone replaces the destination pixels; the other flag
    // combinations blend by alpha.
    const pixman_op_t op = (flags & DI_NORMAL) == DI_IMAGE ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
    canvas.Composite(op, image.image, nullptr, 0, 0, 0, 0, d.x, d.y, w, h);
    // The transform was set on the icon's shared image, not on a copy, so it must be removed or
    // later uses would inherit this scale. The filter can stay because it is chosen anew at each
    // draw.
    pixman_image_set_transform(image.image, nullptr);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

// --- Frames and edges ------------------------------------------------------------------------------------

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    Canvas canvas(dc);
    if (!canvas.ok() || rect == nullptr)
        return FALSE;
    RECT r = *rect;
    const UINT sides = flags & BF_RECT;
    struct Line {
        UINT bit;
        int tl;
        int br;
    };
    // Outer then inner, raised and sunken, in the phone's 3-D colours.
    const Line lines[] = {{BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
                          {BDR_SUNKENOUTER, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
                          {BDR_RAISEDINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
                          {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
    // Only the sides being drawn move inwards, so with BF_LEFT alone just the left edge advances.
    auto shrink = [&](RECT& box) {
        if (sides & BF_LEFT)
            ++box.left;
        if (sides & BF_TOP)
            ++box.top;
        if (sides & BF_RIGHT)
            --box.right;
        if (sides & BF_BOTTOM)
            --box.bottom;
    };
    for (int layer = 0; layer < 2; ++layer) {
        const Line& a = lines[layer * 2];
        const Line& b = lines[layer * 2 + 1];
        // At most one line per layer: if both the raised and the sunken bit are set, raised wins.
        // A layer with neither is skipped and takes no space.
        const Line* line = (edge & a.bit) ? &a : (edge & b.bit) ? &b : nullptr;
        if (line == nullptr)
            continue;
        if (flags & (BF_FLAT | BF_MONO)) {
            // BF_MONO takes precedence over BF_FLAT when both are given.
            const COLORREF c = GetSysColor((flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW);
            Edge(canvas, r, sides, c, c);
        } else {
            Edge(canvas, r, sides, GetSysColor(line->tl), GetSysColor(line->br));
        }
        // The next layer and the middle start inside what was just drawn. For 0,0,20,20 with both
        // layers on all sides, the outer edge uses 0 to 20, the inner 1 to 19, and 2 to 18
        // remains.
        shrink(r);
    }
    if (flags & BF_MIDDLE) {
        const pixman_box32_t middle = canvas.ToDevice(r);
        canvas.Fill(&middle, 1, GetSysColor(COLOR_BTNFACE));
    }
    // The caller gets the remaining inner area only on request; otherwise its rectangle stays
    // untouched.
    if (flags & BF_ADJUST)
        *rect = r;
    return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
    if (type != DFC_BUTTON || rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    const COLORREF frame = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWFRAME);
    const pixman_box32_t r = canvas.ToDevice(*rect);
    auto outline = [&](const pixman_box32_t& b) {
        const pixman_box32_t sides[] = {{b.x1, b.y1, b.x2, b.y1 + 1},
                                        {b.x1, b.y2 - 1, b.x2, b.y2},
                                        {b.x1, b.y1, b.x1 + 1, b.y2},
                                        {b.x2 - 1, b.y1, b.x2, b.y2}};
        canvas.Fill(sides, 4, frame);
    };
    // The low five bits tell the kind of button, and the higher ones carry states such as pushed
    // or checked. Whatever is neither push nor radio is drawn as a check box further down.
    if ((state & 0x1F) == DFCS_BUTTONPUSH) {
        const pixman_box32_t inside{r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y2 - 1};
        canvas.Fill(&inside, 1, GetSysColor((state & DFCS_PUSHED) ? COLOR_BTNSHADOW : COLOR_BTNFACE));
        outline(r);
        return TRUE;
    }
    // Check boxes and radio buttons: a square of the smaller side, centred vertically at the left.
    const int side = std::min(r.x2 - r.x1, r.y2 - r.y1);
    // In an area 13 wide and 21 high the side is 13 and the box starts (21 - 13) / 2 = 4 rows
    // down.
    const int top = r.y1 + ((r.y2 - r.y1) - side) / 2;
    const pixman_box32_t box{r.x1, top, r.x1 + side, top + side};
    const COLORREF mark = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    const COLORREF face = GetSysColor((state & DFCS_PUSHED) ? COLOR_BTNFACE : COLOR_WINDOW);
    if ((state & 0x1F) == DFCS_BUTTONRADIO) {
        const std::vector<Span> outer = EllipseSpans(box, 0, canvas.Visible());
        const std::vector<Span> inner = EllipseSpans(box, 1, canvas.Visible());
        // The full disc is painted in the frame colour first and the smaller one over it, which
        // leaves a ring one pixel wide. The order matters, as the outer disc would cover the face.
        for (const Span& s : outer) {
            const pixman_box32_t row{s.x1, s.y, s.x2, s.y + 1};
            canvas.Fill(&row, 1, frame);
        }
        for (const Span& s : inner) {
            const pixman_box32_t row{s.x1, s.y, s.x2, s.y + 1};
            canvas.Fill(&row, 1, face);
        }
        if (state & DFCS_CHECKED)
            for (const Span& s : EllipseSpans(box, std::max(3, side / 4), canvas.Visible())) {
                const pixman_box32_t row{s.x1, s.y, s.x2, s.y + 1};
                canvas.Fill(&row, 1, mark);
            }
        return TRUE;
    }
    const pixman_box32_t inside{box.x1 + 1, box.y1 + 1, box.x2 - 1, box.y2 - 1};
    canvas.Fill(&inside, 1, face);
    outline(box);
    if (state & DFCS_CHECKED) {
        // A tick: down from the left third, then up to the top right, two pixels thick.
        std::vector<pixman_box32_t> boxes;
        auto at = [&](int x_thirteenths, int y_thirteenths) {
            return POINT{box.x1 + static_cast<int>(std::int64_t{side} * x_thirteenths / 13),
                         box.y1 + static_cast<int>(std::int64_t{side} * y_thirteenths / 13)};
        };
        // The tick is laid out on a 13 by 13 grid and scaled to the box. At side 13 the points are
        // offsets (3,6), (5,8) and (10,3); at side 26 they double.
        const POINT a = at(3, 6), b = at(5, 8), c = at(10, 3);
        const pixman_box32_t visible = canvas.Visible();
        // The points are already in device coordinates, so LineBoxes is called directly and not
        // through DrawLines, which would add the offset again. The first stroke omits b and the
        // second begins with it, so the join has no gap.
        LineBoxes(a, b, 2, false, visible, boxes);
        LineBoxes(b, c, 2, false, visible, boxes);
        canvas.Fill(boxes.data(), static_cast<int>(boxes.size()), mark);
    }
    return TRUE;
}
