// The phone's colour scheme and its stock brushes.
#include <array>

#include "platform/gdi/objects.h"

namespace {

constexpr int kColorCount = 29;

// The Pocket PC scheme: white windows, a blue title and selection, light grey buttons with black text.
constexpr std::array<COLORREF, kColorCount> kScheme = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(255, 255, 255),  // COLOR_BACKGROUND
    RGB(0, 85, 170),     // COLOR_ACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(255, 255, 255),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 85, 170),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(224, 224, 224),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(212, 208, 200),  // COLOR_STATIC
    RGB(0, 0, 0),        // COLOR_STATICTEXT
    RGB(0, 85, 170),     // COLOR_GRADIENTACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_GRADIENTINACTIVECAPTION
};

int IndexOf(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    return index >= 0 && index < kColorCount ? index : -1;
}

}  // namespace

COLORREF GetSysColor(int index) {
    const int i = IndexOf(index);
    return i < 0 ? 0 : kScheme[static_cast<std::size_t>(i)];
}

HBRUSH GetSysColorBrush(int index) {
    const int i = IndexOf(index);
    if (i < 0)
        return nullptr;
    static const std::array<HGDIOBJ, kColorCount> brushes = [] {
        std::array<HGDIOBJ, kColorCount> made{};
        for (std::size_t c = 0; c < made.size(); ++c) {
            auto brush = std::make_shared<vsd::gdi::Brush>();
            brush->stock = true;
            brush->log = {BS_SOLID, kScheme[c], 0};
            made[c] = vsd::gdi::Register(std::move(brush));
        }
        return made;
    }();
    return static_cast<HBRUSH>(brushes[static_cast<std::size_t>(i)]);
}
