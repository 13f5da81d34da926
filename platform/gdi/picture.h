// Pictures: JPEG and PNG (and BMP files) decoded into 32-bit pixels, and PNG written from them.
//
// The decoders are the libraries' own (libjpeg-turbo, libpng); anything damaged, truncated or larger than the
// device accepts is refused with a named error, never half-decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsd::gdi {

enum class PictureError { kNone, kDamaged, kUnknownFormat, kTooLarge };

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t>
        argb;  // top row first; alpha in the high byte (0xFF when the picture has none)
    bool has_alpha = false;
};

// The largest picture side decoded.
inline constexpr int kMaxPictureSide = 4096;

PictureError DecodePicture(const std::uint8_t* data, std::size_t size, Pixels& out);
// PNG of 0x00RRGGBB pixels (alpha ignored), or of straight-alpha pixels with `alpha`.
bool EncodePng(const Pixels& pixels, std::vector<std::uint8_t>& out, bool alpha = false);
const char* PictureErrorText(PictureError error);

}  // namespace vsd::gdi
