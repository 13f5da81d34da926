/*
 * Wraps the list view, menu and progress bar messages that the tag screens share, and keeps no
 * state: the selection lives in the list control and the tick count with the caller. The choices
 * themselves, such as which row stays selected, which row a menu is for and when a recording is
 * full, come from the functions of tag_rules.h. The code here gathers their input from the
 * controls and carries out the answer.
 */
#include "controls/list_rows.h"

#include <algorithm>

#include "common/owner_draw.h"
#include "controls/tag_rules.h"
#include "platform/menus/menus.h"
#include "platform/window/paint.h"

namespace vsd {

int ListClientWidth(HWND list) {
    RECT client{};
    GetClientRect(list, &client);
    return client.right - client.left;
}

int SelectionMark(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
}

// A negative row, as for an empty list, leaves the list as it is. The selection mark is set on its
// own because the item state doesn't move it, and the screens read the mark to learn the current
// row.
void SelectRow(HWND list, int row) {
    if (row < 0)
        return;
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, row);
}

// The mark and the width are read before the new count is set, since the count can change both: a
// scroll bar that appears makes the client area narrower.
bool SetRowsKeepingSelection(HWND list, int count) {
    const int mark = SelectionMark(list);
    const int width = ListClientWidth(list);
    SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    SelectRow(list, KeptSelection(mark, count));
    InvalidateRect(list, nullptr, TRUE);
    return ListClientWidth(list) != width;
}

int RowAt(HWND list, POINT client_point) {
    LVHITTESTINFO hit{};
    hit.pt = client_point;
    return static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

void PaintRowGround(const DRAWITEMSTRUCT& item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool enabled = IsWindowEnabled(item.hwndItem) != FALSE;
    // These defaults also serve a selected row of a disabled list, which changes just its ground
    // and keeps the button text colour.
    int ground = COLOR_WINDOW, text = COLOR_BTNTEXT;
    if (selected && enabled) {
        ground = COLOR_HIGHLIGHT;
        text = COLOR_HIGHLIGHTTEXT;
    } else if (selected) {
        ground = COLOR_BTNFACE;
    }
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(ground));
    SetTextColor(item.hDC, GetSysColor(text));
    SetBkMode(item.hDC, TRANSPARENT);
}

void PaintRowFocus(const DRAWITEMSTRUCT& item) {
    if ((item.itemState & ODS_FOCUS) && GetFocus() == item.hwndItem)
        DrawFocusRect(item.hDC, &item.rcItem);
}

void PlaceControl(HWND control, const Place& place) {
    MoveWindow(control, place.x, place.y, place.width, place.height, TRUE);
    ShowWindow(control, place.shown ? SW_SHOW : SW_HIDE);
}

POINT RowMenuPoint(HWND list, int row) {
    RECT bounds{};
    // LVM_GETITEMRECT reads the wanted part of the row from the left field before it overwrites
    // the rectangle.
    bounds.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
    POINT point{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    ClientToScreen(list, &point);
    RECT screen{};
    GetWindowRect(list, &screen);
    // For a list from 100 to 200 on the screen, a row middle at 230 is moved to 199. The inner max
    // keeps the upper limit from falling below the lower one when the list has no height, which
    // std::clamp requires.
    point.y = std::clamp(point.y, screen.top, std::max(screen.top, screen.bottom - 1));
    return point;
}

// Each half is sign-extended, so 0xFFF6 becomes -10 and not 65526.
POINT MenuPoint(LPARAM point) {
    return {static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(point))),
            static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(point)))};
}

// A keyboard request skips the hit test and leaves the hit at -1, because its point is no place on
// the screen.
int ContextMenuTarget(HWND list, LPARAM point, bool mark_for_taps, int count) {
    const bool keyboard = IsKeyboardMenuPoint(point);
    int hit = -1;
    if (!keyboard) {
        POINT client = MenuPoint(point);
        ScreenToClient(list, &client);
        hit = RowAt(list, client);
    }
    return ContextMenuRow(hit, keyboard || mark_for_taps, SelectionMark(list), count);
}

// The row is selected first, so a command that reads the selection mark acts on the row the menu
// was opened for. That selection stays even if no menu can be made or nothing is chosen.
void TrackRowMenu(HWND list, int row, HWND owner, POINT at, std::span<const MenuItem> items) {
    SelectRow(list, row);
    const UniqueMenu menu(CreatePopupMenu());
    if (!menu)
        return;
    for (const MenuItem& item : items)
        AppendMenuW(menu.get(), MF_STRING, item.command, item.text.c_str());
    TrackPopupMenu(menu.get(), TPM_LEFTBUTTON, at.x, at.y, 0, owner, nullptr);
}

bool DrawTagButton(const DRAWITEMSTRUCT& item, HINSTANCE resource_module) {
    IconPair icons{};
    switch (item.CtlID) {
        case kPlayButton:
            icons = kPlayIcons;
            break;
        case kRecordButton:
            icons = kRecordIcons;
            break;
        case kStopButton:
            icons = kStopIcons;
            break;
        case kDeleteButton:
            icons = kDeleteIcons;
            break;
        default:
            return false;
    }
    DrawIconButton(item, resource_module, icons.normal, icons.disabled);
    return true;
}

// The caller owns the tick count and must pass the same variable to each StepRecordingBar call.
void StartRecordingBar(HWND bar, int& ticks) {
    ticks = 0;
    SendMessageW(bar, PBM_SETRANGE32, 0, kRecordingTicks);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
}

// PBM_STEPIT moves by the step the screen has set beforehand; NumberDialog sets 1. With the
// control's default step of 10 the bar would be full after five steps.
bool StepRecordingBar(HWND bar, int& ticks) {
    const CaptureTick tick = OnCaptureTick(ticks);
    if (tick.step)
        SendMessageW(bar, PBM_STEPIT, 0, 0);
    return tick.stop;
}

}  // namespace vsd
