/*
 * Keeps the process-wide table that turns handles into shared references, and makes the bitmaps
 * and icons that GDI calls work on. Register files an object under its own address, Lookup hands
 * out another reference, and Unregister drops only the table's share, so an object held elsewhere
 * lives on. The table is reached under one recursive lock, which a caller may already hold.
 * Bitmaps are returned unregistered, while NewIcon registers its icon itself.
 */
#include "platform/gdi/objects.h"

#include <algorithm>
#include <unordered_map>

namespace vsd::gdi {

namespace {

struct Table {
    std::unordered_map<HGDIOBJ, std::shared_ptr<Object>> objects;
};
Table& TheTable() {
    static Table* table = new Table;  // never destroyed: handles may be used while statics go
    return *table;
}

}  // namespace

std::recursive_mutex& Lock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

Bitmap::~Bitmap() {
    // This body runs before the members are destroyed, so the image is released while the storage
    // under it still exists.
    if (image != nullptr)
        pixman_image_unref(image);
}

void Dc::Clip(pixman_region32_t* out) const {
    const Bitmap* surface = Surface();
    // The caller must pass an initialised region: its old contents are freed here and it is built
    // anew.
    pixman_region32_fini(out);
    if (surface == nullptr) {
        pixman_region32_init(out);
        return;
    }
    if (memory) {
        pixman_region32_init_rect(out, 0, 0, static_cast<unsigned>(surface->width),
                                  static_cast<unsigned>(surface->height));
    } else {
        pixman_region32_init(out);
        pixman_region32_copy(out, const_cast<pixman_region32_t*>(&area));
    }
    // The program's clip can only narrow the area, never widen it.
    if (state.clip)
        pixman_region32_intersect(out, out, state.clip.get());
}

HGDIOBJ Register(std::shared_ptr<Object> object) {
    std::lock_guard guard(Lock());
    // Read before the move below, which leaves the pointer empty.
    HGDIOBJ handle = object.get();
    TheTable().objects[handle] = std::move(object);
    return handle;
}

std::shared_ptr<Object> Lookup(HGDIOBJ handle) {
    if (handle == nullptr)
        return nullptr;
    std::lock_guard guard(Lock());
    const auto it = TheTable().objects.find(handle);
    return it == TheTable().objects.end() ? nullptr : it->second;
}

bool Unregister(HGDIOBJ handle) {
    std::lock_guard guard(Lock());
    return TheTable().objects.erase(handle) != 0;
}

std::shared_ptr<Bitmap> NewBitmap(int width, int height, std::uint32_t fill, pixman_format_code_t format) {
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->storage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    bitmap->image = pixman_image_create_bits(format, width, height, bitmap->storage.data(), width * 4);
    return bitmap->image ? bitmap : nullptr;
}

std::shared_ptr<Bitmap> WrapPixels(std::uint32_t* pixels, int width, int height, int stride_bytes) {
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    // Storage stays empty, so destroying this bitmap leaves the caller's pixels alone.
    bitmap->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels, stride_bytes);
    return bitmap->image ? bitmap : nullptr;
}

HICON NewIcon(const std::uint32_t* argb, int width, int height, bool is_icon, POINT hotspot) {
    auto image = NewBitmap(width, height, 0, PIXMAN_a8r8g8b8);
    if (!image)
        return nullptr;
    // The caller must supply width * height pixels with no padding between rows.
    std::copy(argb, argb + image->storage.size(), image->storage.begin());
    auto icon = std::make_shared<Icon>();
    icon->image = std::move(image);
    icon->is_icon = is_icon;
    icon->hotspot = hotspot;
    return static_cast<HICON>(Register(std::move(icon)));
}

}  // namespace vsd::gdi
