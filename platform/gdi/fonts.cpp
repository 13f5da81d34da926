/*
 * Turns a font description into a face with pixel metrics, then text into placed glyphs, then
 * glyphs into coverage images. For computes the em, asks fontconfig for a file and opens it
 * through a process-wide face table. Shape splits text into runs by face, finding and remembering
 * a fallback face for characters the primary lacks, and passes each run to HarfBuzz. The glyphs it
 * returns carry a face pointer and index, which go to Mask to be rendered once and kept. The three
 * entry points take the same lock, and the helpers rely on it being held.
 */
#include "platform/gdi/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/core/text.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/surface.h"

namespace vsd::gdi {

// One opened font file at one pixel size, owning its FreeType face, its HarfBuzz font and the
// glyph images rendered so far. Releasing the HarfBuzz font and then the FreeType face is
// balanced, because hb_ft_font_create_referenced took a reference of its own.
struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    bool embolden = false;
    std::unordered_map<unsigned, GlyphMask> masks;
    ~Face() {
        for (auto& [index, m] : masks)
            if (m.mask != nullptr)
                pixman_image_unref(m.mask);
        if (hb != nullptr)
            hb_font_destroy(hb);
        if (ft != nullptr)
            FT_Done_Face(ft);
    }
};

struct ResolvedFont::Impl {
    std::shared_ptr<Face> primary;
    // A stored null records a failed search, so a character no font covers does not go through
    // fontconfig again.
    std::map<char32_t, std::shared_ptr<Face>> fallback;  // by character, null when no face has it
};

namespace {

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        FT_Init_FreeType(&made);
        FcInit();
        return made;
    }();
    return library;
}

// Faces by file, index, pixel size and emboldening: the fonts of a process share them.
using FaceKey = std::tuple<std::string, int, int, bool>;
std::map<FaceKey, std::shared_ptr<Face>>& Faces() {
    // Entries are never removed and the map is never destroyed, so the raw Face pointers held by
    // runs and placed glyphs stay valid for the life of the process.
    static auto* faces = new std::map<FaceKey, std::shared_ptr<Face>>;
    return *faces;
}

std::shared_ptr<Face> OpenFace(const std::string& file, int index, int em, bool embolden) {
    const FaceKey key{file, index, em, embolden};
    auto& faces = Faces();
    if (auto it = faces.find(key); it != faces.end())
        return it->second;
    auto face = std::make_shared<Face>();
    if (FT_New_Face(Library(), file.c_str(), index, &face->ft) != 0) {
        // With the pointer null, the destructor skips FT_Done_Face. The failure is not stored, so
        // a later call tries the file again.
        face->ft = nullptr;
        return nullptr;
    }
    // The size must be set before the HarfBuzz font is created, which takes its scale from the
    // face's current size. A width of 0 means the same as the height. The size is part of the key,
    // so a shared face is never resized.
    FT_Set_Pixel_Sizes(face->ft, 0, static_cast<FT_UInt>(em));
    face->hb = hb_ft_font_create_referenced(face->ft);
    // These are the same load flags Mask uses, so the advances HarfBuzz reads belong to glyphs
    // loaded the same way as those drawn.
    hb_ft_font_set_load_flags(face->hb, FT_LOAD_DEFAULT);
    face->embolden = embolden;
    faces[key] = face;
    return face;
}

// The family fontconfig is asked for: the phone's own faces are the system family here.
std::string FamilyOf(const LOGFONTW& lf) {
    const std::string name = ToUtf8(lf.lfFaceName);
    if (name.empty() || CompareNoCase(lf.lfFaceName, u"Tahoma") == 0 ||
        CompareNoCase(lf.lfFaceName, u"System") == 0)
        return "DejaVu Sans";
    return name;
}

// The caller owns the returned pattern and must destroy it. A weight of 0 means no preference and
// is requested as normal.
FcPattern* PatternOf(const LOGFONTW& lf, int em) {
    FcPattern* pattern = FcPatternCreate();
    const std::string family = FamilyOf(lf);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight));
    FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, em);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
}

// The best installed face for the pattern (and for `character`, when given); null when none has it.
std::shared_ptr<Face> Match(const LOGFONTW& lf, int em, char32_t character) {
    FcPattern* pattern = PatternOf(lf, em);
    FcCharSet* wanted = nullptr;
    if (character != 0) {
        wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, character);
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    }
    // Both substitutions have to run before FcFontMatch, which expects a pattern already completed
    // by the configuration and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::shared_ptr<Face> face;
    if (match != nullptr) {
        FcChar8* file = nullptr;
        int index = 0;
        int weight = FC_WEIGHT_REGULAR;
        FcCharSet* has = nullptr;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        // FcFontMatch answers with the closest font even if it lacks the character, so the
        // coverage has to be checked here.
        const bool covers =
            character == 0 || (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                               FcCharSetHasChar(has, character));
        if (covers && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            const int wanted_weight = FcWeightFromOpenType(lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight);
            // Bold is synthesised only when a semibold or heavier face was asked for and a lighter
            // one came back: a request for 700 answered by a regular face is emboldened, one
            // answered by a bold face is not.
            const bool embolden = wanted_weight >= FC_WEIGHT_DEMIBOLD && weight < FC_WEIGHT_DEMIBOLD;
            // The file string belongs to the match, so the face is opened before the match is
            // destroyed.
            face = OpenFace(reinterpret_cast<const char*>(file), index, em, embolden);
        }
        FcPatternDestroy(match);
    }
    if (wanted != nullptr)
        FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return face;
}

