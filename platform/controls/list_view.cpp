/*
 * Turns list view messages into changes of model_ and of the stored rows and columns, and paints
 * the result. Handle first brings the geometry up to date, then dispatches. model_ decides
 * selection, focus, scrolling and hit testing by row index; Report passes the state changes it
 * returns to the parent and repaints. Texts, params and images live in items_, except with
 * LVS_OWNERDATA, where the parent is asked for them through LVN_GETDISPINFOW. Without that style
 * items_ and the model's count must stay in step, since the one is indexed after checking against
 * the other.
 */
#include "platform/controls/list_view.h"

#include <algorithm>

#include "platform/controls/control_painting.h"
#include "platform/controls/control_window.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog_navigation.h"
#include "platform/controls/image_list.h"
#include "platform/gdi/surface.h"

namespace vsd::controls {

namespace {

constexpr UINT kWindowPosChanged = 0x0047;  // WM_WINDOWPOSCHANGED
constexpr int kHeaderHeight96 = 18;

// Coordinates are signed 16-bit values. During a drag the stylus can leave the window, and a low
// word of 0xFFFB must then read as -5, not 65531.
POINT PointOf(LPARAM lparam) {
    return {static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam))),
            static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lparam)))};
}

// Cuts the text to leave room for the terminator: "Hello" into a capacity of 4 becomes "Hel" and a
// zero. A null buffer, no capacity or the callback marker, which is no real address, leaves
// everything untouched.
void CopyText(const WString& text, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0 || buffer == LPSTR_TEXTCALLBACKW)
        return;
    const auto count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
}

}  // namespace

int DefaultRowHeight() {
    return ScaleToScreen(16);
}
int ScrollBarWidth() {
    return ScaleToScreen(13);
}

// Single selection is read from the creation style and handed to the model once. This first Layout
// uses the default row height unless one was measured; an owner-drawing parent is asked at
// WM_CREATE.
ListView::ListView(HWND hwnd, const CREATESTRUCTW& create)
    : hwnd_(hwnd), model_((static_cast<DWORD>(create.style) & LVS_SINGLESEL) != 0) {
    Layout();
}

// Read from the window on each call, so a style changed later takes effect without any bookkeeping
// here.
DWORD ListView::Style() const {
    return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
}
bool ListView::OwnerData() const {
    return (Style() & LVS_OWNERDATA) != 0;
}

// Asks the parent for the height of owner-drawn rows. The result is only stored, so Layout has to
// follow before the model knows it.
void ListView::MeasureRows() {
    if (!(Style() & LVS_OWNERDRAWFIXED))
        return;
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_LISTVIEW;
    measure.CtlID = static_cast<UINT>(GetWindowLongW(hwnd_, GWL_ID));
    // Filled in beforehand so that a parent that does not answer leaves the default height.
    measure.itemHeight = static_cast<UINT>(DefaultRowHeight());
    if (const HWND parent = GetParent(hwnd_)) {
        SendMessageW(parent, WM_MEASUREITEM, measure.CtlID, reinterpret_cast<LPARAM>(&measure));
        measured_row_height_ = static_cast<int>(measure.itemHeight);
    }
}

// Gathers size, styles and row height into the model's geometry. Call it after any of them
// changes; hit testing, scrolling and painting all work from this copy.
void ListView::Layout() {
    RECT rect{};
    GetWindowRect(hwnd_, &rect);
    ListGeometry geometry;
    geometry.width = rect.right - rect.left;
    geometry.height = rect.bottom - rect.top;
    // At least one pixel, so that scaling cannot make the border vanish.
    geometry.border = (Style() & WS_BORDER) ? std::max(1, ScaleToScreen(1)) : 0;
    geometry.header_height = (Style() & LVS_NOCOLUMNHEADER) ? 0 : ScaleToScreen(kHeaderHeight96);
    // A measured height of 0 or less falls back to the default. Scroll divides by the row height,
    // so it must not be zero.
    geometry.row_height = measured_row_height_ > 0 ? measured_row_height_ : DefaultRowHeight();
    geometry.scroll_bar_width = (Style() & LVS_NOSCROLL) ? 0 : ScrollBarWidth();
    model_.SetGeometry(geometry);
}

int ListView::ColumnsWidth() const {
    int width = 0;
    for (const auto& column : columns_)
        width += column.width;
    return width;
}

// The row in coordinates inside the border. With columns 150 wide in a client width of 200 the row
// is 150 wide, or 200 with LVS_EX_FULLROWSELECT; columns wider than the client keep their full
// width either way.
RECT ListView::RowRect(int item) const {
    const int top = model_.RowTop(item);
    const int full = (extended_style_ & LVS_EX_FULLROWSELECT) ? model_.ClientWidth() : ColumnsWidth();
    return {0, top, std::max(full, ColumnsWidth()), top + model_.geometry().row_height};
}

void ListView::NotifyItem(UINT code, int item) {
    NMLISTVIEW notice{};
    notice.iItem = item;
    notice.iSubItem = 0;
    NotifyParent(hwnd_, code, &notice.hdr);
}

