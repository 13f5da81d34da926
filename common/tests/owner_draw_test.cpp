// The owner-drawn list and button helpers: the dpi rule, the list subclass on a real list view, the row
// height, and the icon button's pictures at 96 and 192 dpi.
#include "common/owner_draw.h"

#include <gtest/gtest.h>

#include <string>

#include "common/unique_handle.h"
#include "platform/controls/controls.h"
#include "platform/gdi/canvas.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/testing/reference_picture.h"
#include "platform/window/tests/test_device.h"

namespace vsd::testing {
namespace {

// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// owns the environment and deletes it, so nothing here may.
auto* const g_device =
    ::testing::AddGlobalTestEnvironment(new vsd::window::testing::DeviceEnvironment("owner-draw"));

// The value is multiplied by dpi / 96 and halves go up: 18 at 131 is 24.56 and gives 25, 10 at 120
// is 12.5 and gives 13. A dpi of -1 returns the value unchanged.
TEST(ScaleToDpi, RoundsToTheNearestPixel) {
    struct Case {
        int v, dpi, expected;
    };
    const Case cases[] = {{16, 96, 16},  {16, 192, 32}, {1, 192, 2},  {2, 192, 4},   {18, 131, 25},
                          {10, 120, 13}, {0, 192, 0},   {16, -1, 16}, {23, 144, 35}, {35, 192, 70}};
    for (const Case& c : cases)
        EXPECT_EQ(vsd::ScaleToDpi(c.v, c.dpi), c.expected) << c.v << " at " << c.dpi;
}

// A screen of the given dpi for one test; the helpers' dpi is read again for it.
class AtDpi : public ::testing::TestWithParam<int> {
  protected:
    // The screen grows with the dpi, 240 x 320 at 96 and 480 x 640 at 192. The refresh has to
    // follow SetDisplay, because the helpers would otherwise go on using the dpi they read before.
    void SetUp() override {
        dpi_ = GetParam();
        vsd::gdi::SetDisplay({240 * dpi_ / 96, 320 * dpi_ / 96, dpi_});
        vsd::RefreshScreenDpi();
    }
    // Puts back the default display and refreshes again, so that the next test does not scale by
    // this one's dpi.
    void TearDown() override {
        vsd::gdi::SetDisplay({});
        vsd::RefreshScreenDpi();
    }
    // Passes dpi_ explicitly, so the expected sizes don't depend on the dpi the helpers have
    // stored.
    int S(int v) const { return vsd::ScaleToDpi(v, dpi_); }
    int dpi_ = 96;
};

using IconButtonPictures = AtDpi;

TEST_P(IconButtonPictures, StatesSideBySide) {
    EXPECT_EQ(vsd::GetScreenDpi().x, dpi_);
    EXPECT_EQ(vsd::ScaleX(16), S(16));
    // Normal, pressed, focused, disabled with its own icon, disabled without one: 35 x 21 buttons, 4 apart.
    const UINT states[] = {0, ODS_SELECTED, ODS_FOCUS, ODS_DISABLED, ODS_DISABLED};
    const int disabled_ids[] = {104, 104, 104, 104, 0};
    // A button and its gap take 35 + 4 = 39, so five of them after a margin of 4 need 199 by 29,
    // or 398 by 58 pixels at 192 dpi.
    const int width = S(4 + 5 * 39), height = S(29);
    const vsd::UniqueDc memory(CreateCompatibleDC(nullptr));
    const HDC dc = memory.get();
    const vsd::UniqueGdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(dc, width, height));
    const HGDIOBJ old = SelectObject(dc, bitmap.get());
    const RECT all{0, 0, width, height};
    // The gaps are part of the compared picture, so they need a known colour.
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    for (int i = 0; i < 5; ++i) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = states[i];
        item.hDC = dc;
        // Both edges are scaled from their unscaled positions. The second button at 192 dpi runs
        // from S(43) = 86 to S(78) = 156.
        item.rcItem = {S(4 + 39 * i), S(4), S(4 + 39 * i + 35), S(25)};
        vsd::DrawIconButton(item, nullptr, 103, disabled_ids[i]);
    }
    vsd::gdi::Pixels picture;
    picture.width = width;
    picture.height = height;
    picture.argb = vsd::gdi::ReadPixels(dc, 0, 0, width, height);
    // The bitmap is declared after the DC and so is destroyed first, and GDI can't delete a bitmap
    // that is still selected. The pixels have to be read before this.
    SelectObject(dc, old);
    vsd::testing::ExpectMatchesReference("common/tests/reference", "icon_buttons_" + std::to_string(dpi_),
                                         picture);
}

INSTANTIATE_TEST_SUITE_P(Dpi, IconButtonPictures, ::testing::Values(96, 192));

