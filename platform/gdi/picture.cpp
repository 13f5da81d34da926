/*
 * Turns JPEG, PNG or BMP bytes into 32-bit pixels, and pixels back into PNG bytes. DecodePicture
 * looks at the leading bytes and hands the whole buffer to one decoder. Each decoder checks the
 * picture's sides before it allocates pixels, fills a local vector and moves it into the result
 * only as its last step, so a refused picture leaves the caller's Pixels as they were. The calls
 * share no state, and failures come back as a PictureError or as false.
 */
#include "platform/gdi/picture.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>

namespace vsd::gdi {
namespace {

// Both sides must lie in 1..4096. That caps a picture at 4096 * 4096 * 4 bytes = 64 MiB and keeps
// int products such as w * 4 far from overflow.
bool SizeOk(long w, long h) {
    return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide;
}

PictureError DecodeJpeg(const std::uint8_t* data, std::size_t size, Pixels& out) {
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr)
        return PictureError::kDamaged;
    int w = 0;
    int h = 0;
    int subsampling = 0;
    int colorspace = 0;
    // Holds the outcome so that the branches below meet at the single tjDestroy.
    PictureError error = PictureError::kNone;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsampling, &colorspace) !=
        0) {
        error = PictureError::kDamaged;
    } else if (w <= 0 || h <= 0) {
        // SizeOk also fails for zero or negative sides, so these are sorted out first and
        // kTooLarge here means a side above 4096.
        error = PictureError::kDamaged;
    } else if (!SizeOk(w, h)) {
        error = PictureError::kTooLarge;
    } else {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        // BGRX in memory is 0x00RRGGBB as a little-endian word. Even a warning (a truncated stream) refuses
        // the picture.
        const int done = tjDecompress2(tj, data, static_cast<unsigned long>(size),
                                       reinterpret_cast<unsigned char*>(pixels.data()), w, w * 4, h,
                                       TJPF_BGRX, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING);
        if (done != 0) {
            error = PictureError::kDamaged;
        } else {
            // The fourth byte of BGRX carries no alpha, so it is set to opaque, as Pixels::argb
            // promises.
            for (auto& p : pixels)
                p |= 0xFF000000u;
            out = {w, h, std::move(pixels), false};
        }
    }
    tjDestroy(tj);
    return error;
}

PictureError DecodePng(const std::uint8_t* data, std::size_t size, Pixels& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0)
        return PictureError::kDamaged;
    if (!SizeOk(image.width, image.height)) {
        // After a successful begin the image owns libpng's read state. Leaving before
        // png_image_finish_read means releasing it here.
        png_image_free(&image);
        return PictureError::kTooLarge;
    }
    // Read before the next line overwrites format: until then it describes the file, afterwards
    // the layout wanted from libpng.
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // The row stride counts components, which are one byte each in this format, hence width * 4. A
    // positive stride puts the top row first.
    if (png_image_finish_read(&image, nullptr, pixels.data(), static_cast<png_int_32>(image.width * 4),
                              nullptr) == 0) {
        png_image_free(&image);
        return PictureError::kDamaged;
    }
    out = {static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels), alpha};
    return PictureError::kNone;
}

// Built byte by byte, so neither alignment nor the host's byte order matters. The caller
// guarantees four readable bytes.
std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Uncompressed 24- and 32-bit BMP files, as the phone's picture loaders also take.
PictureError DecodeBmp(const std::uint8_t* data, std::size_t size, Pixels& out) {
    // A 14-byte file header and a 40-byte info header: with 54 bytes present, the fixed-position
    // reads below stay inside the buffer.
    if (size < 54)
        return PictureError::kDamaged;
    const std::uint32_t offset = Le32(data + 10);
    const std::uint32_t header = Le32(data + 14);
    const auto w = static_cast<std::int32_t>(Le32(data + 18));
    // A negative height marks a file whose top row comes first; a positive one has the bottom row
    // first.
    const auto h = static_cast<std::int32_t>(Le32(data + 22));
    const unsigned bits = data[28] | (data[29] << 8);
    const std::uint32_t compression = Le32(data + 30);
    if (header < 40 || compression != 0 || (bits != 24 && bits != 32))
        return PictureError::kUnknownFormat;
    const long height = h < 0 ? -static_cast<long>(h) : h;
    if (!SizeOk(w, height))
        return PictureError::kTooLarge;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12.
    const std::size_t stride = (static_cast<std::size_t>(w) * bits / 8 + 3) & ~std::size_t{3};
    // The offset test comes first so that size - offset cannot wrap, and dividing avoids an
    // overflowing product. The stride is at least 4 here, because w is at least 1.
    if (offset > size || (size - offset) / stride < static_cast<std::size_t>(height))
        return PictureError::kDamaged;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(height));
    for (long y = 0; y < height; ++y) {
        // With a positive height of 4, output row 0 is read from file row 3.
        const std::uint8_t* row =
            data + offset + stride * static_cast<std::size_t>(h < 0 ? y : height - 1 - y);
        for (long x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * (bits / 8);
            // The file stores blue, green, red. The fourth byte of a 32-bit pixel is ignored and
            // the result is opaque.
            pixels[static_cast<std::size_t>(y * w + x)] =
                0xFF000000u | std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
        }
    }
    out = {w, static_cast<int>(height), std::move(pixels), false};
    return PictureError::kNone;
}

}  // namespace

// Four bytes are enough for the two-byte JPEG and BMP marks; the PNG signature needs its own
// length test before memcmp. Null or very short input counts as an unknown format.
PictureError DecodePicture(const std::uint8_t* data, std::size_t size, Pixels& out) {
    if (data == nullptr || size < 4)
        return PictureError::kUnknownFormat;
    if (data[0] == 0xFF && data[1] == 0xD8)
        return DecodeJpeg(data, size, out);
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return DecodePng(data, size, out);
    if (data[0] == 'B' && data[1] == 'M')
        return DecodeBmp(data, size, out);
    return PictureError::kUnknownFormat;
}

bool EncodePng(const Pixels& pixels, std::vector<std::uint8_t>& out, bool alpha) {
    // libpng gets only a pointer and the sides, so a vector of another length has to be refused
    // before it is read.
    if (!SizeOk(pixels.width, pixels.height) ||
        pixels.argb.size() !=
            static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height))
        return false;
    // A copy, because forcing the alpha must not change the caller's pixels. Without it,
    // 0x00RRGGBB would be written as fully transparent.
    std::vector<std::uint32_t> rgba(pixels.argb);
    if (!alpha)
        for (auto& p : rgba)
            p |= 0xFF000000u;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGRA;
    // With a null buffer the first call only reports the size needed; the second one writes, and
    // updates size to the bytes used.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0)
        return false;
    out.resize(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr) == 0)
        return false;
    out.resize(size);
    return true;
}

// Returns string literals, which the caller must not free. A value outside the enumerators falls
// out of the switch to "unknown".
const char* PictureErrorText(PictureError error) {
    switch (error) {
        case PictureError::kNone:
            return "no error";
        case PictureError::kDamaged:
            return "the picture is damaged";
        case PictureError::kUnknownFormat:
            return "not a JPEG, PNG or BMP picture";
        case PictureError::kTooLarge:
            return "the picture is larger than the device accepts";
    }
    return "unknown";
}

}  // namespace vsd::gdi
