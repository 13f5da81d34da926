/*
 * Scales 96-dpi sizes to the screen, filters taps on list views, sets their row height and paints
 * icon buttons. The screen's dpi is cached in globals that the scaling and painting share. What
 * belongs to one list is stored as properties on its window: InstallListSubclass and
 * SetListItemHeight write them, the window procedure and MeasureListItem read them, and
 * RemoveListSubclass clears them.
 */
#include "common/owner_draw.h"

#include <cstdint>

#include "common/unique_handle.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/window/paint.h"

namespace vsd {
namespace {

ScreenDpi ReadScreenDpi() {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return {-1, -1};
    const ScreenDpi dpi{GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A failed reading (-1) is cached as well and stays until RefreshScreenDpi clears this flag.
bool g_dpi_read = false;
ScreenDpi g_dpi{-1, -1};

// The step through int16_t keeps the sign: with lparam 0x0010FFFE, shift 0 gives -2 and shift 16
// gives 16.
int SignedWord(LPARAM value, int shift) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>((static_cast<std::uintptr_t>(value) >> shift) & 0xFFFF));
}

LRESULT ListSubclassProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(list, kListProcProperty));
    if (previous == nullptr)
        return 0;
    // The second tap of a quick pair arrives as a double-click message, so both kinds need the
    // test.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        LVHITTESTINFO hit{};
        hit.pt = {SignedWord(lparam, 0), SignedWord(lparam, 16)};
        if (SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0)
            return 1;
    }
    return CallWindowProcW(previous, list, message, wparam, lparam);
}

}  // namespace

int ScaleToDpi(int v, int dpi) {
    // Adding 48, half of 96, rounds to the nearest pixel: 16 at 131 dpi is 2144 / 96 = 22, where
    // plain division would give 21.
    return dpi < 1 ? v : (v * dpi + 48) / 96;
}

ScreenDpi GetScreenDpi() {
    if (!g_dpi_read) {
        g_dpi = ReadScreenDpi();
        g_dpi_read = true;
    }
    return g_dpi;
}

void RefreshScreenDpi() {
    g_dpi_read = false;
}

BOOL InstallListSubclass(HWND list) {
    const LONG_PTR previous =
        SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ListSubclassProc));
    if (previous == 0)
        return FALSE;
    // Storing this procedure as its own predecessor would make it call itself without end.
    if (previous == reinterpret_cast<LONG_PTR>(&ListSubclassProc))
        return TRUE;  // subclassed already: keep the procedure stored the first time
    return SetPropW(list, kListProcProperty, reinterpret_cast<HANDLE>(previous));
}

void RemoveListSubclass(HWND list) {
    if (const HANDLE previous = GetPropW(list, kListProcProperty)) {
        // Goes before the property is removed, because ListSubclassProc answers 0 to everything
        // once it finds no stored procedure.
        SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(list, kListProcProperty);
    }
    RemovePropW(list, kListItemHeightProperty);
}

BOOL SetListItemHeight(HWND list, int height) {
    // The number itself is stored in the handle's place. A height of 0 reads back as null, which
    // MeasureListItem treats as none stored.
    if (!SetPropW(list, kListItemHeightProperty,
                  reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(height))))
        return FALSE;
    RECT rect{};
    GetWindowRect(list, &rect);
    WINDOWPOS position{};
    position.hwnd = list;
    position.cx = rect.right - rect.left;
    position.cy = rect.bottom - rect.top;
    position.flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    SendMessageW(list, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    return TRUE;
}

BOOL MeasureListItem(HWND list, MEASUREITEMSTRUCT* item) {
    const HANDLE height = GetPropW(list, kListItemHeightProperty);
    if (height == nullptr || item == nullptr)
        return FALSE;
    item->itemHeight = static_cast<UINT>(reinterpret_cast<std::intptr_t>(height));
    return TRUE;
}

void DrawIconButton(const DRAWITEMSTRUCT& item, HINSTANCE module, int normal_icon, int disabled_icon) {
    const HDC dc = item.hDC;
    RECT rect = item.rcItem;
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH);

    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const int width = ScaleX(kIconSize), height = ScaleY(kIconSize);
    // Centres the icon: a 50-pixel-wide button with a 16-pixel icon starts it 17 pixels in, or 18
    // while pressed at 96 dpi.
    int x = rect.left + (rect.right - rect.left - width) / 2;
    int y = rect.top + (rect.bottom - rect.top - height) / 2;
    if (pressed) {
        x += ScaleX(1);
        y += ScaleY(1);
    }
    const int id = (item.itemState & ODS_DISABLED) && disabled_icon != 0 ? disabled_icon : normal_icon;
    // An icon that cannot be loaded is skipped, and the button face and frame are still painted.
    if (const UniqueIcon icon(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)),
                                                            IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
        icon)
        DrawIconEx(dc, x, y, icon.get(), width, height, 0, nullptr, DI_NORMAL);

    if (pressed || (item.itemState & ODS_FOCUS)) {
        const HBRUSH frame = GetSysColorBrush(COLOR_3DDKSHADOW);
        const int thick_x = ScaleX(2), thick_y = ScaleY(2);
        // Four filled strips lying inside the button, painted last so that they cover the
        // push-button edge.
        const RECT edges[] = {{rect.left, rect.top, rect.right, rect.top + thick_y},
                              {rect.left, rect.bottom - thick_y, rect.right, rect.bottom},
                              {rect.left, rect.top, rect.left + thick_x, rect.bottom},
                              {rect.right - thick_x, rect.top, rect.right, rect.bottom}};
        for (const RECT& edge : edges)
            FillRect(dc, &edge, frame);
    }
}

}  // namespace vsd