// Sends one LVN_ITEMCHANGED for each change. The model has already changed, so a parent that asks
// for states while handling one sees the new ones.
void ListView::Report(const std::vector<StateChange>& changes) {
    for (const auto& change : changes) {
        NMLISTVIEW notice{};
        notice.iItem = change.item;
        notice.uOldState = change.old_state;
        notice.uNewState = change.new_state;
        notice.uChanged = LVIF_STATE;
        // Checked anew for each change, since a parent's handler may remove rows meanwhile.
        // Owner-data rows have no stored param to send.
        if (!OwnerData() && change.item >= 0 && static_cast<std::size_t>(change.item) < items_.size())
            notice.lParam = items_[static_cast<std::size_t>(change.item)].param;
        NotifyParent(hwnd_, LVN_ITEMCHANGED, &notice.hdr);
    }
    if (!changes.empty())
        Repaint(hwnd_);
}

// Fills in the caller's structure and also returns the row. For a miss the flags add up: with a
// client width of 180, a point at x 190 below the last row gives LVHT_NOWHERE, LVHT_TORIGHT and
// LVHT_BELOW together.
LRESULT ListView::HitTest(LPARAM info) {
    auto* hit = reinterpret_cast<LVHITTESTINFO*>(info);
    if (!hit)
        return -1;
    const int x = hit->pt.x;
    const int y = hit->pt.y;
    const int item = model_.HitTest(x, y, ColumnsWidth(), (extended_style_ & LVS_EX_FULLROWSELECT) != 0);
    hit->iItem = item;
    hit->iSubItem = 0;
    if (item >= 0) {
        hit->flags = LVHT_ONITEMLABEL;
    } else {
        hit->flags = LVHT_NOWHERE;
        if (x >= model_.ClientWidth())
            hit->flags |= LVHT_TORIGHT;
        if (x < 0)
            hit->flags |= LVHT_TOLEFT;
        if (y >= model_.RowTop(model_.count()) || y >= model_.ClientHeight())
            hit->flags |= LVHT_BELOW;
    }
    return item;
}

// Item -1 is let through on purpose: the model takes it as all rows.
LRESULT ListView::SetItemState(int item, const LVITEMW* state) {
    if (!state || item < -1 || item >= model_.count())
        return FALSE;
    Report(model_.SetState(item, state->state, state->stateMask));
    return TRUE;
}

// The search starts after `start`, so -1 begins at the first row. Only the selected and focused
// flags count; without either the answer is simply the next index, and in a list of 3 a start of 2
// gives -1.
LRESULT ListView::GetNextItem(int start, UINT flags) const {
    const UINT wanted =
        ((flags & LVNI_SELECTED) ? kStateSelected : 0) | ((flags & LVNI_FOCUSED) ? kStateFocused : 0);
    if (wanted == 0)
        return start + 1 < model_.count() ? start + 1 : -1;
    return model_.NextWithState(start, wanted);
}

// An index past the end appends. Fields not named in the mask keep the defaults of Column.
LRESULT ListView::InsertColumn(int index, const LVCOLUMNW* column) {
    if (!column || index < 0)
        return -1;
    Column c;
    if (column->mask & LVCF_FMT)
        c.format = column->fmt;
    if (column->mask & LVCF_WIDTH)
        c.width = std::max(0, column->cx);
    if ((column->mask & LVCF_TEXT) && column->pszText && column->pszText != LPSTR_TEXTCALLBACKW)
        c.text = column->pszText;
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(index), columns_.size());
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
    // Cells are found by column position, so the stored texts must shift too: inserting at 1 turns
    // {a, b} into {a, "", b}. A row with fewer than `at` texts needs no gap, because GetItem reads
    // a missing cell as empty.
    for (auto& item : items_) {
        if (item.texts.size() >= at)
            item.texts.insert(item.texts.begin() + static_cast<std::ptrdiff_t>(at), WString());
    }
    Repaint(hwnd_);
    return static_cast<LRESULT>(at);
}

LRESULT ListView::SetColumn(int index, const LVCOLUMNW* column) {
    if (!column || index < 0 || static_cast<std::size_t>(index) >= columns_.size())
        return FALSE;
    auto& c = columns_[static_cast<std::size_t>(index)];
    if (column->mask & LVCF_FMT)
        c.format = column->fmt;
    // Goes through SetColumnWidth so that the special negative widths work here as well.
    if (column->mask & LVCF_WIDTH)
        SetColumnWidth(index, column->cx);
    if ((column->mask & LVCF_TEXT) && column->pszText && column->pszText != LPSTR_TEXTCALLBACKW)
        c.text = column->pszText;
    Repaint(hwnd_);
    return TRUE;
}

LRESULT ListView::GetColumn(int index, LVCOLUMNW* column) const {
    if (!column || index < 0 || static_cast<std::size_t>(index) >= columns_.size())
        return FALSE;
    const auto& c = columns_[static_cast<std::size_t>(index)];
    if (column->mask & LVCF_FMT)
        column->fmt = c.format;
    if (column->mask & LVCF_WIDTH)
        column->cx = c.width;
    if (column->mask & LVCF_TEXT)
        CopyText(c.text, column->pszText, column->cchTextMax);
    if (column->mask & LVCF_SUBITEM)
        column->iSubItem = index;
    return TRUE;
}

