// "SysListView32" in report mode: columns, rows kept by the control or (LVS_OWNERDATA) only counted, the
// selection and focus states with LVN_ITEMCHANGED, owner-drawn rows (LVS_OWNERDRAWFIXED) with the row
// height the parent measures, hit-testing, scrolling by taps and keys, and the vertical scroll bar that
// narrows the client area when the rows no longer fit.
#pragma once

#include <vector>

#include "platform/controls/list_view_model.h"
#include "platform/core/text.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

struct LVITEMW;
struct LVCOLUMNW;

namespace vsd::controls {

class ListView {
  public:
    ListView(HWND hwnd, const CREATESTRUCTW& create);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint(HDC dc);

    const ListViewModel& model() const { return model_; }

  private:
    struct Column {
        int format = 0;
        int width = 0;
        WString text;
    };
    struct Item {
        std::vector<WString> texts;  // by column
        LPARAM param = 0;
        int image = -1;
    };

    DWORD Style() const;
    bool OwnerData() const;
    // Follows the window's size, the header and the row height.
    void Layout();
    void MeasureRows();
    void Report(const std::vector<StateChange>& changes);
    void NotifyItem(UINT code, int item);
    int ColumnsWidth() const;
    RECT RowRect(int item) const;

    LRESULT HitTest(LPARAM info);
    LRESULT SetItemState(int item, const LVITEMW* state);
    LRESULT GetNextItem(int start, UINT flags) const;
    LRESULT InsertColumn(int index, const LVCOLUMNW* column);
    LRESULT SetColumn(int index, const LVCOLUMNW* column);
    LRESULT GetColumn(int index, LVCOLUMNW* column) const;
    LRESULT SetColumnWidth(int index, int width);
    LRESULT InsertItem(const LVITEMW* item);
    LRESULT SetItem(const LVITEMW* item);
    LRESULT GetItem(LVITEMW* item);
    LRESULT GetItemText(int index, LVITEMW* item);
    LRESULT GetItemRect(int index, RECT* rect) const;
    LRESULT DeleteItem(int index);
    LRESULT DeleteAllItems();
    LRESULT Scroll(int dy);
    void Tap(LPARAM point, bool double_tap);
    LRESULT StringWidth(LPCWSTR text) const;
    UINT RowDrawState(int item) const;
    void PaintRow(HDC dc, int item, const RECT& row);
    void PaintScrollBar(HDC dc, const RECT& bar);
    void KeyDown(WPARAM key);

    HWND hwnd_;
    ListViewModel model_;
    std::vector<Column> columns_;
    std::vector<Item> items_;  // without LVS_OWNERDATA
    DWORD extended_style_ = 0;
    HANDLE image_lists_[3] = {};
    DWORD background_color_ = 0xFFFFFFFF;
    DWORD text_color_ = 0xFFFFFFFF;
    DWORD text_background_color_ = 0xFFFFFFFF;
    int measured_row_height_ = 0;  // from WM_MEASUREITEM, 0 until the parent answers
};

// The default row height and scroll bar width at the screen's dpi.
int DefaultRowHeight();
int ScrollBarWidth();

}  // namespace vsd::controls
