// The controls as they look, in their states, at 96 and 192 dpi: one picture of each set, compared with the
// approved reference pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/control_painting.h"
#include "platform/controls/controls.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/surface.h"
#include "platform/testing/reference_picture.h"
#include "platform/window/tests/test_device.h"

namespace {

// Each test builds real child controls under one popup parent, puts them into their states with
// window messages and renders the whole tree into an off-screen bitmap, which is compared with a
// stored picture. The fixture sets the display before it creates the parent, and layouts are
// written in 96 dpi units that are scaled on the way to the window calls. Controls must be in
// their final state before the picture is taken, since it is the last step of each test. The
// device environment is registered during static initialisation, before the tests run, and the
// test framework owns and deletes it.
auto* const g_device =
    ::testing::AddGlobalTestEnvironment(new vsd::window::testing::DeviceEnvironment("control-pictures"));

// The parent paints the owner-drawn button (a black cross, inverted while pressed) and answers nothing else.
LRESULT GalleryProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        const bool pressed = item->itemState & ODS_SELECTED;
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(pressed ? COLOR_WINDOWTEXT : COLOR_BTNFACE));
        FrameRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_WINDOWFRAME));
        const HGDIOBJ old = SelectObject(item->hDC, GetStockObject(pressed ? WHITE_PEN : BLACK_PEN));
        MoveToEx(item->hDC, item->rcItem.left + 4, item->rcItem.top + 4, nullptr);
        LineTo(item->hDC, item->rcItem.right - 4, item->rcItem.bottom - 4);
        MoveToEx(item->hDC, item->rcItem.right - 4, item->rcItem.top + 4, nullptr);
        LineTo(item->hDC, item->rcItem.left + 4, item->rcItem.bottom - 4);
        // The caller's device context gets its own pen back, as it goes on being used after this
        // message.
        SelectObject(item->hDC, old);
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class ControlPictures : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        dpi_ = GetParam();
        // The display must have its density before any window exists: 240 by 320 at 96 dpi, 480 by
        // 640 at 192.
        vsd::gdi::SetDisplay({240 * dpi_ / 96, 320 * dpi_ / 96, dpi_});
        WNDCLASSW wc{};
        wc.lpfnWndProc = GalleryProc;
        wc.lpszClassName = u"PictureParent";
        // The class is not unregistered in TearDown, so later tests find the name taken; the
        // result is ignored and the parent's handle is checked instead.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"PictureParent", u"", WS_POPUP, 0, 0, S(240), S(200), nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        // Destroying the parent destroys its children too, so tests never clean up the controls
        // they make.
        DestroyWindow(parent_);
        vsd::gdi::SetDisplay({});
    }
    // Scales from 96 dpi units to pixels; adding 48, half of 96, rounds non-negative values to the
    // nearest pixel. S(110) is 110 at 96 dpi and 220 at 192.
    int S(int v) const { return (v * dpi_ + 48) / 96; }
    HWND Make(LPCWSTR window_class, LPCWSTR text, DWORD style, int id, int x, int y, int width, int height) {
        // For a child window the menu argument carries the control id, hence the cast.
        return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, S(x), S(y), S(width),
                               S(height), parent_, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)),
                               nullptr, nullptr);
    }
    void ExpectPicture(const std::string& name, int height) {
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, S(240), S(height));
        const HGDIOBJ old = SelectObject(dc, bitmap);
        const RECT all{0, 0, S(240), S(height)};
        // The parent's class has no background brush, so this fill supplies the colour between the
        // controls.
        FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
        vsd::controls::PrintWindowTree(parent_, dc);
        vsd::gdi::Pixels picture;
        picture.width = S(240);
        picture.height = S(height);
        picture.argb = vsd::gdi::ReadPixels(dc, 0, 0, S(240), S(height));
        // The pixels are copied out first, then the bitmap is deselected, because a bitmap still
        // selected into a device context cannot be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        // The density is part of the name, so each scale has its own reference, such as
        // statics_buttons_edits_192.
        vsd::testing::ExpectMatchesReference("platform/controls/tests/reference",
                                             name + "_" + std::to_string(dpi_), picture);
    }

    int dpi_ = 96;
    HWND parent_ = nullptr;
};

