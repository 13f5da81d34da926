/*
 * Draws the applets of an AppletHost as a scrolling grid and turns taps and keys into selection
 * and opening. WM_CREATE loads the applets and builds the first PanelLayout, which painting, hit
 * testing and key handling all rely on; WM_SIZE builds a new one for the new width. The layout
 * knows nothing of scrolling, so drawing subtracts scroll_ and OnTap adds it. selected_ holds an
 * applet's index in the host, not a position on the screen. WM_DESTROY unloads the applets and
 * ends the message loop.
 */
#include "platform/programs/control_panel/control_panel_window.h"

#include <algorithm>

#include "platform/dialogs/shell_ui.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/programs/program_window.h"
#include "platform/window/paint.h"

namespace vsd::programs {
namespace {

constexpr int kMenuBarId = 100;  // control_panel.rc: the "OK" soft key

int S(int v) {
    return gdi::Scale(v);
}

}  // namespace

HWND ControlPanelWindow::Create(HINSTANCE instance) {
    const ProgramWindow made =
        CreateProgramWindow(instance, ScreenProcedure<ControlPanelWindow>, kControlPanelClass,
                            kControlPanelTitle, nullptr, nullptr, kMenuBarId);
    const HWND hwnd = made.hwnd;
    if (hwnd == nullptr)
        return nullptr;
    // The menu bar is known only once CreateProgramWindow returns, so menu_bar_ is still null for
    // messages handled during creation; OnKey checks for that.
    if (auto* self = ScreenOf<ControlPanelWindow>(hwnd))
        self->menu_bar_ = made.menu_bar;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return hwnd;
}

LRESULT ControlPanelWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_LBUTTONUP:
            // The signed casts keep a coordinate left of or above the client area negative;
            // unsigned, -1 would become 65535.
            OnTap({static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))});
            return 0;
        case WM_KEYDOWN:
            OnKey(static_cast<UINT>(wparam));
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == IDOK)
                DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

void ControlPanelWindow::OnCreate() {
    host_.LoadAll(hwnd_);
    Layout();
}

void ControlPanelWindow::Layout() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    std::vector<AppletGroup> groups;
    // Groups are passed in applet order, so the index a cell carries is also the applet's index in
    // host_.applets().
    for (const Applet& applet : host_.applets())
        groups.push_back(applet.group);
    layout_ = std::make_unique<PanelLayout>(groups, client.right - client.left, S);
}

void ControlPanelWindow::OnSize() {
    Layout();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void ControlPanelWindow::OnPaint() {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd_, &paint);
    RECT client{};
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    const UniqueGdiObject<HFONT> bold = gdi::CreateScaledFont(11, FW_BOLD),
                                 normal = gdi::CreateScaledFont(11, FW_NORMAL);
    // The DC's own font is kept and put back before the return, because bold and normal are
    // deleted there and a font must not be deleted while selected.
    const HGDIOBJ old_font = SelectObject(dc, bold.get());
    if (host_.applets().empty()) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SelectObject(dc, normal.get());
        RECT text = client;
        InflateRect(&text, -S(8), -S(8));
        DrawTextW(dc, u"No settings are installed.", -1, &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    for (const PanelHeading& heading : layout_->headings()) {
        RECT band = heading.band;
        OffsetRect(&band, 0, -scroll_);
        band.left += S(8);
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        SelectObject(dc, bold.get());
        DrawTextW(dc, GroupTitle(heading.group), -1, &band,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // The band has already been moved by the scroll offset, so the rule under the heading
        // takes its bottom edge as it is.
        RECT line{S(8), band.bottom - S(1), client.right - S(8), band.bottom};
        FillRect(dc, &line, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SelectObject(dc, normal.get());
    for (const PanelCell& cell : layout_->cells()) {
        const Applet& applet = host_.applets()[cell.applet];
        RECT label = cell.label, box = cell.cell;
        OffsetRect(&label, 0, -scroll_);
        OffsetRect(&box, 0, -scroll_);
        // selected_ starts at -1, which matches no cell, so nothing is highlighted before the
        // first tap or arrow key.
        const bool selected = static_cast<int>(cell.applet) == selected_;
        if (selected) {
            InflateRect(&box, -S(2), -S(1));
            FillRect(dc, &box, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        if (applet.icon)
            DrawIconEx(dc, cell.icon.left, cell.icon.top - scroll_, applet.icon, S(PanelLayout::kIconSize),
                       S(PanelLayout::kIconSize), 0, nullptr, DI_NORMAL);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        DrawTextW(dc, applet.name.c_str(), -1, &label, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd_, &paint);
}

void ControlPanelWindow::Select(int applet) {
    selected_ = applet;
    RECT client{};
    GetClientRect(hwnd_, &client);
    for (const PanelCell& cell : layout_->cells()) {
        if (static_cast<int>(cell.applet) != applet)
            continue;
        // Scrolls only as far as the cell needs: with a client height of 268 and scroll_ at 0, a
        // cell from 236 to 308 sets scroll_ to 40. A cell that is already in view leaves scroll_
        // alone.
        if (cell.cell.top - scroll_ < 0)
            scroll_ = cell.cell.top;
        else if (cell.cell.bottom - scroll_ > client.bottom)
            scroll_ = cell.cell.bottom - client.bottom;
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void ControlPanelWindow::OnTap(POINT point) {
    point.y += scroll_;
    const int applet = layout_->HitTest(point);
    if (applet < 0)
        return;
    Select(applet);
    // Paints the highlight now, because Open calls straight into the applet and the pending paint
    // could otherwise wait until that call returns.
    UpdateWindow(hwnd_);
    host_.Open(hwnd_, static_cast<std::size_t>(applet));
}

void ControlPanelWindow::OnKey(UINT key) {
    const auto& cells = layout_->cells();
    auto at = std::find_if(cells.begin(), cells.end(),
                           [&](const PanelCell& c) { return static_cast<int>(c.applet) == selected_; });
    // The position counts cells in screen order, which differs from applet order when groups are
    // mixed. It is -1 when nothing is selected, so the action key then does nothing and any arrow
    // selects the first cell.
    std::ptrdiff_t position = at == cells.end() ? -1 : at - cells.begin();
    const auto last = static_cast<std::ptrdiff_t>(cells.size()) - 1;
    switch (key) {
        case VK_TSOFT1:
        case VK_TSOFT2:
            if (menu_bar_ != nullptr)
                SendMessageW(menu_bar_, WM_KEYDOWN, key, 0);
            return;
        case VK_RETURN:
            if (position >= 0)
                host_.Open(hwnd_, cells[static_cast<std::size_t>(position)].applet);
            return;
        case VK_RIGHT:
        case VK_DOWN:
            if (cells.empty())
                return;
            // Down moves one cell like Right, not one row. At the last of 5 cells, min(5, 4) stays
            // at 4, so the selection does not wrap.
            position = std::min(position + 1, last);
            break;
        case VK_LEFT:
        case VK_UP:
            if (cells.empty())
                return;
            position = std::max<std::ptrdiff_t>(position - 1, 0);
            break;
        default:
            return;
    }
    Select(static_cast<int>(cells[static_cast<std::size_t>(position)].applet));
}

void ControlPanelWindow::OnDestroy() {
    // Unloading here lets the applets receive CPL_STOP and CPL_EXIT with a window handle that
    // still exists.
    host_.Unload(hwnd_);
    PostQuitMessage(0);
}

}  // namespace vsd::programs
