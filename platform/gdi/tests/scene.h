// A memory DC over a fresh bitmap for drawing tests, and its pixels.
#pragma once

#include <gtest/gtest.h>

#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/picture.h"

namespace vsd::gdi::testing {

// Owns a memory DC and the bitmap selected into it, and frees both at the end of the scope. It
// cannot be copied, because two copies would free the same handles.
class Scene {
  public:
    Scene(int width, int height, COLORREF background = RGB(255, 255, 255)) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, width, height);
        old_ = SelectObject(dc_, bitmap_);
        // Paints every pixel, so a test starts from a known colour and not from whatever a new
        // bitmap holds.
        const RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    ~Scene() {
        // The DC's first bitmap goes back in before the delete, because GDI does not delete a
        // bitmap that is still selected.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    HDC dc() const { return dc_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    Pixels Picture() const {
        Pixels p;
        p.width = width_;
        p.height = height_;
        p.argb = ReadPixels(dc_, 0, 0, width_, height_);
        return p;
    }

  private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace vsd::gdi::testing
