/*
 * Reads icon directories and turns single icon images into pixels. ParseIconGroup and
 * ParseIconFile list the sizes on offer, ChooseIconSize picks one, and its index leads to the
 * image: through a resource id for a group, or directly to the bytes for a file. DecodeIconImage
 * then takes those bytes, whichever way they were found. Numbers are read with Le, which does no
 * range check, so the sizes are tested before the reads.
 */
#include "platform/resources/icon_format.h"

#include <algorithm>
#include <cstring>

namespace vsd::resources {
namespace {

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

// One pass that keeps the best so far; an empty list gives nullopt. For 32 wanted from 16, 24, 48
// and 64, 24 replaces 16 as the larger of two that are too small, 48 replaces 24 because it is
// large enough, and 64 loses to 48. For 100 wanted the answer is 64.
std::optional<IconChoice> ChooseIconSize(const std::vector<IconChoice>& offered, int wanted) {
    const IconChoice* best = nullptr;
    auto better = [&](const IconChoice& c) {
        if (best == nullptr)
            return true;
        const bool c_fits = c.width >= wanted;
        const bool best_fits = best->width >= wanted;
        // Equal widths are settled by depth before the other tests. The comparison is strict, so
        // of two equal entries the earlier one stays.
        if (c.width == best->width)
            return c.bits > best->bits;
        if (c.width == wanted)
            return true;
        if (best->width == wanted)
            return false;
        if (c_fits != best_fits)
            return c_fits;
        return c_fits ? c.width < best->width : c.width > best->width;
    };
    for (const IconChoice& c : offered)
        if (better(c))
            best = &c;
    if (best == nullptr)
        return std::nullopt;
    return *best;
}

// Entry i fills sizes[i] and ids[i], and its index is i, so a chosen size leads straight to its
// id. The width stands for the height too. A directory of two images needs 6 + 2 * 14 = 34 bytes.
std::optional<IconGroup> ParseIconGroup(std::span<const std::uint8_t> group, bool is_icon) {
    // A header of three words (reserved, type, count), then 14 bytes an image: an icon's width and height in
    // a byte each (0 meaning 256), a cursor's in a word each; the bits per pixel at 6 and the id at 12.
    if (group.size() < 6 || group.size() < 6 + std::size_t{Le(group, 4, 2)} * 14)
        return std::nullopt;
    IconGroup out;
    for (std::size_t i = 0; i < Le(group, 4, 2); ++i) {
        const std::size_t e = 6 + i * 14;
        const int w = is_icon ? (group[e] == 0 ? 256 : group[e]) : static_cast<int>(Le(group, e, 2));
        out.sizes.push_back({w, w, static_cast<int>(Le(group, e + 6, 2)), i});
        out.ids.push_back(static_cast<WORD>(Le(group, e + 12, 2)));
    }
    return out;
}

// Hands a PNG to the picture decoder and decodes a DIB here. For a DIB, out is assigned only after
// the whole image has been decoded, so a damaged one leaves it as it was.
bool DecodeIconImage(std::span<const std::uint8_t> image, gdi::Pixels& out) {
    if (image.size() >= 8 && std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
        return gdi::DecodePicture(image.data(), image.size(), out) == gdi::PictureError::kNone;
    if (image.size() < 40)
        return false;
    const std::uint32_t header = Le(image, 0, 4);
    const auto width = static_cast<std::int32_t>(Le(image, 4, 4));
    const auto height2 = static_cast<std::int32_t>(Le(image, 8, 4));
    const std::uint32_t bits = Le(image, 14, 2);
    const std::uint32_t compression = Le(image, 16, 4);
    std::uint32_t colors = Le(image, 32, 4);
    // The stored height covers the colour rows and the mask together, so it must be even: a
    // 32-pixel icon says 64.
    if (header < 40 || header > image.size() || width <= 0 || width > 256 || height2 <= 0 ||
        height2 % 2 != 0 || height2 / 2 > 256 || compression != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return false;
    const int height = height2 / 2;
    // A count of zero means the full palette for the depth, so 4 bits give 16 entries.
    if (bits <= 8 && colors == 0)
        colors = 1u << bits;
    if (bits > 8)
        colors = 0;
    if (colors > 256)
        return false;
    const std::size_t palette = header;
    const std::size_t pixels = palette + std::size_t{colors} * 4;
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded up to 128,
    // or 16 bytes. The mask uses the same rule at one bit a pixel.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::size_t mask_stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    const std::size_t mask = pixels + stride * static_cast<std::size_t>(height);
    if (mask > image.size())
        return false;
    // The colour rows must be complete, but the mask may be missing; the pixels without alpha of
    // their own then all become opaque.
    const bool has_mask = mask + mask_stride * static_cast<std::size_t>(height) <= image.size();
    gdi::Pixels result{width, height, {}, true};
    result.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = pixels + stride * static_cast<std::size_t>(height - 1 - y);  // bottom-up
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb = 0;
            if (bits == 32) {
                argb = Le(image, row + static_cast<std::size_t>(x) * 4, 4);
                any_alpha |= (argb >> 24) != 0;
            } else if (bits == 24) {
                argb = 0xFF000000u | Le(image, row + static_cast<std::size_t>(x) * 3, 3);
            } else {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned byte = image[row + bit / 8];
                // Pixels are packed from the high bits down. At 4 bits, x = 0 shifts by 4 and
                // takes the upper half of the byte, and x = 1 shifts by 0 and takes the lower
                // half.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A short palette can leave indexes without an entry; one such pixel rejects the
                // image.
                if (index >= colors)
                    return false;
                argb = 0xFF000000u | (Le(image, palette + std::size_t{index} * 4, 4) & 0xFFFFFF);
            }
            result.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)] = argb;
        }
    }
    // Without alpha of its own, the mask's set bits are the transparent pixels.
    if (!(bits == 32 && any_alpha)) {
        // A 32-bit image whose alpha bytes are all zero comes here too; taken literally, it would
        // be wholly invisible.
        for (int y = 0; y < height; ++y) {
            const std::size_t row = mask + mask_stride * static_cast<std::size_t>(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                auto& p = result.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                      static_cast<std::size_t>(x)];
                // The leftmost pixel is the highest bit: x = 0 tests bit 7 of the first byte, x =
                // 9 bit 6 of the second.
                const bool clear =
                    has_mask && ((image[row + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1);
                p = clear ? 0 : (p | 0xFF000000u);
            }
        }
    }
    out = std::move(result);
    return true;
}

// The images are views into bytes, not copies, so the caller must keep the buffer alive as long as
// the IconFile is used. A single entry that points outside the file rejects all of it.
std::optional<IconFile> ParseIconFile(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6 || Le(bytes, 0, 2) != 0 || (Le(bytes, 2, 2) != 1 && Le(bytes, 2, 2) != 2))
        return std::nullopt;
    const std::size_t count = Le(bytes, 4, 2);
    if (count == 0 || bytes.size() < 6 + count * 16)
        return std::nullopt;
    IconFile file;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + i * 16;
        const int w = bytes[e] == 0 ? 256 : bytes[e];
        const int h = bytes[e + 1] == 0 ? 256 : bytes[e + 1];
        const std::uint32_t size = Le(bytes, e + 8, 4);
        const std::uint32_t offset = Le(bytes, e + 12, 4);
        // Subtracting after the offset test avoids a 32-bit sum that could wrap: offset 100 with
        // size 0xFFFFFFFF would add up to 99.
        if (offset > bytes.size() || size > bytes.size() - offset)
            return std::nullopt;
        file.sizes.push_back({w, h, static_cast<int>(Le(bytes, e + 6, 2)), i});
        file.images.push_back(bytes.subspan(offset, size));
    }
    return file;
}

}  // namespace vsd::resources