LRESULT ListView::SetColumnWidth(int index, int width) {
    if (index < 0 || static_cast<std::size_t>(index) >= columns_.size())
        return FALSE;
    // With a client width of 240 and columns of 100, 60 and 50, the last one becomes 240 - (210 -
    // 50) = 80. It becomes 0 when the others already fill the client.
    if (width == LVSCW_AUTOSIZE_USEHEADER && static_cast<std::size_t>(index) + 1 == columns_.size()) {
        // The last column fills what the others leave of the client width.
        width = std::max(0, model_.ClientWidth() - (ColumnsWidth() - columns_.back().width));
    } else if (width < 0) {
        // Other negative requests, LVSCW_AUTOSIZE among them, keep the present width; no text is
        // measured.
        width = columns_[static_cast<std::size_t>(index)].width;
    }
    columns_[static_cast<std::size_t>(index)].width = width;
    Repaint(hwnd_);
    return TRUE;
}

// Adds a stored row and returns its index, or -1; an index past the end appends. With owner data
// there are no stored rows, and the count comes from LVM_SETITEMCOUNT.
LRESULT ListView::InsertItem(const LVITEMW* item) {
    if (!item || OwnerData() || item->iItem < 0)
        return -1;
    Item row;
    // At least one cell, so that a row added before any column still has a place for its text.
    row.texts.resize(std::max<std::size_t>(1, columns_.size()));
    if ((item->mask & LVIF_TEXT) && item->pszText && item->pszText != LPSTR_TEXTCALLBACKW)
        row.texts[0] = item->pszText;
    if (item->mask & LVIF_PARAM)
        row.param = item->lParam;
    if (item->mask & LVIF_IMAGE)
        row.image = item->iImage;
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(item->iItem), items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    // The states of the rows after it move down with them.
    std::vector<UINT> states;
    // The model knows states by index only, so they are saved, cleared and set again one place
    // further from `at` on. Inserting at 1 leaves the state of row 0 alone and moves that of row 2
    // to row 3. The changes these calls return are dropped, because to the parent no row has
    // changed its state.
    for (int i = 0; i < model_.count(); ++i)
        states.push_back(model_.State(i));
    const int mark = model_.selection_mark();
    model_.SetState(-1, 0, kStateMask);
    model_.SetItemCount(static_cast<int>(items_.size()));
    for (int i = 0; i < static_cast<int>(states.size()); ++i) {
        if (states[static_cast<std::size_t>(i)])
            model_.SetState(i < static_cast<int>(at) ? i : i + 1, states[static_cast<std::size_t>(i)],
                            kStateMask);
    }
    // The mark stays with its row: inserting at 1 moves a mark of 1 to 2, while 0 and -1 stay.
    model_.SetSelectionMark(mark >= static_cast<int>(at) ? mark + 1 : mark);
    // Only the state asked for the new row is reported, and this comes before LVN_INSERTITEM.
    if ((item->mask & LVIF_STATE) && item->stateMask)
        Report(model_.SetState(static_cast<int>(at), item->state, item->stateMask));
    NotifyItem(LVN_INSERTITEM, static_cast<int>(at));
    Repaint(hwnd_);
    return static_cast<LRESULT>(at);
}

// Changes what the mask names. With owner data only the state can be set, as the rest belongs to
// the parent.
LRESULT ListView::SetItem(const LVITEMW* item) {
    if (!item || item->iItem < 0 || item->iItem >= model_.count())
        return FALSE;
    if (!OwnerData()) {
        auto& row = items_[static_cast<std::size_t>(item->iItem)];
        const auto column = static_cast<std::size_t>(std::max(0, item->iSubItem));
        // A row may hold fewer cells than there are columns; it grows when a later one is set.
        if (row.texts.size() <= column)
            row.texts.resize(column + 1);
        if ((item->mask & LVIF_TEXT) && item->pszText && item->pszText != LPSTR_TEXTCALLBACKW)
            row.texts[column] = item->pszText;
        // Param, image and state belong to the whole row, so a request for a subitem leaves them
        // alone.
        if ((item->mask & LVIF_PARAM) && item->iSubItem == 0)
            row.param = item->lParam;
        if ((item->mask & LVIF_IMAGE) && item->iSubItem == 0)
            row.image = item->iImage;
    }
    if ((item->mask & LVIF_STATE) && item->iSubItem == 0)
        Report(model_.SetState(item->iItem, item->state, item->stateMask));
    Repaint(hwnd_);
    return TRUE;
}

