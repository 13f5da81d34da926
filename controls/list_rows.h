// What every tag screen does with its owner-drawn list: selecting a row the way a refresh keeps it, painting
// a row's ground and text colours, the focus rectangle, where a row's context menu opens; placing controls.
#pragma once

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

}  // namespace vsd
