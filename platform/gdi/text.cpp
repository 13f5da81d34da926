// Text: metrics, extents, ExtTextOutW and DrawTextW.
#include <algorithm>
#include <cstring>

#include "platform/gdi/canvas.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/text_layout.h"

namespace vsd::gdi {
namespace {

// Finds the font behind the DC's state and resolves it on first use, or returns null when none is
// selected. The result is stored in the Font, so later calls reuse it.
std::shared_ptr<ResolvedFont> FontOf(const DcState& state) {
    Font* font = state.font.get();
    if (font == nullptr)
        return nullptr;
    if (!font->resolved)
        font->resolved = ResolvedFont::For(font->log);
    return font->resolved;
}

// Holds the lock for the lookup and for storing the resolved font. The shared pointer keeps the
// font alive for the caller after the lock is released.
std::shared_ptr<ResolvedFont> FontOf(HDC handle) {
    std::lock_guard guard(Lock());
    auto dc = LookupDc(handle);
    return dc ? FontOf(dc->state) : nullptr;
}

// A negative count means null-terminated text, and null text gives an empty view whatever the
// count says. Any other count is taken as it is, so the caller's buffer must hold that many units.
std::u16string_view Counted(LPCWSTR text, int count) {
    if (text == nullptr)
        return {};
    if (count < 0)
        return std::u16string_view(text);
    return {text, static_cast<std::size_t>(count)};
}

// Draws one line of text with its cell's top left at device (x, y); `underline` marks one character.
void DrawRun(Canvas& canvas, ResolvedFont& font, int x, int y, std::u16string_view text, int underline,
             const pixman_box32_t* limit) {
    // The run is shaped as a whole. Its ends hold the right edge of each character, measured from
    // the start of the run.
    const ShapedText shaped = font.Shape(text);
    const DcState& s = canvas.state();
    // The background goes down before the glyphs, since it would cover them otherwise.
    if (s.bk_mode == OPAQUE) {
        const pixman_box32_t cell{x, y, x + shaped.width, y + font.height};
        pixman_region32_t area;
        pixman_region32_init_rect(&area, cell.x1, cell.y1, static_cast<unsigned>(shaped.width),
                                  static_cast<unsigned>(font.height));
        // The part of the cell outside the limit is cut away. The sizes are clamped at 0 because a
        // reversed limit would turn into a huge unsigned number.
        if (limit != nullptr) {
            pixman_region32_t box;
            pixman_region32_init_rect(&box, limit->x1, limit->y1,
                                      static_cast<unsigned>(std::max(0, limit->x2 - limit->x1)),
                                      static_cast<unsigned>(std::max(0, limit->y2 - limit->y1)));
            pixman_region32_intersect(&area, &area, &box);
            pixman_region32_fini(&box);
        }
        int n = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &n);
        // No boxes remain when the cell lies wholly outside the limit.
        if (n > 0)
            canvas.Fill(boxes, n, s.bk_color);
        pixman_region32_fini(&area);
    }
    const pixman_color_t color = PixmanColor(s.text_color);
    pixman_image_t* ink = pixman_image_create_solid_fill(&color);
    // y is the top of the cell, while glyphs, underline and strikeout are placed from the
    // baseline, one ascent further down.
    const int baseline = y + font.ascent;
    for (const PlacedGlyph& g : shaped.glyphs) {
        const GlyphMask& m = font.Mask(g.face, g.index);
        // A glyph without a mask leaves no ink. The glyphs after it carry their own positions, so
        // skipping it does not move them.
        if (m.mask == nullptr)
            continue;
        // The mask's top counts upwards from the baseline: with the baseline at 20, a top of 9 and
        // no offset, the first row is 11.
        canvas.Composite(PIXMAN_OP_OVER, ink, m.mask, 0, 0, 0, 0, x + g.x + m.left, baseline + g.y - m.top,
                         pixman_image_get_width(m.mask), pixman_image_get_height(m.mask), limit);
    }
    pixman_image_unref(ink);
    std::vector<pixman_box32_t> lines;
    const int thick = font.line_thickness;
    const int under_y = baseline + font.underline_position;
    if (font.log.lfUnderline)
        lines.push_back({x, under_y, x + shaped.width, under_y + thick});
    if (font.log.lfStrikeOut) {
        // The strikeout runs a third of the ascent above the baseline, so 4 pixels for an ascent
        // of 12.
        const int strike = baseline - font.ascent / 3;
        lines.push_back({x, strike, x + shaped.width, strike + thick});
    }
    // Marks a single character, from the end of the one before it to its own end. With ends of 7,
    // 12 and 20, index 1 is underlined from 7 to 12. An index of -1 or one past the text draws
    // nothing.
    if (underline >= 0 && static_cast<std::size_t>(underline) < text.size()) {
        const int from = underline == 0 ? 0 : shaped.ends[static_cast<std::size_t>(underline - 1)];
        const int to = shaped.ends[static_cast<std::size_t>(underline)];
        lines.push_back({x + from, under_y, x + to, under_y + thick});
    }
    // The lines are filled in the text colour after the glyphs and are cut to the limit in the
    // same way as the background.
    for (const pixman_box32_t& line : lines) {
        pixman_region32_t area;
        pixman_region32_init_rect(&area, line.x1, line.y1,
                                  static_cast<unsigned>(std::max(0, line.x2 - line.x1)),
                                  static_cast<unsigned>(line.y2 - line.y1));
        if (limit != nullptr) {
            pixman_region32_t box;
            pixman_region32_init_rect(&box, limit->x1, limit->y1,
                                      static_cast<unsigned>(std::max(0, limit->x2 - limit->x1)),
                                      static_cast<unsigned>(std::max(0, limit->y2 - limit->y1)));
            pixman_region32_intersect(&area, &area, &box);
            pixman_region32_fini(&box);
        }
        int n = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &n);
        if (n > 0)
            canvas.Fill(boxes, n, s.text_color);
        pixman_region32_fini(&area);
    }
}

}  // namespace
}  // namespace vsd::gdi

