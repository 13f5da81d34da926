/*
 * Checks the resource calls against resources built into the test program itself, which is why the
 * module or instance is null in nearly all the calls. Lookups and strings are compared value by
 * value, while icons and pictures are drawn into a scene and compared with stored reference
 * pictures. The last tests take a good file, damage one place in it and expect the parser to
 * refuse it.
 */
#include "platform/resources/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/tests/scene.h"
#include "platform/resources/icon_format.h"
#include "platform/resources/res_format.h"
#include "platform/testing/conformance.h"
#include "platform/testing/reference_picture.h"
#include "platform/version/version.h"

namespace vsd::resources {
namespace {

using vsd::testing::kPoison;

TEST(Resources, FindLoadSizeLock) {
    struct Case {
        LPCWSTR name;
        LPCWSTR type;
        bool found;
        DWORD error;
    };
    // kPoison as the expected error means that the call must leave the last error as it was. 999
    // fails on the name because the type "GIF" exists, while "PNG" fails on the type.
    const Case cases[] = {
        {MAKEINTRESOURCEW(105), u"GIF", true, kPoison},
        {u"#105", u"gif", true, kPoison},  // "#number" and types without regard to case
        {u"named", RT_RCDATA, true, kPoison},
        {MAKEINTRESOURCEW(103), RT_MENU, true, kPoison},
        {MAKEINTRESOURCEW(999), u"GIF", false, ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEW(105), u"PNG", false, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {nullptr, RT_RCDATA, false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(kPoison);
        HRSRC found = FindResourceW(nullptr, c.name, c.type);
        EXPECT_EQ(found != nullptr, c.found);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The table above asks for "named" in small letters; both spellings must reach the same
    // resource.
    HRSRC named = FindResourceW(nullptr, u"NAMED", RT_RCDATA);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, named), 6u);  // numbers of a data block are 16-bit words
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, named)));
    ASSERT_NE(bytes, nullptr);
    // Three words of two bytes each, low byte first: byte 0 starts the first word and byte 4 the
    // third.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 3);
    // The address of a local variable is neither a resource entry nor a module, so it stands in
    // for both kinds of bad handle.
    int forged = 0;
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&forged)), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&forged)), 0u);
    SetLastError(kPoison);
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&forged), u"NAMED", RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Resources, Strings) {
    struct Case {
        UINT id;
        int capacity;
        std::u16string expected;
    };
    // Ids 1 and 2 are in block 1, ids 17 and 18 in block 2 at indexes 1 and 2, and id 500 is in
    // block 32 at index 4.
    const Case cases[] = {
        {1, 64, u"Hello"},
        {1, 3, u"He"},  // cut to the capacity and terminated
        {17, 64, u"Grüße, 世界"},
        {18, 64, u""},  // an empty string is no string
        {2, 64, u""},
        {500, 64, u""},
    };
    for (const Case& c : cases) {
        WCHAR buffer[64];
        // The filler shows a missing terminator: without one, the comparison below would read x's
        // after the text.
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        const int n = LoadStringW(nullptr, c.id, buffer, c.capacity);
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.id;
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.id;
    }
    // The address of the pointer goes in as the buffer. The string is compared by its length of 5,
    // since no zero follows it in the block.
    LPCWSTR direct = nullptr;
    EXPECT_EQ(LoadStringW(nullptr, 1, reinterpret_cast<LPWSTR>(&direct), 0), 5);
    EXPECT_EQ(std::u16string(direct, 5), u"Hello");
}

