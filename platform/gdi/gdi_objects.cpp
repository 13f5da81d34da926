// Pens, brushes, bitmaps and DIB sections, fonts as objects, stock objects, selection and deletion.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/gdi/fonts.h"
#include "platform/gdi/surface.h"

namespace vsd::gdi {
namespace {

std::shared_ptr<Brush> SolidBrush(COLORREF color, UINT style = BS_SOLID) {
    auto brush = std::make_shared<Brush>();
    brush->log = {style, color, 0};
    return brush;
}

// Widths below 1 become 1, so a pen asked for with width 0 is stored, and later reported by
// GetObjectW, as 1 wide.
std::shared_ptr<Pen> MakePen(int style, int width, COLORREF color) {
    auto pen = std::make_shared<Pen>();
    pen->log = {static_cast<UINT>(style), {std::max(1, width), 0}, color};
    return pen;
}

// The system font: the phone's normal text, 12 pixels high at 96 dpi.
LOGFONTW SystemLogFont(LONG weight) {
    LOGFONTW lf{};
    // A negative height asks for the character height rather than the cell height, which would
    // include the internal leading.
    lf.lfHeight = -Scale(12);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Tahoma";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    return lf;
}

std::shared_ptr<Font> MakeFont(const LOGFONTW& lf) {
    auto font = std::make_shared<Font>();
    font->log = lf;
    // A caller's face name may fill the whole array with no terminator. Ending it here lets later
    // readers treat it as a string.
    font->log.lfFaceName[LF_FACESIZE - 1] = 0;
    return font;
}

// Bytes per row of a DIB: padded to 4.
std::size_t DibStride(int width, int bits) {
    // Rounds the row's bits up to whole 32-bit words. A 24-bit row 5 pixels wide has 120 bits:
    // (120 + 31) / 32 = 4 words, or 16 bytes for 15 bytes of pixels.
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

// Depths with no case here give 0, which NewDib takes as a refusal.
pixman_format_code_t DibFormat(const BITMAPINFOHEADER& h) {
    switch (h.biBitCount) {
        case 32:
            return PIXMAN_x8r8g8b8;
        case 24:
            return PIXMAN_r8g8b8;
        case 16:
            return h.biCompression == BI_BITFIELDS ? PIXMAN_r5g6b5 : PIXMAN_x1r5g5b5;
        default:
            return static_cast<pixman_format_code_t>(0);
    }
}

}  // namespace

std::shared_ptr<Bitmap> NewDib(const BITMAPINFOHEADER& h) {
    const pixman_format_code_t format = DibFormat(h);
    // Width must be positive, but height may be negative: the sign gives the row order. The side
    // limit also keeps the byte count small enough for the casts below, at most 8192 * 4 * 8192
    // bytes, which is 256 MiB.
    if (format == 0 || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > kMaxBitmapSide ||
        std::abs(h.biHeight) > kMaxBitmapSide ||
        (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && h.biBitCount == 16)))
        return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    const int height = std::abs(h.biHeight);
    const std::size_t stride = DibStride(h.biWidth, h.biBitCount);
    // Storage counts 32-bit words. The stride is a multiple of 4, so the division loses nothing,
    // and the zero fill starts the bitmap black.
    bitmap->storage.assign(stride * static_cast<std::size_t>(height) / 4, 0);
    bitmap->width = h.biWidth;
    bitmap->height = height;
    bitmap->bits_per_pixel = h.biBitCount;
    // The program gets the start of memory whatever the row order, so in a bottom-up DIB this is
    // the bottom row.
    bitmap->dib_bits = bitmap->storage.data();
    bitmap->dib_header = h;
    bitmap->dib_header->biHeight = h.biHeight;
    bitmap->dib_header->biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(height));
    auto* bytes = reinterpret_cast<std::uint8_t*>(bitmap->storage.data());
    const bool bottom_up = h.biHeight > 0;
    // Pixman wants the address of the top row, which a bottom-up DIB stores last. With a 16-byte
    // stride and 3 rows, the top row starts at byte 32 and each step down the picture moves back
    // 16 bytes.
    auto* top = bottom_up ? bytes + stride * static_cast<std::size_t>(height - 1) : bytes;
    const int signed_stride = bottom_up ? -static_cast<int>(stride) : static_cast<int>(stride);
    bitmap->image = pixman_image_create_bits(format, h.biWidth, height, reinterpret_cast<std::uint32_t*>(top),
                                             signed_stride);
    return bitmap->image ? bitmap : nullptr;
}

}  // namespace vsd::gdi

using namespace vsd::gdi;

