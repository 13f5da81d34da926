/*
 * Keeps equally sized images as icons and draws them by index. A handle is the address of an
 * ImageList, and it is good only while Lists() holds that address, so an unknown handle is turned
 * away before it is dereferenced. Work on a list happens under g_lock, from the lookup in Find to
 * the end of the call. Bitmaps enter through AddStrip, which slices them with Cut, and icons
 * through ImageList_ReplaceIcon, which redraws them at the list's size. The list owns the icons
 * made this way and destroys them with itself.
 */
#include "platform/controls/image_list.h"

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/canvas.h"

namespace {

// Owns the icons in `images`. The struct can still be copied, and a copy that held icons would
// destroy them a second time, so copy it only while `images` is empty.
struct ImageList {
    int cx;
    int cy;
    std::vector<HICON> images;
    ~ImageList() {
        for (const HICON icon : images)
            DestroyIcon(icon);
    }
};

// Guards the set of lists and their contents. It is not recursive, so code that holds it must not
// call one of the ImageList_ functions.
std::mutex g_lock;
// A local static, so the set exists by the first call even when that comes from another file's
// static initialisation.
std::set<ImageList*>& Lists() {
    static std::set<ImageList*> lists;
    return lists;
}

// The list behind a handle, or null (with ERROR_INVALID_HANDLE) for anything else. Caller holds g_lock.
ImageList* Find(HIMAGELIST handle) {
    // The cast alone proves nothing; the pointer may be used only after the set is found to
    // contain it.
    auto* list = reinterpret_cast<ImageList*>(handle);
    if (Lists().count(list) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return list;
}

// One image of the list's size from a colour bitmap and a mask made by `make_mask` (white: transparent).
template <class MakeMask>
HICON Cut(const ImageList& list, HDC source, int x, MakeMask make_mask) {
    // The colour and mask bitmaps take turns in one DC. `make_mask` gets that DC with the mask
    // selected, plus the strip position, and fills the list-sized area at the origin.
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP color = CreateCompatibleBitmap(dc, list.cx, list.cy);
    const HBITMAP mask = CreateCompatibleBitmap(dc, list.cx, list.cy);
    HGDIOBJ old = SelectObject(dc, color);
    BitBlt(dc, 0, 0, list.cx, list.cy, source, x, 0, SRCCOPY);
    SelectObject(dc, mask);
    make_mask(dc, x);
    // Neither bitmap may stay selected in a DC when the icon is built from them and they are
    // deleted.
    SelectObject(dc, old);
    ICONINFO info{TRUE, 0, 0, mask, color};
    const HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so these two are still ours to delete, whether or
    // not the icon was made.
    DeleteObject(color);
    DeleteObject(mask);
    DeleteDC(dc);
    return icon;
}

// Appends as many images as fit whole in the strip. The mask comes from `mask_bitmap`, else from
// `mask_color`, else all pixels show. Both ImageList_Add forms end here.
int AddStrip(HIMAGELIST handle, HBITMAP image, HBITMAP mask_bitmap, const COLORREF* mask_color) {
    std::lock_guard guard(g_lock);
    ImageList* list = Find(handle);
    BITMAP info{};
    // A strip narrower than one image is refused. This error code also replaces the one Find sets
    // for a bad handle.
    if (!list || !image || !GetObjectW(image, sizeof info, &info) || info.bmWidth < list->cx) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const HDC source = CreateCompatibleDC(nullptr);
    const HGDIOBJ old_source = SelectObject(source, image);
    const HDC mask_source = mask_bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    const HGDIOBJ old_mask = mask_source ? SelectObject(mask_source, mask_bitmap) : nullptr;
    const int first = static_cast<int>(list->images.size());
    // A remainder at the right is dropped: a strip 50 wide with cx 16 gives images at 0, 16 and
    // 32, and the last 2 pixels are unused.
    for (int x = 0; x + list->cx <= info.bmWidth; x += list->cx) {
        const HICON icon = Cut(*list, source, x, [&](HDC mask, int at) {
            const RECT all{0, 0, list->cx, list->cy};
            // Black means opaque, so a strip without mask or mask colour shows completely, and the
            // colour case needs to mark only the transparent pixels.
            FillRect(mask, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            if (mask_source) {
                BitBlt(mask, 0, 0, list->cx, list->cy, mask_source, at, 0, SRCCOPY);
            } else if (mask_color) {
                // COLORREF keeps red in the low byte while these pixels keep blue there, so red
                // and blue are swapped before comparing: RGB(255, 0, 128) is 0x8000FF as a
                // COLORREF and is looked for as 0xFF0080. The top byte is masked off.
                const auto pixels = vsd::gdi::ReadPixels(source, at, 0, list->cx, list->cy);
                for (int y = 0; y < list->cy; ++y)
                    for (int i = 0; i < list->cx; ++i)
                        if ((pixels[static_cast<std::size_t>(y * list->cx + i)] & 0xFFFFFF) ==
                            ((*mask_color & 0xFF) << 16 | (*mask_color & 0xFF00) |
                             (*mask_color >> 16 & 0xFF)))
                            SetPixel(mask, i, y, RGB(255, 255, 255));
            }
        });
        // An image that could not be made is skipped, so the images after it move up one index.
        if (icon)
            list->images.push_back(icon);
    }
    if (mask_source) {
        SelectObject(mask_source, old_mask);
        DeleteDC(mask_source);
    }
    SelectObject(source, old_source);
    DeleteDC(source);
    // -1 when nothing was added, even though the arguments were accepted.
    return static_cast<int>(list->images.size()) > first ? first : -1;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0 || cx > 1024 || cy > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The temporary is copied while it has no icons, so its destructor has nothing to destroy.
    auto list = std::make_unique<ImageList>(ImageList{cx, cy, {}});
    std::lock_guard guard(g_lock);
    Lists().insert(list.get());
    return reinterpret_cast<HIMAGELIST>(list.release());
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    // Declared outside the locked block so that the icons are destroyed after g_lock is released.
    // By then the handle has left the set and no other call can find it.
    std::unique_ptr<ImageList> list;
    {
        std::lock_guard guard(g_lock);
        list.reset(Find(handle));
        if (!list)
            return FALSE;
        Lists().erase(list.get());
    }
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    std::lock_guard guard(g_lock);
    const ImageList* list = Find(handle);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    std::lock_guard guard(g_lock);
    const ImageList* list = Find(handle);
    if (!list || !cx || !cy)
        return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

// Takes no lock here, because AddStrip takes it.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    return AddStrip(list, image, mask, nullptr);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
    return AddStrip(list, image, nullptr, &mask);
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
    std::lock_guard guard(g_lock);
    ImageList* list = Find(handle);
    if (!list || !icon || index < -1 || index >= static_cast<int>(list->images.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // The icon drawn at the list's size onto a transparent 32-bit image keeps its own transparency.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = list->cx;
    // A negative height makes the rows run from the top down.
    info.bmiHeader.biHeight = -list->cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP color = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color) {
        DeleteDC(dc);
        return -1;
    }
    const HGDIOBJ old = SelectObject(dc, color);
    DrawIconEx(dc, 0, 0, icon, list->cx, list->cy, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
    ICONINFO parts{TRUE, 0, 0, nullptr, color};
    const HICON copy = CreateIconIndirect(&parts);
    DeleteObject(color);
    DeleteDC(dc);
    if (!copy)
        return -1;
    if (index == -1) {
        list->images.push_back(copy);
        return static_cast<int>(list->images.size()) - 1;
    }
    // The old icon goes only now that the copy exists, so a failure above leaves the image as it
    // was.
    DestroyIcon(list->images[static_cast<std::size_t>(index)]);
    list->images[static_cast<std::size_t>(index)] = copy;
    return index;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT) {
    std::lock_guard guard(g_lock);
    const ImageList* list = Find(handle);
    if (!list || index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    return DrawIconEx(dc, x, y, list->images[static_cast<std::size_t>(index)], list->cx, list->cy, 0, nullptr,
                      DI_NORMAL);
}