// Answers what the mask asks for. It serves LVM_GETITEMW, GetItemText and PaintRow alike, so
// stored and owner-data rows look the same to all three.
LRESULT ListView::GetItem(LVITEMW* item) {
    if (!item || item->iItem < 0 || item->iItem >= model_.count())
        return FALSE;
    // The state comes from the model in both modes, so it is answered before the two part ways.
    if (item->mask & LVIF_STATE)
        item->state = model_.State(item->iItem) & item->stateMask;
    if (OwnerData()) {
        // The owner answers everything but the state.
        const UINT asked = item->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM);
        if (asked) {
            NMLVDISPINFOW info{};
            // The copy carries the caller's buffer and iImage along: the parent may write into
            // that buffer, and an image it does not set keeps the value the caller put there.
            info.item = *item;
            info.item.mask = asked;
            NotifyParent(hwnd_, LVN_GETDISPINFOW, &info.hdr);
            if (asked & LVIF_TEXT) {
                // The parent may have pointed pszText at its own text instead of filling the
                // buffer. Only then is there something to copy.
                if (info.item.pszText != item->pszText && info.item.pszText &&
                    info.item.pszText != LPSTR_TEXTCALLBACKW)
                    CopyText(info.item.pszText, item->pszText, item->cchTextMax);
            }
            if (asked & LVIF_IMAGE)
                item->iImage = info.item.iImage;
            if (asked & LVIF_PARAM)
                item->lParam = info.item.lParam;
        }
        // Must return here, since items_ holds no rows in this mode.
        return TRUE;
    }
    const auto& row = items_[static_cast<std::size_t>(item->iItem)];
    const auto column = static_cast<std::size_t>(std::max(0, item->iSubItem));
    if (item->mask & LVIF_TEXT)
        CopyText(column < row.texts.size() ? row.texts[column] : WString(), item->pszText, item->cchTextMax);
    if (item->mask & LVIF_PARAM)
        item->lParam = row.param;
    if (item->mask & LVIF_IMAGE)
        item->iImage = row.image;
    return TRUE;
}

// Overwrites the row and the mask in the caller's structure, then returns the number of characters
// that arrived. "Hello" into a buffer of 4 gives 3, the length after cutting.
LRESULT ListView::GetItemText(int index, LVITEMW* item) {
    if (!item)
        return 0;
    item->iItem = index;
    item->mask = LVIF_TEXT;
    if (!GetItem(item) || !item->pszText || item->cchTextMax <= 0)
        return 0;
    int length = 0;
    // Bounded by the buffer size, since an owner-data parent may have filled the buffer without a
    // terminator.
    while (length < item->cchTextMax && item->pszText[length])
        ++length;
    return length;
}

LRESULT ListView::GetItemRect(int index, RECT* rect) const {
    if (!rect || index < 0 || index >= model_.count())
        return FALSE;
    // On input `left` says which part is wanted, so it has to be read before the rectangle is
    // overwritten.
    const int part = rect->left;
    RECT row = RowRect(index);
    if (part == LVIR_ICON) {
        // The icon part is a square as high as the row, but never wider than the first column: 16
        // for a column of 100 and a row height of 16.
        row.right =
            row.left + (columns_.empty() ? 0 : std::min(columns_[0].width, model_.geometry().row_height));
    } else if (part == LVIR_LABEL && !columns_.empty()) {
        row.right = row.left + columns_[0].width;
    }
    *rect = row;
    return TRUE;
}

LRESULT ListView::DeleteItem(int index) {
    if (index < 0 || index >= model_.count())
        return FALSE;
    // Sent while the row still exists, so the parent can still ask for its param and free what
    // that refers to.
    NotifyItem(LVN_DELETEITEM, index);
    if (!OwnerData())
        items_.erase(items_.begin() + index);
    // The same save, clear and restore as in InsertItem, now closing the gap. After deleting row 1
    // the state of row 2 belongs to row 1, and the state of the deleted row is dropped.
    std::vector<UINT> states;
    for (int i = 0; i < model_.count(); ++i)
        states.push_back(model_.State(i));
    const int mark = model_.selection_mark();
    model_.SetState(-1, 0, kStateMask);
    // Counted from the model and not from items_, which is empty with owner data.
    model_.SetItemCount(model_.count() - 1);
    for (int i = 0; i < static_cast<int>(states.size()); ++i) {
        if (i != index && states[static_cast<std::size_t>(i)])
            model_.SetState(i < index ? i : i - 1, states[static_cast<std::size_t>(i)], kStateMask);
    }
    // A mark on the deleted row is lost; one below it moves up with its row.
    model_.SetSelectionMark(mark > index ? mark - 1 : (mark == index ? -1 : mark));
    Repaint(hwnd_);
    return TRUE;
}

LRESULT ListView::DeleteAllItems() {
    // One notification for the whole list; no LVN_DELETEITEM follows for the single rows.
    NotifyItem(LVN_DELETEALLITEMS, -1);
    items_.clear();
    model_.SetState(-1, 0, kStateMask);
    model_.SetItemCount(0);
    model_.SetSelectionMark(-1);
    Repaint(hwnd_);
    return TRUE;
}

// `dy` is in pixels, but the list moves by whole rows and the division drops the rest: at a row
// height of 16, 40 scrolls two rows and -10 none.
LRESULT ListView::Scroll(int dy) {
    const int rows = dy / model_.geometry().row_height;
    if (model_.ScrollBy(rows) != 0)
        Repaint(hwnd_);
    return TRUE;
}