using namespace vsd::gdi;

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    auto font = FontOf(dc);
    if (!font || metrics == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    TEXTMETRICW m{};
    m.tmHeight = font->height;
    m.tmAscent = font->ascent;
    m.tmDescent = font->descent;
    // What the cell has beyond the em size: a height of 16 with an em of 13 gives 3. It does not
    // go below 0 when the em is the larger.
    m.tmInternalLeading = std::max(0, font->height - font->em);
    m.tmExternalLeading = 0;
    m.tmAveCharWidth = font->ave_width;
    m.tmMaxCharWidth = font->max_width;
    // A LOGFONT weight of 0 means that the caller did not care, so the normal weight is reported
    // in its place.
    m.tmWeight = font->log.lfWeight == 0 ? FW_NORMAL : font->log.lfWeight;
    m.tmDigitizedAspectX = m.tmDigitizedAspectY = 96;
    m.tmFirstChar = 0x20;
    m.tmLastChar = 0xFFFC;
    m.tmDefaultChar = 0x1F;
    m.tmBreakChar = 0x20;
    m.tmItalic = font->log.lfItalic;
    m.tmUnderlined = font->log.lfUnderline;
    m.tmStruckOut = font->log.lfStrikeOut;
    m.tmPitchAndFamily = 0x06 | FF_SWISS;  // variable pitch, TrueType
    m.tmCharSet = DEFAULT_CHARSET;
    *metrics = m;
    return TRUE;
}