// The icon holds 16, 32 and 48 pixels: each size asked for gets the fitting one, scaled when none is equal.
TEST(Resources, IconSizeChosenForTheScreen) {
    // Two of the choices are 32 pixels wide; for 32 the one with 24 as its third number must win
    // over the one with 4.
    const std::vector<IconChoice> offered = {
        {16, 16, 32, 0}, {32, 32, 24, 1}, {48, 48, 32, 2}, {32, 32, 4, 3}};
    struct Case {
        int wanted;
        std::size_t chosen;
    };
    // 20 and 40 go to the next larger size (32 and 48), 8 goes to the smallest, 16, and 64 has
    // nothing larger and falls back to 48.
    for (const Case c : {Case{16, 0}, Case{32, 1}, Case{20, 1}, Case{40, 2}, Case{64, 2}, Case{8, 0}})
        EXPECT_EQ(ChooseIconSize(offered, c.wanted)->index, c.chosen) << c.wanted;
    EXPECT_FALSE(ChooseIconSize({}, 16));
    // 16 and 32 are in the icon; 24 is not, so it can only come from scaling.
    for (const int size : {16, 32, 24}) {
        HICON icon =
            static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo hands out bitmaps that belong to the caller, so they are deleted separately
        // from the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST(ReferencePictures, IconAtTwoDpi) {
    gdi::testing::Scene scene(160, 68, GetSysColor(COLOR_BTNFACE));
    // At 96 dpi the icons are drawn at x = 2 and 36, and x moves on by 32 + 16 + 6 to 56. At 192
    // dpi they are at 56 and 122 and end at 154, inside the 160 pixels of the scene.
    int x = 2;
    for (const int dpi : {96, 192}) {
        gdi::SetDisplay({240, 320, dpi});
        HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(101));  // the system icon size at this dpi
        HICON small = static_cast<HICON>(
            LoadImageW(nullptr, MAKEINTRESOURCEW(101), IMAGE_ICON, gdi::Scale(16), gdi::Scale(16), 0));
        ASSERT_NE(icon, nullptr);
        // Width and height 0 without DI_DEFAULTSIZE draw the icon at its own size, so a wrongly
        // chosen size shows in the picture.
        DrawIconEx(scene.dc(), x, 2, icon, 0, 0, 0, nullptr, DI_NORMAL);
        DrawIconEx(scene.dc(), x + gdi::Scale(32) + 2, 2, small, 0, 0, 0, nullptr, DI_NORMAL);
        x += gdi::Scale(32) + gdi::Scale(16) + 6;
        DestroyIcon(icon);
        DestroyIcon(small);
    }
    // The display setting is shared by the whole process, so it is put back before later tests
    // run.
    gdi::SetDisplay({});
    vsd::testing::ExpectMatchesReference("platform/resources/tests/reference", "icon_two_dpi",
                                         scene.Picture());
}

TEST(ReferencePictures, PicturesFromResources) {
    gdi::testing::Scene scene(120, 60);
    HBITMAP jpeg = SHLoadImageResource(nullptr, 105);
    HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(102));
    HBITMAP bmp_as_picture = SHLoadImageResource(nullptr, 106);
    ASSERT_NE(jpeg, nullptr);
    ASSERT_NE(bmp, nullptr);
    ASSERT_NE(bmp_as_picture, nullptr);
    HDC memory = CreateCompatibleDC(scene.dc());
    HGDIOBJ old = SelectObject(memory, jpeg);
    StretchBlt(scene.dc(), 0, 0, 80, 60, memory, 0, 0, 60, 40, SRCCOPY);
    SelectObject(memory, bmp);
    // The 8 x 6 bitmap is enlarged four times, so each of its pixels covers a 4 x 4 square that
    // can be probed away from its edges.
    StretchBlt(scene.dc(), 84, 0, 32, 24, memory, 0, 0, 8, 6, SRCCOPY);
    SelectObject(memory, bmp_as_picture);
    BitBlt(scene.dc(), 84, 30, 8, 6, memory, 0, 0, SRCCOPY);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteDC(memory);
    // x = 85 is source column (85 - 84) / 4 = 0 in the top row; x = 115, y = 23 is column 7 in row
    // 5, the opposite corner.
    EXPECT_EQ(scene.At(85, 1), RGB(255, 0, 0));  // the BMP's rows are bottom-up: the left half is red
    EXPECT_EQ(scene.At(115, 23), RGB(0, 0, 255));
    for (HBITMAP b : {jpeg, bmp, bmp_as_picture})
        DeleteObject(b);
    // 107 is there but does not decode, which must be told apart from 999, which is not there at
    // all.
    SetLastError(kPoison);
    EXPECT_EQ(SHLoadImageResource(nullptr, 107), nullptr);  // not a picture
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(SHLoadImageResource(nullptr, 999), nullptr);
    vsd::testing::ExpectMatchesReference("platform/resources/tests/reference", "pictures", scene.Picture());
}

TEST(Resources, SystemCursors) {
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_NE(wait, nullptr);
    // The handle is shared between callers, so this test does not destroy it.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);  // one shared cursor
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(wait), &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 16u);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    // With a null instance only the system's cursors are looked for, and 1 is not one of them.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
}

