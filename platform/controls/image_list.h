// Image lists: images of one size, kept in order and drawn by their index (a list view's small icons).
// Each image is kept as an icon of the list's size; a masked bitmap's mask colour becomes transparent.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

using HIMAGELIST = struct HIMAGELIST__*;

// ImageList_Create flags (the colour depth is always 32 bits here) and ImageList_Draw styles.
inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR = 0x0000;
inline constexpr UINT ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000;
inline constexpr UINT ILD_TRANSPARENT = 0x0001;
inline constexpr UINT ILD_FOCUS = 0x0002;
inline constexpr UINT ILD_SELECTED = 0x0004;

// Null for a size that is not positive or too large. `initial` and `grow` only hint at the count.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// A bitmap holds as many images as its width has room for, side by side; the mask (if any) says which
// pixels show (black) and which do not (white). Answers the first new image's index, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The same, with the pixels of the colour `mask` transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// index -1 adds the icon (scaled to the list's size); else it replaces that image. The icon stays the
// caller's. Answers the image's index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    return ImageList_ReplaceIcon(list, -1, icon);
}
// The image at its size with its transparency; every style draws it so.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