// Handles a stylus press, on the scroll bar or on the rows.
void ListView::Tap(LPARAM lparam, bool double_tap) {
    SetFocus(hwnd_);
    POINT point = PointOf(lparam);
    const int border = model_.geometry().border;
    // The model counts from inside the border, the message from the window's corner.
    point.x -= border;
    point.y -= border;
    if (model_.HasScrollBar() && point.x >= model_.ClientWidth()) {
        // Only a single tap can take hold of the thumb. A double tap counts as one more tap on the
        // bar, so quick taps on an arrow keep scrolling.
        if (!double_tap && model_.GrabThumb(point.y))
            SetCapture(hwnd_);  // the thumb follows the stylus until it is lifted
        else if (model_.TapScrollBar(point.y) != 0)
            Repaint(hwnd_);
        return;
    }
    const int item =
        model_.HitTest(point.x, point.y, ColumnsWidth(), (extended_style_ & LVS_EX_FULLROWSELECT) != 0);
    // The first tap of a double tap has already changed the selection, so the second changes
    // nothing.
    if (!double_tap)
        Report(model_.Tap(item));
    NMITEMACTIVATE notice{};
    notice.iItem = item;
    notice.ptAction = point;
    // Sent for a tap beside the rows too, with a negative iItem; LVN_ITEMACTIVATE needs a row.
    NotifyParent(hwnd_, double_tap ? NM_DBLCLK : NM_CLICK, &notice.hdr);
    if (double_tap && item >= 0) {
        NMITEMACTIVATE activate = notice;
        NotifyParent(hwnd_, LVN_ITEMACTIVATE, &activate.hdr);
    }
}

// The parent hears of the key first, with LVN_KEYDOWN, and then the list acts on it. Keys without
// a case here only cause that notification.
void ListView::KeyDown(WPARAM key) {
    NMLVKEYDOWN down{};
    down.wVKey = static_cast<WORD>(key);
    NotifyParent(hwnd_, LVN_KEYDOWN, &down.hdr);
    // Remembered because Report repaints only when a state changed, while a key may also just
    // scroll.
    const int top = model_.top_index();
    switch (key) {
        case VK_UP:
            Report(model_.Key(ListKey::kUp));
            break;
        case VK_DOWN:
            Report(model_.Key(ListKey::kDown));
            break;
        case VK_PRIOR:
            Report(model_.Key(ListKey::kPageUp));
            break;
        case VK_NEXT:
            Report(model_.Key(ListKey::kPageDown));
            break;
        case VK_HOME:
            Report(model_.Key(ListKey::kHome));
            break;
        case VK_END:
            Report(model_.Key(ListKey::kEnd));
            break;
        case VK_RETURN: {
            NMHDR header{};
            NotifyParent(hwnd_, NM_RETURN, &header);
            // Read after NM_RETURN, so a focus change made by the parent in its handler counts.
            if (model_.focused_item() >= 0) {
                NMITEMACTIVATE activate{};
                activate.iItem = model_.focused_item();
                NotifyParent(hwnd_, LVN_ITEMACTIVATE, &activate.hdr);
            }
            break;
        }
        default:
            break;
    }
    if (model_.top_index() != top)
        Repaint(hwnd_);
}