// Every damaged .res is refused whole.
TEST(Resources, DamagedResourceFilesAreRefused) {
    const std::string path =
        std::string(VSD_BINARY_DIR) + "/platform/resources/tests/platform_resources_test.res";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty; stopping here keeps the fixed offsets below
    // inside the data.
    ASSERT_GT(good.size(), 100u);
    const ResFile parsed = ParseRes(good);
    EXPECT_EQ(parsed.error, ResError::kNone);
    EXPECT_GT(parsed.entries.size(), 8u);
    // Works on a fresh copy for each case, so a case has a single wrong byte.
    auto with = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bad = good;
        bad[at] = value;
        return bad;
    };
    // The second entry starts at 32 (after the empty first one): its data size, header size and name.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ResError error;
    };
    // Numbers are stored low byte first, so bytes 35 and 39 are the top bytes of the two sizes and
    // 0x7F makes them huge. The cut at 40 leaves both sizes readable but nothing after them, so
    // the header size is what fails. Padding is at most 3 bytes, so dropping 7 reaches into the
    // last data.
    const std::vector<Case> cases = {
        {"cut inside a header", {good.begin(), good.begin() + 40}, ResError::kBadHeader},
        {"cut inside the data", {good.begin(), good.end() - 7}, ResError::kTruncated},
        {"data size past the end", with(35, 0x7F), ResError::kTruncated},
        {"header size too small", with(36, 8), ResError::kBadHeader},
        {"header size past the end", with(39, 0x7F), ResError::kBadHeader},
        {"six bytes", {good.begin(), good.begin() + 6}, ResError::kTruncated},
    };
    for (const Case& c : cases) {
        const ResFile bad = ParseRes(c.bytes);
        EXPECT_EQ(bad.error, c.error) << c.name;
        EXPECT_TRUE(bad.entries.empty()) << c.name;
    }
    // A name without its terminator.
    std::vector<std::uint8_t> unterminated(good.begin(), good.begin() + 32);
    // Data size 0 and header size 64, which the 8 bytes here and the 56 that follow fill exactly,
    // so the size check passes. The 28 units of 0x4141 then run to the end without a zero.
    const std::uint8_t header[] = {0, 0, 0, 0, 64, 0, 0, 0};
    unterminated.insert(unterminated.end(), std::begin(header), std::end(header));
    unterminated.insert(unterminated.end(), 56, 'A');
    EXPECT_NE(ParseRes(unterminated).error, ResError::kNone);
}

TEST(Resources, DamagedIconsAreRefused) {
    const std::string path = std::string(VSD_SOURCE_DIR) + "/platform/resources/tests/data/two_sizes.ico";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    const auto file = ParseIconFile(good);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->sizes.size(), 3u);
    gdi::Pixels pixels;
    // The undamaged image must decode first, or the refusals below would prove nothing.
    EXPECT_TRUE(DecodeIconImage(file->images[1], pixels));
    EXPECT_EQ(pixels.width, 32);
    // The directory is 6 bytes plus 16 for each image, so 20 bytes end inside the first entry.
    EXPECT_FALSE(ParseIconFile({good.begin(), good.begin() + 20}));  // the directory cut short
    std::vector<std::uint8_t> past_end = good;
    // Byte 2 of the offset field, which is 12 bytes into the entry: this puts the offset above 8
    // million.
    past_end[6 + 12 + 2] = 0x7F;  // first image's offset far past the end
    EXPECT_FALSE(ParseIconFile(past_end));
    const auto image = file->images[0];
    std::vector<std::uint8_t> damaged(image.begin(), image.end());
    // The bitmap header is 40 bytes long.
    EXPECT_FALSE(DecodeIconImage({damaged.data(), 30}, pixels));  // header cut
    damaged[14] = 7;                                              // 7 bits per pixel
    EXPECT_FALSE(DecodeIconImage(damaged, pixels));
    damaged = {image.begin(), image.end()};
    // An icon's header counts the colour rows and the mask rows together, so a valid height is
    // even.
    damaged[8] = 33;  // an odd doubled height
    EXPECT_FALSE(DecodeIconImage(damaged, pixels));
    damaged = {image.begin(), image.begin() + 100};  // the pixels cut short
    EXPECT_FALSE(DecodeIconImage(damaged, pixels));
}

}  // namespace
}  // namespace vsd::resources