HGDIOBJ GetStockObject(int object) {
    // Built once, on the first call; the language makes other threads wait until it is done.
    // Indices that get no object below stay null.
    static const std::array<HGDIOBJ, 18> stock = [] {
        std::array<HGDIOBJ, 18> made{};
        auto keep = [&](int index, std::shared_ptr<Object> o) {
            // The mark is set before the object enters the table, so DeleteObject can't find it
            // unmarked and drop it.
            o->stock = true;
            made[static_cast<std::size_t>(index)] = Register(std::move(o));
        };
        keep(WHITE_BRUSH, SolidBrush(RGB(255, 255, 255)));
        keep(LTGRAY_BRUSH, SolidBrush(RGB(192, 192, 192)));
        keep(GRAY_BRUSH, SolidBrush(RGB(128, 128, 128)));
        keep(DKGRAY_BRUSH, SolidBrush(RGB(64, 64, 64)));
        keep(BLACK_BRUSH, SolidBrush(RGB(0, 0, 0)));
        keep(NULL_BRUSH, SolidBrush(0, BS_NULL));
        keep(WHITE_PEN, MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
        keep(BLACK_PEN, MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
        keep(NULL_PEN, MakePen(PS_NULL, 1, 0));
        keep(SYSTEM_FONT, MakeFont(SystemLogFont(FW_NORMAL)));
        keep(DEFAULT_GUI_FONT, MakeFont(SystemLogFont(FW_NORMAL)));
        return made;
    }();
    return object >= 0 && object < static_cast<int>(stock.size()) ? stock[static_cast<std::size_t>(object)]
                                                                  : nullptr;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HPEN>(Register(MakePen(style, width, color)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (pen == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Goes through CreatePen so that the style check and the minimum width apply here too. Only
    // the x part of the width is used.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    // A COLORREF keeps its colour in the low three bytes, red lowest. The mask drops the top byte:
    // 0x020000FF is stored as 0x0000FF, plain red.
    return static_cast<HBRUSH>(Register(SolidBrush(color & 0xFFFFFF)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    // Held until the pixels are copied, so another thread that takes this lock can't draw into the
    // source halfway through. Lookup and Register take it again, which the recursive mutex
    // permits.
    std::lock_guard guard(Lock());
    auto source = Lookup<Bitmap>(bitmap, Kind::kBitmap);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The brush gets its own 32-bit copy, so drawing into the source or deleting it later doesn't
    // change the brush. The copy has no handle; the brush alone owns it.
    auto copy = NewBitmap(source->width, source->height);
    if (!copy) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pixman_image_composite32(PIXMAN_OP_SRC, source->image, nullptr, copy->image, 0, 0, 0, 0, 0, 0,
                             source->width, source->height);
    auto brush = SolidBrush(0, BS_PATTERN);
    brush->pattern = copy;
    // Reads beyond the copy's edges wrap round, which is what tiles the pattern over a larger
    // area.
    pixman_image_set_repeat(copy->image, PIXMAN_REPEAT_NORMAL);
    return static_cast<HBRUSH>(Register(brush));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (brush == nullptr || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBRUSH>(Register(SolidBrush(brush->lbColor & 0xFFFFFF, brush->lbStyle)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    // The DC is only checked for validity: the bitmap is 32-bit whichever DC is passed.
    if (!LookupDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto bitmap = NewBitmap(width, height);
    if (!bitmap) {
        // NewBitmap returns null for several reasons. A size of 0 x 10 reports a bad parameter,
        // while 9000 x 10, over the side limit, reports lack of memory.
        SetLastError(width <= 0 || height <= 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
    // Each accepted depth is expanded to 32-bit pixels, so GetObjectW later reports 32 bits even
    // for a bitmap made with 1. Without initial bits the pixels stay 0, black.
    if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 24 && bits_per_pixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = NewBitmap(width, height);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits != nullptr) {
        const auto* src = static_cast<const std::uint8_t*>(bits);
        // Rows of CreateBitmap are padded to 2 bytes, top row first.
        const std::size_t stride = ((static_cast<std::size_t>(width) * bits_per_pixel + 15) / 16) * 2;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = src + stride * static_cast<std::size_t>(y);
            std::uint32_t* out =
                bitmap->storage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                if (bits_per_pixel == 1) {
                    // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 1,
                    // shifted right by 7 - 2 = 5.
                    const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
                    out[x] = set ? 0xFFFFFF : 0;
                } else if (bits_per_pixel == 24) {
                    const std::uint8_t* p = row + x * 3;
                    // The source bytes run blue, green, red, so 10 20 30 in hex becomes 0x302010.
                    out[x] = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
                } else {
                    std::uint32_t v;
                    // Rows are only promised 2-byte alignment, so the value is copied out rather
                    // than read through a 32-bit pointer.
                    std::memcpy(&v, row + x * 4, 4);
                    out[x] = v & 0xFFFFFF;
                }
            }
        }
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared before any check, so a failed call leaves the caller with null and not an old
    // pointer.
    if (bits != nullptr)
        *bits = nullptr;
    // Longer headers pass, but only the fields of the basic header are read from them.
    if (info == nullptr || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = NewDib(info->bmiHeader);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The pointer leads into the bitmap's own storage, so it is good only while the bitmap object
    // lives.
    if (bits != nullptr)
        *bits = bitmap->dib_bits;
    return static_cast<HBITMAP>(Register(bitmap));
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size) {
    auto b = Lookup<Bitmap>(bitmap, Kind::kBitmap);
    if (!b || size == nullptr)
        return FALSE;
    *size = {0, 0};  // no physical dimension was ever set
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HFONT>(Register(MakeFont(*font)));
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    // Keeps the swap of old and new object whole for other threads that use the same DC.
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    auto o = Lookup(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& s = dc->state;
    switch (o->kind) {
        case Kind::kPen: {
            // Read before the assignment: if the old pen was already deleted, the DC may hold its
            // last reference and the assignment destroys it. The other kinds follow the same
            // order.
            HGDIOBJ old = s.pen.get();
            s.pen = std::static_pointer_cast<Pen>(o);
            return old;
        }
        case Kind::kBrush: {
            HGDIOBJ old = s.brush.get();
            s.brush = std::static_pointer_cast<Brush>(o);
            return old;
        }
        case Kind::kFont: {
            HGDIOBJ old = s.font.get();
            s.font = std::static_pointer_cast<Font>(o);
            return old;
        }
        case Kind::kBitmap: {
            // A window DC draws into its target surface, so it takes no bitmap; the last error is
            // left as it was.
            if (!dc->memory)
                return nullptr;
            HGDIOBJ old = s.bitmap.get();
            s.bitmap = std::static_pointer_cast<Bitmap>(o);
            return old;
        }
        // For a region the result is SelectClipRgn's number cast to a handle, not the previous
        // object. Callers must not select it back.
        case Kind::kRegion:
            return reinterpret_cast<HGDIOBJ>(
                static_cast<std::uintptr_t>(SelectClipRgn(handle, static_cast<HRGN>(object))));
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    auto o = Lookup(object);
    // DCs are refused here and stay in the table.
    if (!o || o->kind == Kind::kDc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but leaves it registered, as its handle is shared by
    // the whole process.
    if (o->stock)
        return TRUE;
    Unregister(object);  // a DC it is selected into keeps it alive until something else is selected
    return TRUE;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    if (!dc)
        return nullptr;
    switch (type) {
        case OBJ_PEN:
            return dc->state.pen.get();
        case OBJ_BRUSH:
            return dc->state.brush.get();
        case OBJ_FONT:
            return dc->state.font.get();
        case OBJ_BITMAP:
            return dc->memory ? dc->state.bitmap.get() : nullptr;
        default:
            return nullptr;
    }
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = Lookup(object);
    if (!o)
        return 0;
    // One kind covers both sorts of DC, so they are told apart here. The other kinds are returned
    // as numbers, so the values of Kind must stay equal to the OBJ_ constants.
    if (o->kind == Kind::kDc)
        return std::static_pointer_cast<Dc>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    return static_cast<DWORD>(o->kind);
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    std::lock_guard guard(Lock());
    auto o = Lookup(object);
    if (!o)
        return 0;
    // A null buffer asks for the size needed. A buffer that is too small gets 0 and is not written
    // to, never a partial structure.
    auto give = [&](const auto& value) -> int {
        constexpr int need = static_cast<int>(sizeof value);
        if (buffer == nullptr)
            return need;
        if (size < need)
            return 0;
        std::memcpy(buffer, &value, sizeof value);
        return need;
    };
    switch (o->kind) {
        case Kind::kPen:
            return give(std::static_pointer_cast<Pen>(o)->log);
        case Kind::kBrush:
            return give(std::static_pointer_cast<Brush>(o)->log);
        case Kind::kFont:
            return give(std::static_pointer_cast<Font>(o)->log);
        case Kind::kBitmap: {
            const auto b = std::static_pointer_cast<Bitmap>(o);
            BITMAP bm{};
            bm.bmWidth = b->width;
            bm.bmHeight = b->height;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(b->bits_per_pixel);
            bm.bmWidthBytes = static_cast<LONG>(DibStride(b->width, b->bits_per_pixel));
            bm.bmBits = b->dib_bits;
            // A DIB section answers with the larger structure if the buffer has room or only the
            // size is asked for. A caller that passes just a BITMAP falls through to the plain
            // answer.
            if (b->dib_header && (buffer == nullptr || size >= static_cast<int>(sizeof(DIBSECTION)))) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                ds.dsBmih = *b->dib_header;
                if (b->bits_per_pixel == 16)
                    ds.dsBitfields[0] = 0xF800, ds.dsBitfields[1] = 0x07E0, ds.dsBitfields[2] = 0x001F;
                return give(ds);
            }
            return give(bm);
        }
        default:
            return 0;
    }
}