// The entry for window messages; those without a case go to DefWindowProcW.
LRESULT ListView::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // The window may have been moved or sized without telling: follow its size before anything else.
    const RECT rect = ControlRect(hwnd_);
    // Runs ahead of every message, so hit tests and painting never use an old size. It does not
    // measure the rows again.
    if (rect.right != model_.geometry().width || rect.bottom != model_.geometry().height)
        Layout();
    switch (message) {
        case WM_CREATE:
            MeasureRows();
            Layout();
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        // Owner-drawn rows are measured again on this message, so a parent can change their height
        // after creation by causing one.
        case kWindowPosChanged:
            MeasureRows();
            Layout();
            Repaint(hwnd_);
            return 0;
        // Keeps a dialog from using the arrow keys to move between its controls.
        case WM_GETDLGCODE:
            return vsd::controls::DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            NMHDR header{};
            NotifyParent(hwnd_, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &header);
            Repaint(hwnd_);
            return 0;
        }
        case WM_LBUTTONDOWN:
            Tap(lparam, false);
            return 0;
        case WM_LBUTTONDBLCLK:
            Tap(lparam, true);
            return 0;
        case WM_MOUSEMOVE:
            // A move without the thumb held does nothing. The border is taken off as in Tap, so
            // that the drag uses the same coordinates as the grab.
            if (model_.thumb_grabbed() && model_.DragThumb(PointOf(lparam).y - model_.geometry().border) != 0)
                Repaint(hwnd_);
            return 0;
        case WM_LBUTTONUP:
            if (model_.thumb_grabbed()) {
                // Released before the capture, so that the WM_CAPTURECHANGED caused by
                // ReleaseCapture finds the drag already over.
                model_.ReleaseThumb();
                ReleaseCapture();
            }
            return 0;
        // Ends the drag when another window takes the capture and no WM_LBUTTONUP will arrive.
        case WM_CAPTURECHANGED:
            model_.ReleaseThumb();
            return 0;
        case WM_KEYDOWN:
            KeyDown(wparam);
            return 0;
        case WM_CONTEXTMENU:
            // The parent offers the menu.
            if (const HWND parent = GetParent(hwnd_))
                return SendMessageW(parent, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), lparam);
            return 0;
        case LVM_GETITEMCOUNT:
            return model_.count();
        case LVM_SETITEMCOUNT:
            // Sets the count only with owner data. For stored rows it must follow items_, so the
            // message is accepted and ignored.
            if (OwnerData()) {
                model_.SetItemCount(static_cast<int>(wparam));
                Layout();
                Repaint(hwnd_);
            }
            return TRUE;
        case LVM_GETITEMSTATE:
            return static_cast<LRESULT>(model_.State(static_cast<int>(wparam)) & static_cast<UINT>(lparam));
        case LVM_SETITEMSTATE:
            return SetItemState(static_cast<int>(wparam), reinterpret_cast<const LVITEMW*>(lparam));
        case LVM_GETNEXTITEM:
            return GetNextItem(static_cast<int>(wparam), static_cast<UINT>(lparam));
        case LVM_GETSELECTEDCOUNT:
            return model_.selected_count();
        case LVM_GETSELECTIONMARK:
            return model_.selection_mark();
        case LVM_SETSELECTIONMARK:
            return model_.SetSelectionMark(static_cast<int>(lparam));
        case LVM_HITTEST:
            return HitTest(lparam);
        case LVM_ENSUREVISIBLE:
            if (model_.EnsureVisible(static_cast<int>(wparam), lparam != 0))
                Repaint(hwnd_);
            // Tells whether the row exists, not whether the list had to scroll.
            return static_cast<int>(wparam) >= 0 && static_cast<int>(wparam) < model_.count();
        case LVM_GETTOPINDEX:
            return model_.top_index();
        case LVM_GETCOUNTPERPAGE:
            return model_.RowsPerPage();
        case LVM_SCROLL:
            return Scroll(static_cast<int>(lparam));
        case LVM_GETITEMRECT:
            return GetItemRect(static_cast<int>(wparam), reinterpret_cast<RECT*>(lparam));
        // The range is ignored and the whole control repainted.
        case LVM_REDRAWITEMS:
        case LVM_UPDATE:
            Repaint(hwnd_);
            return TRUE;
        case LVM_INSERTCOLUMNW:
            return InsertColumn(static_cast<int>(wparam), reinterpret_cast<const LVCOLUMNW*>(lparam));
        case LVM_SETCOLUMNW:
            return SetColumn(static_cast<int>(wparam), reinterpret_cast<const LVCOLUMNW*>(lparam));
        case LVM_GETCOLUMNW:
            return GetColumn(static_cast<int>(wparam), reinterpret_cast<LVCOLUMNW*>(lparam));
        case LVM_DELETECOLUMN:
            if (wparam >= columns_.size())
                return FALSE;
            columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(wparam));
            Repaint(hwnd_);
            return TRUE;
        case LVM_GETCOLUMNWIDTH:
            return wparam < columns_.size() ? columns_[wparam].width : 0;
        case LVM_SETCOLUMNWIDTH:
            // The width is the signed low word, so that LVSCW_AUTOSIZE_USEHEADER, sent as 0xFFFE,
            // arrives as -2.
            return SetColumnWidth(static_cast<int>(wparam),
                                  static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lparam))));
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            const DWORD previous = extended_style_;
            // A mask of 0 means all bits. Otherwise only the masked ones change: styles of 0x21
            // with a mask of 0x20 and a value of 0 become 0x01.
            const DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFF;
            extended_style_ = (extended_style_ & ~mask) | (static_cast<DWORD>(lparam) & mask);
            Repaint(hwnd_);
            return static_cast<LRESULT>(previous);
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return static_cast<LRESULT>(extended_style_);
        case LVM_SETIMAGELIST: {
            if (wparam > 2)
                return 0;
            // The previous list is handed back and not destroyed; from here on it is the caller's.
            const HANDLE previous = image_lists_[wparam];
            image_lists_[wparam] = reinterpret_cast<HANDLE>(lparam);
            Repaint(hwnd_);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_DESTROY:
            // The list owns its image lists unless they are shared with others.
            if (!(Style() & LVS_SHAREIMAGELISTS)) {
                for (HANDLE& list : image_lists_) {
                    if (list)
                        ImageList_Destroy(static_cast<HIMAGELIST>(list));
                    // Emptied so that nothing later draws with, or destroys, a list that is gone.
                    list = nullptr;
                }
            }
            return 0;
        case LVM_GETIMAGELIST:
            return wparam > 2 ? 0 : reinterpret_cast<LRESULT>(image_lists_[wparam]);
        case LVM_SETBKCOLOR:
            background_color_ = static_cast<DWORD>(lparam);
            return TRUE;
        case LVM_GETBKCOLOR:
            return static_cast<LRESULT>(background_color_);
        case LVM_SETTEXTCOLOR:
            text_color_ = static_cast<DWORD>(lparam);
            return TRUE;
        case LVM_SETTEXTBKCOLOR:
            text_background_color_ = static_cast<DWORD>(lparam);
            return TRUE;
        case LVM_GETSTRINGWIDTHW:
            return StringWidth(reinterpret_cast<LPCWSTR>(lparam));
        case LVM_INSERTITEMW:
            return InsertItem(reinterpret_cast<const LVITEMW*>(lparam));
        case LVM_SETITEMW:
            return SetItem(reinterpret_cast<const LVITEMW*>(lparam));
        case LVM_GETITEMW:
            return GetItem(reinterpret_cast<LVITEMW*>(lparam));
        case LVM_SETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEMW*>(lparam);
            if (!item)
                return FALSE;
            // Works on a copy because the row comes from wparam and the mask is fixed; the
            // caller's structure stays as it was.
            LVITEMW text = *item;
            text.iItem = static_cast<int>(wparam);
            text.mask = LVIF_TEXT;
            return SetItem(&text);
        }
        case LVM_GETITEMTEXTW:
            return GetItemText(static_cast<int>(wparam), reinterpret_cast<LVITEMW*>(lparam));
        case LVM_DELETEITEM:
            return DeleteItem(static_cast<int>(wparam));
        case LVM_DELETEALLITEMS:
            return DeleteAllItems();
        case kPrintClient:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

