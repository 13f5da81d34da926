// A dialog's picture as it stands on the screen (the window and its children printed at their places),
// compared with its approved reference.
#pragma once

#include <string>

#include "platform/controls/control_painting.h"
#include "platform/gdi/canvas.h"
#include "platform/testing/reference_picture.h"

namespace vsd::dialogs::testing {

inline void ExpectScreenPicture(HWND hwnd, const std::string& name) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    vsd::controls::PrintWindowTree(hwnd, dc);
    vsd::gdi::Pixels picture;
    picture.width = width;
    picture.height = height;
    picture.argb = vsd::gdi::ReadPixels(dc, 0, 0, width, height);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    vsd::testing::ExpectMatchesReference("platform/dialogs/tests/reference", name, picture);
}

}  // namespace vsd::dialogs::testing
