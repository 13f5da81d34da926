// Pictures as the device decodes them (JPEG, PNG, BMP), and what it decoded written back as PNG.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vsd::gdi::Pixels pixels;
    if (vsd::gdi::DecodePicture(data, size, pixels) != vsd::gdi::PictureError::kNone)
        return 0;
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > vsd::gdi::kMaxPictureSide ||
        pixels.height > vsd::gdi::kMaxPictureSide ||
        pixels.argb.size() !=
            static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height))
        __builtin_trap();  // a decoded picture is whole and within the limits
    std::vector<std::uint8_t> png;
    vsd::gdi::EncodePng(pixels, png, pixels.has_alpha);
    return 0;
}