// Measures the text by shaping it once. The size covers the whole text, even where max_extent lets
// fewer characters fit; fit and dx are optional.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int max_extent, int* fit, int* dx, SIZE* size) {
    auto font = FontOf(dc);
    if (!font || (text == nullptr && count > 0) || count < 0 || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ShapedText shaped = font->Shape(Counted(text, count));
    if (fit != nullptr) {
        int n = 0;
        // Counts the characters whose right edge is within max_extent: ends of 10, 20 and 30 with
        // a limit of 25 give 2. An edge exactly on the limit still fits.
        while (n < count && shaped.ends[static_cast<std::size_t>(n)] <= max_extent)
            ++n;
        *fit = n;
    }
    // The caller gets running totals from the start of the text, not the width of each character.
    if (dx != nullptr)
        std::copy(shaped.ends.begin(), shaped.ends.end(), dx);
    *size = {shaped.width, font->height};
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
    // No fit is asked for, so the extent of 0 is not looked at.
    return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx) {
    Canvas canvas(dc);
    if (!canvas.ok())
        return FALSE;
    auto font = FontOf(canvas.state());
    if (!font || (text == nullptr && count > 0))
        return FALSE;
    pixman_box32_t limit{};
    // Clipping needs both the flag and a rectangle; the flag alone has no effect.
    const bool clipped = rect != nullptr && (options & ETO_CLIPPED);
    if (rect != nullptr) {
        // The same device rectangle serves as the opaque background and as the clip limit.
        limit = canvas.ToDevice(*rect);
        if (options & ETO_OPAQUE)
            canvas.Fill(&limit, 1, canvas.state().bk_color);
    }
    const std::u16string_view line = Counted(text, static_cast<int>(count));
    const int width = font->Shape(line).width;
    const UINT align = canvas.state().text_align;
    // The point is converted before the alignment shifts it, because the shifts are taken from the
    // font's own pixel sizes.
    POINT at = canvas.ToDevice(x, y);
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM. The wider value
    // is therefore compared in full and tested first, or centred text would be treated as
    // right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        at.x -= width / 2;
    else if (align & TA_RIGHT)
        at.x -= width;
    if ((align & TA_BASELINE) == TA_BASELINE)
        at.y -= font->ascent;
    else if (align & TA_BOTTOM)
        at.y -= font->height;
    // The mode belongs to the DC and DrawRun reads it from there, so it is changed for the drawing
    // and put back before returning.
    const int saved_mode = canvas.state().bk_mode;
    if (options & ETO_OPAQUE)
        canvas.state().bk_mode = TRANSPARENT;  // the rectangle is the background
    if (dx != nullptr) {
        // Each character at the position the caller gives.
        int pen = 0;
        // The caller's array needs one entry for each unit of text: 8, 10 and 6 put three
        // characters at 0, 8 and 18 from the start.
        for (std::size_t i = 0; i < line.size(); ++i) {
            DrawRun(canvas, *font, at.x + pen, at.y, line.substr(i, 1), -1, clipped ? &limit : nullptr);
            pen += dx[i];
        }
    } else {
        DrawRun(canvas, *font, at.x, at.y, line, -1, clipped ? &limit : nullptr);
    }
    canvas.state().bk_mode = saved_mode;
    return TRUE;
}

// Lays the text out with LayoutText, then draws each line through DrawRun. It returns a height, or
// 0 when there is no DC, rectangle or font to work with.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
    Canvas canvas(dc);
    if (!canvas.ok() || rect == nullptr)
        return 0;
    auto font = FontOf(canvas.state());
    if (!font)
        return 0;
    const int width = rect->right - rect->left;
    // Lines are measured by the same shaping that draws them, so the breaks agree with what
    // appears.
    const std::vector<LaidLine> lines =
        LayoutText(Counted(text, count), format, width,
                   [&](std::u16string_view piece) { return font->Shape(piece).width; });
    const int line_height = font->height;
    const int total = line_height * static_cast<int>(lines.size());
    // Measuring ends here without drawing. The top left corner stays, and the right and bottom
    // edges are moved to enclose the widest line and all the lines.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const LaidLine& l : lines)
            widest = std::max(widest, l.width);
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical alignment applies to single-line text alone. In a box 22 high, a line of 16 starts
    // 3 pixels down when centred; without the flag, text starts at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - line_height) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - line_height;
    }
    const pixman_box32_t limit = canvas.ToDevice(*rect);
    // With DT_NOCLIP the text may run past the rectangle.
    const pixman_box32_t* clip = (format & DT_NOCLIP) ? nullptr : &limit;
    for (const LaidLine& l : lines) {
        int x = rect->left;
        // Each line is placed by its own width: 60 pixels in a box of 100 start 20 from the left
        // when centred.
        if (format & DT_CENTER)
            x = rect->left + (width - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        const POINT at = canvas.ToDevice(x, y);
        DrawRun(canvas, *font, at.x, at.y, l.text, l.underline, clip);
        y += line_height;
    }
    // For a line centred or set at the bottom, the result reaches from the top of the rectangle to
    // the end of the text: 3 + 16 = 19 in the box of 22. Otherwise it is the height of the lines.
    return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rect->top : total;
}