// The list's owner answers WM_MEASUREITEM through MeasureListItem, as the pages do.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MEASUREITEM) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
        // The message carries just the control's id, which GetDlgItem turns back into the list
        // window. When the helper declines, the message goes on to DefWindowProcW.
        if (vsd::MeasureListItem(GetDlgItem(hwnd, static_cast<int>(item->CtlID)), item))
            return TRUE;
    }
    // Reported as handled without drawing, since these tests look at selection and heights and not
    // at pixels.
    if (message == WM_DRAWITEM)
        return TRUE;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class ListSubclass : public AtDpi {
  protected:
    void SetUp() override {
        // Must come first, because the sizes below go through S() and need dpi_.
        AtDpi::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"ListOwner";
        // Runs again for each test, and a name already registered makes it fail, so the assertion
        // is on the window created from the class.
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"ListOwner", u"", WS_POPUP, 0, 0, S(240), S(200), nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        list_ = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | 0xD40D, S(8), S(8), S(200),
                                S(150), owner_, reinterpret_cast<HMENU>(1011), nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = S(200);
        SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        SendMessageW(list_, LVM_SETITEMCOUNT, 3, 0);
    }
    void TearDown() override {
        // Destroys the child list along with its owner.
        DestroyWindow(owner_);
        AtDpi::TearDown();
    }
    void Select(int row) {
        LVITEMW state{};
        state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    // Starting at -1 includes the first row in the search. The result is -1 when no row is
    // selected.
    int Selected() const {
        return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    int RowHeight() const {
        RECT rect{};
        // LVM_GETITEMRECT reads the wanted part of the row from left before it fills in the
        // rectangle.
        rect.left = LVIR_BOUNDS;
        SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect));
        return rect.bottom - rect.top;
    }
    // Packs the point as mouse messages do, y in the high word and x in the low one, relative to
    // the list's client area.
    LRESULT Tap(UINT message, int x, int y) {
        return SendMessageW(list_, message, 0, static_cast<LPARAM>((y << 16) | x));
    }
    HWND owner_ = nullptr;
    HWND list_ = nullptr;
};

// Three rows of S(18) end at S(54), so a tap at S(120) falls in the empty part of the list. There
// the subclass answers 1 itself and row 1 stays selected.
TEST_P(ListSubclass, TapsBelowTheRowsKeepTheSelection) {
    ASSERT_TRUE(vsd::SetListItemHeight(list_, S(18)));
    ASSERT_EQ(RowHeight(), S(18));
    Select(1);
    ASSERT_TRUE(vsd::InstallListSubclass(list_));
    EXPECT_NE(GetPropW(list_, vsd::kListProcProperty), nullptr);
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) {
        EXPECT_EQ(Tap(message, S(20), S(120)), 1) << message;
        EXPECT_EQ(Selected(), 1) << message;
    }
    Tap(WM_LBUTTONDOWN, S(20), S(18) / 2);  // on the first row: the list's own procedure selects it
    Tap(WM_LBUTTONUP, S(20), S(18) / 2);
    EXPECT_EQ(Selected(), 0);
}

TEST_P(ListSubclass, RemovingPutsTheListBackAsItWas) {
    const LONG_PTR original = GetWindowLongPtrW(list_, GWL_WNDPROC);
    vsd::RemoveListSubclass(list_);  // never subclassed: nothing happens
    EXPECT_EQ(GetWindowLongPtrW(list_, GWL_WNDPROC), original);

    ASSERT_TRUE(vsd::InstallListSubclass(list_));
    // If the second call stored the subclass procedure as the original, removing it could not
    // restore the list's own.
    ASSERT_TRUE(vsd::InstallListSubclass(list_));  // twice keeps the list's own procedure
    ASSERT_TRUE(vsd::SetListItemHeight(list_, S(25)));
    EXPECT_NE(GetWindowLongPtrW(list_, GWL_WNDPROC), original);
    vsd::RemoveListSubclass(list_);
    EXPECT_EQ(GetWindowLongPtrW(list_, GWL_WNDPROC), original);
    EXPECT_EQ(GetPropW(list_, vsd::kListProcProperty), nullptr);
    EXPECT_EQ(GetPropW(list_, vsd::kListItemHeightProperty), nullptr);
    MEASUREITEMSTRUCT item{};
    // An arbitrary height that differs from S(25). It must survive, because without the height
    // property MeasureListItem returns false and leaves the item alone.
    item.itemHeight = 7;
    EXPECT_FALSE(vsd::MeasureListItem(list_, &item));
    EXPECT_EQ(item.itemHeight, 7u);
}

INSTANTIATE_TEST_SUITE_P(Dpi, ListSubclass, ::testing::Values(96, 192));

}  // namespace
}  // namespace vsd::testing
