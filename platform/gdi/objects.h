// The GDI objects behind the handles: bitmaps over pixman images, pens, brushes, fonts, regions and device
// contexts, and the process's handle table.
//
// A handle is the object's address, valid while the table holds the object; every call looks it up, so a
// stale or forged handle is refused, never followed. Objects are shared_ptr-owned: a DC keeps what is
// selected into it alive even after DeleteObject has dropped the handle.
#pragma once

#include <pixman.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/handles.h"
#include "platform/gdi/gdi.h"

namespace vsd::gdi {

enum class Kind : std::uint8_t {
    kPen = 1,
    kBrush = 2,
    kDc = 3,
    kFont = 6,
    kBitmap = 7,
    kRegion = 8,
    kIcon = 32
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Kind kind;
    bool stock = false;
};

// Pixels as pixman sees them. `pixels` points at the top row; a bottom-up DIB has a negative stride.
struct Bitmap : Object {
    Bitmap() : Object(Kind::kBitmap) {}
    ~Bitmap() override;
    pixman_image_t* image = nullptr;
    int width = 0;
    int height = 0;
    int bits_per_pixel = 32;
    std::vector<std::uint32_t> storage;  // empty when the pixels belong to someone else
    void* dib_bits = nullptr;            // DIB sections: what CreateDIBSection handed out
    std::optional<BITMAPINFOHEADER> dib_header;
};

// An icon or cursor: premultiplied a8r8g8b8 pixels.
struct Icon : Object {
    Icon() : Object(Kind::kIcon) {}
    std::shared_ptr<Bitmap> image;
    bool is_icon = true;
    POINT hotspot{0, 0};
};

struct Pen : Object {
    Pen() : Object(Kind::kPen) {}
    LOGPEN log{};
};

struct Brush : Object {
    Brush() : Object(Kind::kBrush) {}
    LOGBRUSH log{};
    std::shared_ptr<Bitmap> pattern;  // BS_PATTERN
};

class ResolvedFont;

struct Font : Object {
    Font() : Object(Kind::kFont) {}
    LOGFONTW log{};
    std::shared_ptr<ResolvedFont> resolved;  // found on first use
};

struct Region : Object {
    Region() : Object(Kind::kRegion) { pixman_region32_init(&region); }
    ~Region() override { pixman_region32_fini(&region); }
    pixman_region32_t region;
};

// What SaveDC keeps.
struct DcState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap;  // memory DCs: the selected bitmap
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF bk_color = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    UINT text_align = TA_LEFT | TA_TOP;
    int stretch_mode = COLORONCOLOR;
    POINT position{0, 0};
    POINT viewport{0, 0};                     // added to logical coordinates, on top of the DC's origin
    std::shared_ptr<pixman_region32_t> clip;  // device coordinates; null: no clipping of the program's own
};

struct Dc : Object {
    Dc() : Object(Kind::kDc) { pixman_region32_init(&area); }
    ~Dc() override { pixman_region32_fini(&area); }
    bool memory = false;
    std::shared_ptr<Bitmap> target;  // window DCs: the surface they draw into
    POINT origin{0, 0};              // where logical (0, 0) is on the target
    pixman_region32_t area;          // window DCs: where on the target the DC may draw
    DcState state;
    std::vector<DcState> saved;

    Bitmap* Surface() const { return memory ? state.bitmap.get() : target.get(); }
    POINT Offset() const { return {origin.x + state.viewport.x, origin.y + state.viewport.y}; }
    // The region this DC may draw into now, in the target's coordinates.
    void Clip(pixman_region32_t* out) const;
};

// Every GDI call holds this lock while it touches objects: DCs and the objects selected into them may be
// shared between threads of a process.
std::recursive_mutex& Lock();

HGDIOBJ Register(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> Lookup(HGDIOBJ handle, Kind kind) {
    auto object = Lookup(handle);
    return object && object->kind == kind ? std::static_pointer_cast<T>(object) : nullptr;
}
inline std::shared_ptr<Dc> LookupDc(HDC dc) {
    return Lookup<Dc>(dc, Kind::kDc);
}
bool Unregister(HGDIOBJ handle);

// A bitmap of 32-bit pixels of its own, cleared to `fill`; null when the size is not positive or too large.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, std::uint32_t fill = 0,
                                  pixman_format_code_t format = PIXMAN_x8r8g8b8);
// An icon from premultiplied a8r8g8b8 pixels, top row first; null when the size is refused.
HICON NewIcon(const std::uint32_t* argb, int width, int height, bool is_icon, POINT hotspot);
// A bitmap over pixels that someone else owns (a window's surface); they must outlive it.
std::shared_ptr<Bitmap> WrapPixels(std::uint32_t* pixels, int width, int height, int stride_bytes);

// A DIB section's bitmap (32, 24 or 16 bits per pixel, rows in the header's order); null when refused.
std::shared_ptr<Bitmap> NewDib(const BITMAPINFOHEADER& header);

// The largest bitmap side the device accepts.
inline constexpr int kMaxBitmapSide = 8192;

inline std::uint32_t PixelOf(COLORREF c) {
    return (std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}
inline COLORREF ColorOf(std::uint32_t pixel) {
    return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8), static_cast<BYTE>(pixel));
}
inline pixman_color_t PixmanColor(COLORREF c) {
    return {static_cast<std::uint16_t>(GetRValue(c) * 257), static_cast<std::uint16_t>(GetGValue(c) * 257),
            static_cast<std::uint16_t>(GetBValue(c) * 257), 0xFFFF};
}

}  // namespace vsd::gdi
