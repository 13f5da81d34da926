// What every tag screen does with its owner-drawn list and its controls: selecting a row the way a refresh
// keeps it, painting a row's ground and text colours, the focus rectangle, a row's context menu, placing
// controls, the icon buttons and the recording's progress bar.
#pragma once

#include <span>

#include "controls/tag_rules.h"
#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace vsd {

// Sets the item count, then selects and focuses the row KeptSelection chooses from the old selection mark,
// makes it visible and the selection mark. Answers whether the list's client width changed (a scroll bar
// came or went).
bool SetRowsKeepingSelection(HWND list, int count);
// Selects, focuses and shows one row and makes it the selection mark.
void SelectRow(HWND list, int row);
int SelectionMark(HWND list);
int ListClientWidth(HWND list);
// The row under a point of the list's client area; -1 for none.
int RowAt(HWND list, POINT client_point);

// Fills the row's ground and sets the DC's text colour: highlight when selected in an enabled list, button
// face when selected in a disabled one, the window colour otherwise.
void PaintRowGround(const DRAWITEMSTRUCT& item);
// The focus rectangle, when the list has the focus and the row the focus state.
void PaintRowFocus(const DRAWITEMSTRUCT& item);

// Moves a control to its place and shows or hides it.
void PlaceControl(HWND control, const Place& place);

// The screen point where a row's context menu opens: the middle of the row, its height kept inside the
// list's screen rectangle.
POINT RowMenuPoint(HWND list, int row);

// The row a list's WM_CONTEXTMENU at `point` (screen coordinates, or 0xFFFF, 0xFFFF from the keyboard) is
// for: the row under a tap; the selection mark for the keyboard, and for a tap beside the rows too when
// `mark_for_taps`; -1 for no menu.
int ContextMenuTarget(HWND list, LPARAM point, bool mark_for_taps, int count);
// A WM_CONTEXTMENU point in screen coordinates.
POINT MenuPoint(LPARAM point);
struct MenuItem {
    UINT command;
    WString text;
};
// Selects `row` and shows a popup menu of `items` at `at` (screen coordinates) for `owner`, to which the
// chosen command comes as WM_COMMAND.
void TrackRowMenu(HWND list, int row, HWND owner, POINT at, std::span<const MenuItem> items);

// The controls every tag screen has (the same ids in all their templates).
inline constexpr int kPlayButton = 1002;
inline constexpr int kRecordButton = 1003;
inline constexpr int kStopButton = 1004;
inline constexpr int kDeleteButton = 1005;
// Paints the Record, Stop, Play or Delete button with its icons of the resource module; false for another
// control.
bool DrawTagButton(const DRAWITEMSTRUCT& item, HINSTANCE resource_module);

// The progress bar of a recording: set to 0..50 at its start, stepped by each capture tick (`ticks` counts
// them). StepRecordingBar answers whether the 50th tick has come and the recording must stop.
void StartRecordingBar(HWND bar, int& ticks);
bool StepRecordingBar(HWND bar, int& ticks);

}  // namespace vsd