// The width in pixels in the control's font, measured in a memory DC so that nothing is drawn.
LRESULT ListView::StringWidth(LPCWSTR text) const {
    if (!text)
        return 0;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, ControlFont(hwnd_));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen16(text)), &extent);
    SelectObject(dc, old);
    DeleteDC(dc);
    return extent.cx;
}

// Translates the model's state into draw flags. A selected row shows as selected only while the
// list has the focus or has LVS_SHOWSELALWAYS, and the focus mark needs the focus in any case.
UINT ListView::RowDrawState(int item) const {
    const UINT state = model_.State(item);
    const bool focused_list = GetFocus() == hwnd_;
    UINT draw = 0;
    if ((state & kStateSelected) && (focused_list || (Style() & LVS_SHOWSELALWAYS)))
        draw |= ODS_SELECTED;
    if ((state & kStateFocused) && focused_list)
        draw |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd_))
        draw |= ODS_DISABLED;
    return draw;
}

// Draws one row, or lets the parent do it for LVS_OWNERDRAWFIXED. Paint has already set the origin
// and clipped to the row.
void ListView::PaintRow(HDC dc, int item, const RECT& row) {
    const UINT state = RowDrawState(item);
    if (Style() & LVS_OWNERDRAWFIXED) {
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_LISTVIEW;
        draw.CtlID = static_cast<UINT>(GetWindowLongW(hwnd_, GWL_ID));
        draw.itemID = static_cast<UINT>(item);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = state;
        draw.hwndItem = hwnd_;
        draw.hDC = dc;
        draw.rcItem = row;
        if (!OwnerData() && static_cast<std::size_t>(item) < items_.size())
            draw.itemData = static_cast<ULONG_PTR>(items_[static_cast<std::size_t>(item)].param);
        if (const HWND parent = GetParent(hwnd_))
            SendMessageW(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
        return;
    }
    const bool selected = (state & ODS_SELECTED) != 0;
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    // In a disabled list a selected row gets the button face and normal text colour instead of the
    // highlight.
    FillColor(dc, row, selected ? (enabled ? COLOR_HIGHLIGHT : COLOR_BTNFACE) : COLOR_WINDOW);
    SetTextColor(dc, GetSysColor(selected && enabled ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const int margin = vsd::gdi::Scale(3);
    int left = row.left;
    // Runs once even without columns, so that such a list still shows the first text across the
    // row.
    for (std::size_t column = 0; column < std::max<std::size_t>(1, columns_.size()); ++column) {
        const int width = columns_.empty() ? row.right - row.left : columns_[column].width;
        WCHAR text[260] = {};
        LVITEMW get{};
        const auto small_images = static_cast<HIMAGELIST>(image_lists_[LVSIL_SMALL]);
        get.mask = LVIF_TEXT | (column == 0 && small_images ? LVIF_IMAGE : 0);
        get.iItem = item;
        get.iSubItem = static_cast<int>(column);
        get.pszText = text;
        get.cchTextMax = 260;
        // Preset so that a row whose parent names no image draws none.
        get.iImage = -1;
        const_cast<ListView*>(this)->GetItem(&get);
        RECT cell{left + margin, row.top, left + width - margin, row.bottom};
        int image_width = 0;
        int image_height = 0;
        if (column == 0 && small_images && ImageList_GetIconSize(small_images, &image_width, &image_height)) {
            // The row's small image left of its text.
            if (get.iImage >= 0)
                ImageList_Draw(small_images, get.iImage, dc, cell.left,
                               row.top + (row.bottom - row.top - image_height) / 2, ILD_NORMAL);
            // The room is kept even when the row has no image, so the texts line up. With a margin
            // of 3 and images 16 wide the text starts at 3 + 16 + 3 = 22.
            cell.left += image_width + margin;
        }
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
        if (!columns_.empty() && columns_[column].format == LVCFMT_RIGHT)
            format |= DT_RIGHT;
        else if (!columns_.empty() && columns_[column].format == LVCFMT_CENTER)
            format |= DT_CENTER;
        DrawTextW(dc, text, -1, &cell, format);
        left += width;
    }
    // Last, so that the cells do not cover it.
    if (state & ODS_FOCUS) {
        RECT focus = row;
        DrawFocusRect(dc, &focus);
    }
}

// Draws the track, the two arrow buttons and the thumb, in window coordinates. The buttons are
// squares as high as the bar is wide.
void ListView::PaintScrollBar(HDC dc, const RECT& bar) {
    FillColor(dc, bar, COLOR_SCROLLBAR);
    const int arrow = model_.geometry().scroll_bar_width;
    const auto thumb = model_.ScrollThumb();
    RECT up{bar.left, bar.top, bar.right, bar.top + arrow};
    RECT down{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
    RECT knob{bar.left, bar.top + thumb.top, bar.right, bar.top + thumb.top + thumb.size};
    for (RECT* part : {&up, &down, &knob}) {
        FillColor(dc, *part, COLOR_BTNFACE);
        FrameRect(dc, part, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
    // The arrows: small triangles pointing up and down.
    const HBRUSH brush = GetSysColorBrush(COLOR_BTNTEXT);
    const HGDIOBJ old_brush = SelectObject(dc, brush);
    // Without a pen only the brush fills the triangles. GDI leaves out the right and bottom edge
    // of such a fill, hence the extra pixel in the points.
    const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    const int cx = (bar.left + bar.right) / 2;
    // For a bar 13 wide, h is 3: the upper triangle has its base at 7 and its tip at 4 below the
    // button's top.
    const int h = std::max(2, arrow / 4);
    const POINT up_points[] = {{cx - h, up.top + arrow / 2 + h / 2},
                               {cx + h + 1, up.top + arrow / 2 + h / 2},
                               {cx, up.top + arrow / 2 - h / 2 - 1}};
    const POINT down_points[] = {{cx - h, down.top + arrow / 2 - h / 2},
                                 {cx + h + 1, down.top + arrow / 2 - h / 2},
                                 {cx, down.top + arrow / 2 + h / 2 + 1}};
    Polygon(dc, up_points, 3);
    Polygon(dc, down_points, 3);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

// Draws border, header, rows and scroll bar, in that order, into the given DC.
void ListView::Paint(HDC dc) {
    const RECT window = ControlRect(hwnd_);
    const RECT inside = DrawBorder(hwnd_, dc, window);
    const HGDIOBJ old_font = SelectObject(dc, ControlFont(hwnd_));
    SetBkMode(dc, TRANSPARENT);
    const int saved = SaveDC(dc);
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    // Moves the origin inside the border, where the model's coordinates start. The old origin is
    // added because the DC may arrive with one already set.
    SetViewportOrgEx(dc, origin.x + inside.left, origin.y + inside.top, nullptr);
    const int width = model_.ClientWidth();
    const int height = model_.ClientHeight();
    IntersectClipRect(dc, 0, 0, width, height);
    FillColor(dc, {0, 0, width, height}, COLOR_WINDOW);
    const int header = model_.geometry().header_height;
    if (header > 0) {
        FillColor(dc, {0, 0, width, header}, COLOR_BTNFACE);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        int left = 0;
        for (const auto& column : columns_) {
            RECT cell{left + vsd::gdi::Scale(3), 0, left + column.width, header};
            DrawTextW(dc, column.text.c_str(), static_cast<int>(column.text.size()), &cell,
                      DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            left += column.width;
            FillColor(dc, {left - 1, 0, left, header}, COLOR_BTNSHADOW);
        }
        FillColor(dc, {0, header - 1, width, header}, COLOR_BTNSHADOW);
        // From here on the header is outside the clip, so neither a row nor an owner-drawing
        // parent can paint over it.
        IntersectClipRect(dc, 0, header, width, height);
    }
    // One row more than fits, for the one cut off at the bottom. With top 5, 10 rows to a page and
    // 100 items, rows 5 to 15 are drawn; with 12 items the last is row 11.
    const int last = std::min(model_.count(), model_.top_index() + model_.RowsPerPage() + 1);
    for (int item = model_.top_index(); item < last; ++item) {
        // Saved for each row, so that fonts, colours or clipping an owner-drawing parent leaves
        // behind do not reach the next row.
        const int row_saved = SaveDC(dc);
        const RECT row = RowRect(item);
        IntersectClipRect(dc, row.left, row.top, row.right, row.bottom);
        PaintRow(dc, item, row);
        RestoreDC(dc, row_saved);
    }
    // Brings back the old origin and clip. The bar lies outside the client width and would
    // otherwise be clipped away.
    RestoreDC(dc, saved);
    if (model_.HasScrollBar()) {
        const RECT bar{inside.left + width, inside.top, inside.right, inside.top + height};
        PaintScrollBar(dc, bar);
    }
    // The control's font was selected before SaveDC, so RestoreDC does not undo it.
    SelectObject(dc, old_font);
}

}  // namespace vsd::controls