// The em size in pixels: lfHeight < 0 is the em, > 0 the cell height, 0 the system size.
int EmOf(const LOGFONTW& lf) {
    if (lf.lfHeight < 0)
        return std::min(-lf.lfHeight, 1024);
    if (lf.lfHeight == 0)
        return Scale(12);
    // A cell height needs the face's proportions, which are in font units, so the probe size of
    // 100 does not affect the result. With 2048 units per em and a cell of 2400 units, a height of
    // 24 gives (24 * 2048 + 1200) / 2400 = 20.
    LOGFONTW probe = lf;
    auto face = Match(probe, 100, 0);
    if (!face)
        return std::min(lf.lfHeight, 1024);
    const int units = face->ft->units_per_EM;
    const int cell = face->ft->ascender - face->ft->descender;
    return cell > 0 ? std::max(1, std::min((lf.lfHeight * units + cell / 2) / cell, 1024))
                    : std::min(lf.lfHeight, 1024);
}

// Rounds 26.6 fixed point up to whole pixels: 64 gives 1 and 65 gives 2.
int Ceil26(FT_Pos v) {
    return static_cast<int>((v + 63) >> 6);
}
// Rounds 26.6 fixed point to the nearest pixel, halves upwards: 96, which is 1.5 pixels, gives 2.
int Round26(hb_position_t v) {
    return (v + 32) >> 6;
}

}  // namespace

std::shared_ptr<ResolvedFont> ResolvedFont::For(const LOGFONTW& lf) {
    std::lock_guard guard(Lock());
    static auto* cache = new std::map<std::tuple<LONG, LONG, BYTE, BYTE, BYTE, std::u16string, int>,
                                      std::shared_ptr<ResolvedFont>>;
    const int dpi = CurrentDisplay().dpi;
    // The dpi matters only for height 0, where the em comes from Scale; other heights share one
    // entry whatever the dpi. The face name must be terminated within its array, since the string
    // is read up to the terminator.
    const auto key = std::make_tuple(lf.lfHeight, lf.lfWeight, lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut,
                                     std::u16string(lf.lfFaceName), lf.lfHeight == 0 ? dpi : 0);
    if (auto it = cache->find(key); it != cache->end())
        return it->second;
    auto font = std::make_shared<ResolvedFont>();
    font->log = lf;
    font->em = std::max(1, EmOf(lf));
    font->impl = std::make_shared<Impl>();
    font->impl->primary = Match(lf, font->em, 0);
    if (const auto& face = font->impl->primary) {
        const FT_Size_Metrics& m = face->ft->size->metrics;
        font->ascent = Ceil26(m.ascender);
        // FreeType gives the descender as negative below the baseline, so it is negated first:
        // -300 becomes 300 and rounds up to 5 pixels.
        font->descent = Ceil26(-m.descender);
        font->max_width = Ceil26(m.max_advance);
        const FT_UInt x = FT_Get_Char_Index(face->ft, 'x');
        if (x != 0 && FT_Load_Glyph(face->ft, x, FT_LOAD_DEFAULT) == 0)
            font->ave_width = Ceil26(face->ft->glyph->advance.x);
        const int units = std::max<int>(1, face->ft->units_per_EM);
        // The font's underline position is negative below the baseline and in font units. With
        // -292, an em of 16 and 2048 units, it becomes 292 * 16 / 2048 = 2 pixels.
        font->underline_position = std::max(1, -face->ft->underline_position * font->em / units);
        font->line_thickness = std::max(1, face->ft->underline_thickness * font->em / units);
    } else {
        // Without a face the metrics are estimated from the em, so layout still has a line height:
        // an em of 16 gives ascent 16, descent 4 and width 8.
        font->ascent = font->em;
        font->descent = font->em / 4;
        font->ave_width = font->max_width = font->em / 2;
    }
    font->height = font->ascent + font->descent;
    (*cache)[key] = font;
    return font;
}

