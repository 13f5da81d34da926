// Fonts: a LOGFONTW resolved through fontconfig to FreeType faces at a pixel size, text shaped by HarfBuzz
// into positioned glyphs, and the glyphs' coverage masks for drawing.
//
// A character the chosen face lacks is drawn from the best installed face that has it (fontconfig's
// choice among the installed fonts for that character), so Cyrillic, Chinese and Thai names render in any
// font. Positions are whole pixels: each glyph's pen position is rounded from HarfBuzz's 26.6 values.
#pragma once

#include <pixman.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"

namespace vsd::gdi {

struct Face;

struct GlyphMask {
    pixman_image_t* mask = nullptr;  // a8 coverage, null for an empty glyph
    int left = 0;                    // from the pen position
    int top = 0;                     // above the baseline
};

struct PlacedGlyph {
    Face* face = nullptr;
    unsigned index = 0;
    int x = 0;  // pixels from the text's start
    int y = 0;  // pixels below the baseline
};

struct ShapedText {
    std::vector<PlacedGlyph> glyphs;
    int width = 0;          // the advance of the whole text
    std::vector<int> ends;  // per UTF-16 unit: the pen position after the cluster it belongs to
};

class ResolvedFont {
  public:
    // The cached resolution of a font description (the system size when lfHeight is 0).
    static std::shared_ptr<ResolvedFont> For(const LOGFONTW& font);

    ShapedText Shape(std::u16string_view text);
    // The coverage of a glyph of a face of this font.
    const GlyphMask& Mask(Face* face, unsigned index);

    LOGFONTW log{};
    int em = 0;
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int ave_width = 0;
    int max_width = 0;
    int underline_position = 0;  // pixels below the baseline
    int line_thickness = 1;

    struct Impl;
    std::shared_ptr<Impl> impl;
};

}  // namespace vsd::gdi
