// Icons, cursors, bitmaps and pictures from module resources and from files.
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/core/handles.h"
#include "platform/fs/device_path.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/surface.h"
#include "platform/resources/icon_format.h"
#include "platform/resources/module_resources.h"

namespace vsd::resources {
namespace {

using gdi::Pixels;

// Straight-alpha pixels scaled to a size and premultiplied, as an icon.
HICON IconFromPixels(const Pixels& p, int width, int height, bool is_icon, POINT hotspot) {
    // Checked before the scaled buffer is allocated, so a request cannot ask for more than 1024 by
    // 1024 pixels.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Premultiplied before scaling, so the colour hidden in fully transparent pixels does not
    // bleed into their neighbours when the filter mixes them.
    std::vector<std::uint32_t> pre(p.argb.size());
    for (std::size_t i = 0; i < pre.size(); ++i) {
        const std::uint32_t c = p.argb[i];
        const std::uint32_t a = c >> 24;
        // Adding 127 rounds to the nearest value: a channel of 200 at alpha 128 gives (25600 +
        // 127) / 255 = 100.
        auto ch = [&](int shift) { return (((c >> shift) & 0xFF) * a + 127) / 255; };
        pre[i] = (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
    if (width == p.width && height == p.height)
        return gdi::NewIcon(pre.data(), width, height, is_icon, hotspot);
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, p.width, p.height, pre.data(), p.width * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, scaled.data(), width * 4);
    pixman_transform_t t;
    // pixman maps destination positions back to the source, so the factor is source over
    // destination: 64 pixels shrunk to 32 use 2.0.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(p.width) / width),
                                pixman_double_to_fixed(static_cast<double>(p.height) / height));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Repeats the edge pixels outwards, so filtering at the border does not mix in transparency
    // from outside the image.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return gdi::NewIcon(scaled.data(), width, height, is_icon, hotspot);
}

// Drops the alpha byte and keeps 0x00RRGGBB, without blending. The bitmap is registered only once
// its pixels are filled in.
HBITMAP BitmapFromPixels(const Pixels& p) {
    auto bitmap = gdi::NewBitmap(p.width, p.height);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        bitmap->storage[i] = p.argb[i] & 0xFFFFFF;
    return static_cast<HBITMAP>(gdi::Register(bitmap));
}

// Zero or a negative size means the system size, 32 scaled by gdi::Scale.
int SystemIconSize(int wanted, UINT flags) {
    if (wanted > 0)
        return wanted;
    (void)flags;  // without a size the system icon size is the only sensible one
    return gdi::Scale(32);
}

// Puts together a little-endian number: the bytes 34 12 give 0x1234. The caller has to check first
// that the range lies inside b.
std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// An icon or cursor group resource, the size chosen from its directory.
HICON LoadIconResource(HINSTANCE instance, LPCWSTR name, bool is_icon, int width, int height) {
    const auto group = FindData(instance, name, is_icon ? RT_GROUP_ICON : RT_GROUP_CURSOR);
    // Leaves the last error as FindData left it; the failures further down set ERROR_INVALID_DATA
    // themselves.
    if (group.empty())
        return nullptr;
    const auto directory = ParseIconGroup(group, is_icon);
    // The choice goes by width alone. A directory that cannot be parsed and one without entries
    // both end up as no choice.
    const auto choice = directory ? ChooseIconSize(directory->sizes, width) : std::nullopt;
    if (!choice) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto image =
        FindData(instance, MAKEINTRESOURCEW(directory->ids[choice->index]), is_icon ? RT_ICON : RT_CURSOR);
    POINT hotspot{0, 0};
    // A cursor image starts with two words, the hotspot's x and y. They are cut off because the
    // decoder expects the image header, or the PNG signature, at byte 0.
    if (!is_icon && image.size() >= 4) {
        hotspot = {static_cast<LONG>(Le(image, 0, 2)), static_cast<LONG>(Le(image, 2, 2))};
        image = image.subspan(4);
    }
    Pixels pixels;
    if (image.empty() || !DecodeIconImage(image, pixels)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return IconFromPixels(pixels, width, height > 0 ? height : width, is_icon, hotspot);
}

// An empty result stands for failure, a file of zero length included. A directory is reported as a
// file not found.
std::vector<std::uint8_t> ReadDeviceFile(LPCWSTR file_name) {
    const auto resolved = ResolveDevicePath(file_name);
    if (!resolved || !resolved->exists || resolved->IsDirectory()) {
        // When the path itself does not resolve, the last error is left as it stands after
        // ResolveDevicePath.
        if (resolved)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    std::ifstream in(resolved->host_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        SetLastError(ERROR_INVALID_DATA);
    return bytes;
}

HBITMAP DecodeToBitmap(std::span<const std::uint8_t> bytes) {
    Pixels pixels;
    const gdi::PictureError error = gdi::DecodePicture(bytes.data(), bytes.size(), pixels);
    if (error != gdi::PictureError::kNone) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return BitmapFromPixels(pixels);
}

// A DIB resource is a BMP file without its 14-byte file header.
HBITMAP BitmapResource(HINSTANCE instance, LPCWSTR name) {
    const auto dib = FindData(instance, name, RT_BITMAP);
    // The fields read below end at byte 36, within the 40 required here. An empty result returns
    // without setting an error, while a short one is reported as invalid data.
    if (dib.size() < 40)
        return dib.empty() ? nullptr : (SetLastError(ERROR_INVALID_DATA), nullptr);
    const std::uint32_t header = Le(dib, 0, 4);
    const std::uint32_t bits = Le(dib, 14, 2);
    std::uint32_t colors = Le(dib, 32, 4);
    if (bits <= 8 && colors == 0)
        colors = 1u << bits;
    if (header > dib.size() || colors > 256) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Builds the missing file header so that the common picture decoder can take the bytes. Apart
    // from the BM mark, the pixel offset at byte 10 is the one field filled in; the others stay
    // zero.
    std::vector<std::uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    // The pixels follow the file header, the DIB header and the palette: for 8 bits with 256
    // colours, 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = 14 + header + (bits <= 8 ? colors * 4 : 0);
    for (int i = 0; i < 4; ++i)
        file[10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (8 * i));
    file.insert(file.end(), dib.begin(), dib.end());
    return DecodeToBitmap(file);
}

// The system cursors, drawn once: an arrow, and the wait cursor's ring of four colours.
HCURSOR SystemCursor(LPCWSTR name) {
    // The system cursor names are small integers carried in a pointer, so they are compared as
    // numbers and not read as text.
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id != reinterpret_cast<std::uintptr_t>(IDC_ARROW) &&
        id != reinterpret_cast<std::uintptr_t>(IDC_WAIT)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    static HICON arrow = nullptr;
    static HICON wait = nullptr;
    static std::once_flag once;
    // Both cursors are drawn on the first valid request, once even if several threads ask
    // together. Later calls return the same two handles.
    std::call_once(once, [] {
        const int n = gdi::Scale(32);
        Pixels ring{n, n, std::vector<std::uint32_t>(static_cast<std::size_t>(n * n)), true};
        const std::uint32_t quarter[] = {0xFFE03030u, 0xFF30B030u, 0xFF3050E0u, 0xFFF0C020u};
        const double c = n / 2.0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // Measured from the pixel's centre, which keeps the ring symmetrical for an even
                // n.
                const double dx = x + 0.5 - c;
                const double dy = y + 0.5 - c;
                const double r = std::sqrt(dx * dx + dy * dy);
                // Pixels outside the ring keep their initial 0 and are transparent. With n = 32, c
                // is 16 and the ring runs from radius 7.2 to 15; its outermost and innermost pixel
                // are drawn dark.
                if (r > c - 1 || r < c * 0.45)
                    continue;
                // q numbers the quarters in reading order: top right 0, top left 1, bottom right
                // 2, bottom left 3. The order table swaps the last two, so the colours follow each
                // other around the circle.
                const int q = (dx >= 0 ? 0 : 1) + (dy >= 0 ? 2 : 0);
                const int order[] = {0, 1, 3, 2};
                ring.argb[static_cast<std::size_t>(y * n + x)] =
                    (r > c - 2 || r < c * 0.45 + 1) ? 0xFF202020u : quarter[order[q]];
            }
        }
        // The wait cursor points with its middle, the arrow below with its tip at the top left
        // pixel.
        wait = IconFromPixels(ring, n, n, false, {n / 2, n / 2});
        const int a = gdi::Scale(16);
        Pixels pointer{a, a, std::vector<std::uint32_t>(static_cast<std::size_t>(a * a)), true};
        // A triangle that widens by two pixels every three rows: row 3 covers x = 0 to 2, row 15 x
        // = 0 to 10. The left edge, the slanted edge and the bottom row are black, the inside
        // white.
        for (int y = 0; y < a; ++y)
            for (int x = 0; x <= y * 2 / 3 && x < a; ++x)
                pointer.argb[static_cast<std::size_t>(y * a + x)] =
                    (x == 0 || x == y * 2 / 3 || y == a - 1) ? 0xFF000000u : 0xFFFFFFFFu;
        arrow = IconFromPixels(pointer, a, a, false, {0, 0});
    });
    return reinterpret_cast<HCURSOR>(id == reinterpret_cast<std::uintptr_t>(IDC_WAIT) ? wait : arrow);
}

}  // namespace
}  // namespace vsd::resources

using namespace vsd::resources;

// Sorts a request by source and type: a device file, a bitmap resource, a system cursor, or an
// icon or cursor group. On failure it returns null. Bitmaps keep their own size, since width and
// height are not passed on for them.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    if (name == nullptr || type > IMAGE_CURSOR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int w = type == IMAGE_BITMAP ? width : SystemIconSize(width, flags);
    const int h = height > 0 ? height : w;
    if (flags & LR_LOADFROMFILE) {
        // An integer id is not a pointer to text, so it is turned away before it could be read as
        // a path.
        if (IS_INTRESOURCE(name)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Has to stay in scope until the icon is decoded, because the parsed file below holds
        // views into these bytes.
        const std::vector<std::uint8_t> bytes = ReadDeviceFile(name);
        if (bytes.empty())
            return nullptr;
        if (type == IMAGE_BITMAP)
            return DecodeToBitmap(bytes);
        const auto file = ParseIconFile(bytes);
        const auto choice = file ? ChooseIconSize(file->sizes, w) : std::nullopt;
        vsd::gdi::Pixels pixels;
        // choice is tested first: without it, file may be empty too and must not be dereferenced.
        if (!choice || !DecodeIconImage(file->images[choice->index], pixels)) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        return IconFromPixels(pixels, w, h, type == IMAGE_ICON, {w / 2, h / 2});
    }
    if (type == IMAGE_BITMAP)
        return BitmapResource(instance, name);
    // Without a module there is no resource to search, so a cursor name is taken as one of the
    // system's.
    if (instance == nullptr && type == IMAGE_CURSOR)
        return SystemCursor(name);
    return LoadIconResource(instance, name, type == IMAGE_ICON, w, h);
}

// The zero sizes make LoadImageW use the system icon size.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

// Goes to the system cursors directly when there is no module; a null name is then refused there
// as an unknown resource name.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance == nullptr)
        return SystemCursor(name);
    return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
}

// Looks under the custom resource type "GIF" and not RT_BITMAP, so the data is a complete picture
// and needs no file header added. The id is cut to its low 16 bits.
HBITMAP SHLoadImageResource(HINSTANCE instance, UINT id) {
    const auto data = FindData(instance, MAKEINTRESOURCEW(static_cast<WORD>(id)), u"GIF");
    if (data.empty())
        return nullptr;
    return DecodeToBitmap(data);
}

// Takes the same path as LoadImageW for a bitmap from a file: ReadDeviceFile sets the error for a
// missing or empty file, DecodeToBitmap for one it cannot decode.
HBITMAP SHLoadDIBitmap(LPCWSTR file_name) {
    const std::vector<std::uint8_t> bytes = ReadDeviceFile(file_name);
    return bytes.empty() ? nullptr : DecodeToBitmap(bytes);
}
