// What the window system needs of GDI: the screen's measures, and DCs that draw into a window's surface.
#pragma once

#include <memory>

#include "platform/gdi/objects.h"

namespace vsd::gdi {

// The screen of this process's device: read from the device's settings on first use ("ScreenWidth",
// "ScreenHeight", "ScreenDpi"), unless SetDisplay set it first.
struct Display {
    int width = 240;
    int height = 320;
    int dpi = 96;
};
void SetDisplay(const Display& display);
Display CurrentDisplay();
// v pixels at 96 dpi on this screen: (v * dpi + 48) / 96.
int Scale(int v);
// A font `height` pixels high at 96 dpi, scaled to this screen, of `weight` (FW_BOLD, ...; 0 for the
// default).
UniqueGdiObject<HFONT> CreateScaledFont(int height, LONG weight);

// A DC drawing into `surface` with logical (0, 0) at `origin`, limited to `area` (surface coordinates).
HDC CreateSurfaceDc(std::shared_ptr<Bitmap> surface, POINT origin, const pixman_region32_t& area);
// The screen's DC for GetDC(nullptr): it measures and makes compatible objects; its drawing goes nowhere.
HDC CreateScreenDc();

}  // namespace vsd::gdi
