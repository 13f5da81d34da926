// Icon images as icon files and icon resources hold them: a directory of sizes, each image a PNG or a DIB
// (BITMAPINFOHEADER of twice the height, palette, colour rows, then the 1-bit transparency mask).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/types.h"
#include "platform/gdi/picture.h"

namespace vsd::resources {

struct IconChoice {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::size_t index = 0;  // in the directory
};

// Of the sizes offered, the one for `wanted` pixels: the same size with the most colours, else the smallest
// larger one, else the largest.
std::optional<IconChoice> ChooseIconSize(const std::vector<IconChoice>& offered, int wanted);

// A group icon or cursor resource: the sizes its directory offers and the resource id of each image; nullopt
// when the directory is cut short.
struct IconGroup {
    std::vector<IconChoice> sizes;
    std::vector<WORD> ids;
};
std::optional<IconGroup> ParseIconGroup(std::span<const std::uint8_t> group, bool is_icon);

// One icon image into straight-alpha pixels (0xAARRGGBB); false when it is damaged.
bool DecodeIconImage(std::span<const std::uint8_t> image, gdi::Pixels& out);

// An icon file: its directory, and the bytes of each image; nullopt when the file is damaged.
struct IconFile {
    std::vector<IconChoice> sizes;
    std::vector<std::span<const std::uint8_t>> images;
};
std::optional<IconFile> ParseIconFile(std::span<const std::uint8_t> bytes);

}  // namespace vsd::resources
