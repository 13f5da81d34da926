/*
 * Builds small pictures in memory, encodes them with EncodePng or libjpeg-turbo and reads them
 * back through DecodePicture. PNG must return the same pixels, JPEG only close ones because it is
 * lossy. Damaged variants, made by cutting or changing those encoded bytes or by hand, must give
 * the expected error and leave the output untouched.
 */
#include "platform/gdi/picture.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace vsd::gdi {
namespace {

// Red grows with x, green with y, and blue stays 0x40, so swapped axes or channels would show. In
// a 32 x 16 picture, pixel (20, 5) has red 20 * 255 / 32 = 159 and green 5 * 255 / 16 = 79.
Pixels Gradient(int w, int h) {
    Pixels p{w, h, {}, false};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.argb.push_back(0xFF000000u |
                             static_cast<std::uint32_t>((x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40));
    return p;
}

std::vector<std::uint8_t> Jpeg(const Pixels& p) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output itself, so it is copied and
    // released with tjFree. Full colour resolution and quality 95 keep the loss small.
    tjCompress2(tj, reinterpret_cast<const unsigned char*>(p.argb.data()), p.width, p.width * 4, p.height,
                TJPF_BGRX, &out, &size, TJSAMP_444, 95, 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

TEST(Pictures, PngRoundTripIsExact) {
    // Unequal, odd sides reveal a swapped width and height or a wrong row length.
    const Pixels p = Gradient(17, 9);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(EncodePng(p, png));
    Pixels back;
    ASSERT_EQ(DecodePicture(png.data(), png.size(), back), PictureError::kNone);
    ASSERT_EQ(back.width, 17);
    ASSERT_EQ(back.height, 9);
    // Exact equality includes the alpha byte: Gradient makes opaque pixels, and EncodePng without
    // alpha writes opaque ones.
    EXPECT_EQ(back.argb, p.argb);
}

TEST(Pictures, JpegDecodesCloseToTheOriginal) {
    const Pixels p = Gradient(32, 16);
    const std::vector<std::uint8_t> jpeg = Jpeg(p);
    Pixels back;
    ASSERT_EQ(DecodePicture(jpeg.data(), jpeg.size(), back), PictureError::kNone);
    ASSERT_EQ(back.width, 32);
    // Pixel (20, 5), at index 180. Its red may differ by up to 8 from the original.
    const std::uint32_t a = back.argb[5 * 32 + 20];
    const std::uint32_t e = p.argb[5 * 32 + 20];
    EXPECT_NEAR(static_cast<int>((a >> 16) & 0xFF), static_cast<int>((e >> 16) & 0xFF), 8);
}

// Every way of handing over a damaged picture is refused with a named error.
TEST(Pictures, DamagedInputIsRefused) {
    const Pixels p = Gradient(32, 16);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(EncodePng(p, png));
    const std::vector<std::uint8_t> jpeg = Jpeg(p);
    std::vector<std::uint8_t> bad_png_crc = png;
    bad_png_crc[png.size() / 2] ^= 0xFF;
    std::vector<std::uint8_t> huge_png = png;
    // The chunk's checksum is left as it was, so libpng rejects the header before the size limit
    // is looked at. That is why kDamaged is expected, not kTooLarge.
    huge_png[16] = 0x7F;  // IHDR width's top byte
    std::vector<std::uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 54;
    bmp[14] = 40;
    // The stride is 300 bytes, and 54 - 54 = 0 bytes after the header hold 0 of the 100 rows, so
    // DecodeBmp reports damage.
    bmp[18] = 100;  // 100 x 100 x 24 bits, but no pixels follow
    bmp[22] = 100;
    bmp[28] = 24;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        PictureError expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, PictureError::kUnknownFormat},
        {"text", {'h', 'e', 'l', 'l', 'o'}, PictureError::kUnknownFormat},
        {"png cut in half",
         {png.begin(), png.begin() + static_cast<long>(png.size() / 2)},
         PictureError::kDamaged},
        {"png header only", {png.begin(), png.begin() + 8}, PictureError::kDamaged},
        {"png with a damaged chunk", bad_png_crc, PictureError::kDamaged},
        {"png claiming a huge width", huge_png, PictureError::kDamaged},
        {"jpeg cut in half",
         {jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)},
         PictureError::kDamaged},
        {"jpeg marker only", {0xFF, 0xD8, 0xFF, 0xE0}, PictureError::kDamaged},
        {"bmp without pixels", bmp, PictureError::kDamaged},
    };
    for (const Case& c : cases) {
        Pixels out;
        // A width no decoder can produce, so finding it afterwards proves that the output was not
        // assigned.
        out.width = -1;
        EXPECT_EQ(DecodePicture(c.bytes.data(), c.bytes.size(), out), c.expected) << c.name;
        EXPECT_EQ(out.width, -1) << c.name << ": nothing half-decoded is handed out";
    }
}

}  // namespace
}  // namespace vsd::gdi