ShapedText ResolvedFont::Shape(std::u16string_view text) {
    std::lock_guard guard(Lock());
    ShapedText shaped;
    // Sized before the early return, so there is an entry for each unit even when nothing can be
    // shaped.
    shaped.ends.assign(text.size(), 0);
    const auto& primary = impl->primary;
    if (!primary || text.empty())
        return shaped;
    // Which face draws each character: marks stay with the face of the character they sit on.
    struct Run {
        Face* face;
        std::size_t start;
        std::size_t length;
    };
    std::vector<Run> runs;
    Face* previous = primary.get();
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = text[i];
        std::size_t units = 1;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 becomes 1F600. An unpaired surrogate goes on as a
            // single unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        }
        Face* face = primary.get();
        const bool mark = hb_unicode_general_category(hb_unicode_funcs_get_default(), c) ==
                          HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
        // Control characters never start a fallback search. A character with no fallback keeps the
        // primary face, which draws its missing-glyph shape.
        if (c >= 0x20 && FT_Get_Char_Index(primary->ft, c) == 0) {
            if (mark && FT_Get_Char_Index(previous->ft, c) != 0) {
                face = previous;
            } else {
                auto it = impl->fallback.find(c);
                if (it == impl->fallback.end())
                    it = impl->fallback.emplace(c, Match(log, em, c)).first;
                if (it->second)
                    face = it->second.get();
            }
        }
        if (!runs.empty() && runs.back().face == face)
            runs.back().length += units;
        else
            runs.push_back({face, i, units});
        previous = face;
        i += units;
    }
    // -1 marks a unit at which no glyph's cluster starts.
    std::vector<hb_position_t> cluster_end(text.size(), -1);
    // The pen stays in 26.6 across runs and is rounded only on output, so errors do not add up:
    // three advances of 7.5 pixels end at 23, not 24.
    hb_position_t pen = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    for (const Run& run : runs) {
        hb_buffer_clear_contents(buffer);
        // The whole text is passed with the run as a range, so HarfBuzz sees the neighbouring
        // characters and its cluster values index the full text.
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()),
                            static_cast<int>(text.size()), static_cast<unsigned>(run.start),
                            static_cast<int>(run.length));
        hb_buffer_guess_segment_properties(buffer);
        // Overrides a right-to-left guess, because the runs are laid out with one pen moving
        // rightwards.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_shape(run.face->hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            // HarfBuzz offsets point up while a placed glyph's y points down, hence the negation.
            shaped.glyphs.push_back(
                {run.face, info[g].codepoint, Round26(pen + pos[g].x_offset), -Round26(pos[g].y_offset)});
            pen += pos[g].x_advance;
            const unsigned cluster =
                std::min<unsigned>(info[g].cluster, static_cast<unsigned>(text.size() - 1));
            // Several glyphs may share a cluster, such as a base and its mark; the furthest pen
            // position counts.
            cluster_end[cluster] = std::max(cluster_end[cluster], pen);
        }
    }
    hb_buffer_destroy(buffer);
    hb_position_t running = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Carries the last end over units without a cluster of their own: 640, -1, 1280 gives ends
        // 10, 10, 20.
        running = std::max(running, cluster_end[i]);
        shaped.ends[i] = Round26(running);
    }
    // A cluster's later units end where the cluster ends.
    for (std::size_t i = text.size(); i-- > 1;)
        if (cluster_end[i] < 0 && shaped.ends[i] < shaped.ends[i - 1])
            shaped.ends[i] = shaped.ends[i - 1];
    shaped.width = Round26(pen);
    return shaped;
}

// The reference stays valid as more glyphs are added, since an unordered_map does not move its
// elements. A glyph that fails to load or has no pixels is stored with a null mask and not tried
// again.
const GlyphMask& ResolvedFont::Mask(Face* face, unsigned index) {
    std::lock_guard guard(Lock());
    auto it = face->masks.find(index);
    if (it != face->masks.end())
        return it->second;
    GlyphMask mask;
    if (FT_Load_Glyph(face->ft, index, FT_LOAD_DEFAULT) == 0) {
        FT_GlyphSlot slot = face->ft->glyph;
        // Thickening has to come before rendering, while the slot still holds the outline.
        if (face->embolden)
            FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.width > 0 &&
            slot->bitmap.rows > 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const int w = static_cast<int>(slot->bitmap.width);
            const int h = static_cast<int>(slot->bitmap.rows);
            mask.mask = pixman_image_create_bits(PIXMAN_a8, w, h, nullptr, 0);
            if (mask.mask != nullptr) {
                auto* bits = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(mask.mask));
                const int stride = pixman_image_get_stride(mask.mask);
                // Rows are copied one at a time because the strides differ: pixman pads rows to 4
                // bytes, so a width of 5 takes 8.
                for (int y = 0; y < h; ++y)
                    std::memcpy(bits + y * stride, slot->bitmap.buffer + y * slot->bitmap.pitch,
                                static_cast<std::size_t>(w));
            }
            mask.left = slot->bitmap_left;
            mask.top = slot->bitmap_top;
        }
    }
    // The map's copy takes over the pixman reference, which the Face destructor releases.
    return face->masks.emplace(index, mask).first->second;
}

}  // namespace vsd::gdi