TEST_P(ControlPictures, StaticsButtonsAndEdits) {
    Make(u"static", u"Left aligned label that wraps onto a second line", SS_LEFT, 1, 4, 4, 110, 28);
    Make(u"static", u"Centred", SS_CENTER, 2, 120, 4, 116, 14);
    const HWND disabled_label = Make(u"static", u"Disabled", SS_RIGHT, 3, 120, 18, 116, 14);
    EnableWindow(disabled_label, FALSE);
    Make(u"button", u"Push", BS_PUSHBUTTON, 10, 4, 36, 54, 20);
    Make(u"button", u"Default", BS_DEFPUSHBUTTON, 11, 62, 36, 54, 20);
    const HWND pressed = Make(u"button", u"Pressed", BS_PUSHBUTTON, 12, 120, 36, 54, 20);
    // Sets the pressed look directly, without mouse input that would have to be held during the
    // picture.
    SendMessageW(pressed, BM_SETSTATE, TRUE, 0);
    const HWND owner_drawn = Make(u"button", u"", BS_OWNERDRAW, 13, 178, 36, 24, 20);
    const HWND owner_pressed = Make(u"button", u"", BS_OWNERDRAW, 14, 206, 36, 24, 20);
    SendMessageW(owner_pressed, BM_SETSTATE, TRUE, 0);
    (void)owner_drawn;
    const HWND check = Make(u"button", u"Checked box", BS_AUTOCHECKBOX, 20, 4, 62, 110, 16);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    Make(u"button", u"Unchecked box", BS_AUTOCHECKBOX, 21, 120, 62, 116, 16);
    Make(u"button", u"Group", BS_GROUPBOX, 30, 4, 80, 232, 48);
    const HWND radio = Make(u"button", u"Enable", BS_AUTORADIOBUTTON | WS_GROUP, 31, 12, 94, 100, 16);
    Make(u"button", u"Disable", BS_AUTORADIOBUTTON, 32, 12, 108, 100, 16);
    // The click checks this button and clears the others in its group. The group ends at the next
    // WS_GROUP, so the unavailable button stays out of it.
    SendMessageW(radio, BM_CLICK, 0, 0);
    const HWND grey_radio =
        Make(u"button", u"Unavailable", BS_AUTORADIOBUTTON | WS_GROUP, 33, 120, 94, 110, 16);
    EnableWindow(grey_radio, FALSE);
    const HWND edit = Make(u"edit", u"555 0123", WS_BORDER, 40, 4, 134, 110, 20);
    SetFocus(edit);
    // Selects characters 4 to 7, "0123". An edit hides its selection without the focus, so the
    // focus is set as well.
    SendMessageW(edit, EM_SETSEL, 4, 8);
    const HWND plain = Make(u"edit", u"Anna", WS_BORDER, 41, 120, 134, 116, 20);
    // Equal ends give a bare caret after "An" and no selection.
    SendMessageW(plain, EM_SETSEL, 2, 2);
    const HWND bar = Make(PROGRESS_CLASSW, u"", WS_BORDER, 50, 4, 160, 232, 11);
    // With a range of 0 to 50, position 30 fills 60 percent. The vertical bar below keeps the
    // default range of 0 to 100, so 25 fills a quarter.
    SendMessageW(bar, PBM_SETRANGE32, 0, 50);
    SendMessageW(bar, PBM_SETPOS, 30, 0);
    const HWND vertical = Make(PROGRESS_CLASSW, u"", WS_BORDER | PBS_VERTICAL, 51, 4, 176, 232, 20);
    SendMessageW(vertical, PBM_SETPOS, 25, 0);
    ExpectPicture("statics_buttons_edits", 200);
}

TEST_P(ControlPictures, ReportListViews) {
    // A list with a header, a selected row and more rows than fit; and a short list without a header.
    const HWND list = Make(WC_LISTVIEWW, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER,
                           1012, 4, 4, 232, 110);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const char16_t* headings[] = {u"Name", u"Number"};
    const int widths[] = {110, 100};
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<LPWSTR>(headings[c]);
        // Widths sent in messages bypass Make, so they are scaled here.
        column.cx = S(widths[c]);
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    const char16_t* names[] = {u"Anna", u"Bert", u"Carla", u"Dieter", u"Eva", u"Franz", u"Greta", u"Hans"};
    for (int i = 0; i < 8; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(names[i]);
        // The row must exist before its second column can be set, as only whole items are
        // inserted.
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        // Builds "555 0100" to "555 0107"; one added character is enough only for indexes below
        // 10. The string must outlive the message that points into it.
        const std::u16string number = u"555 010" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(number.c_str());
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW select{};
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    select.stateMask = select.state;
    // Selects the third row, "Carla". The list has no focus here, so LVS_SHOWSELALWAYS keeps the
    // selection visible.
    SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select));

    const HWND short_list =
        Make(WC_LISTVIEWW, u"", LVS_REPORT | LVS_NOCOLUMNHEADER | WS_BORDER, 1011, 4, 120, 232, 60);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = S(200);
    // Report rows are drawn by column, so one is needed even though the header is hidden.
    SendMessageW(short_list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < 2; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        // Takes names from the end: "Hans", then "Greta".
        item.pszText = const_cast<LPWSTR>(names[7 - i]);
        SendMessageW(short_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    EnableWindow(short_list, FALSE);

    // The short list ends at 180, so the picture stops at 184 and leaves out the rest of the 200
    // unit parent.
    ExpectPicture("report_list_views", 184);
}

// Runs both tests at each density, which gives four pictures.
INSTANTIATE_TEST_SUITE_P(Dpi, ControlPictures, ::testing::Values(96, 192));

}  // namespace
