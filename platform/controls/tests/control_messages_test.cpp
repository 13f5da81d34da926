// Controls as a program written to their contract drives them: the notifications each sends its parent and
// their order, the answers to their messages, and taps and keys on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/control_painting.h"
#include "platform/controls/controls.h"
#include "platform/gdi/canvas.h"
#include "platform/window/paint.h"
#include "platform/window/tests/test_device.h"

namespace {

// Registered while the program's globals are initialised, before the tests run. GoogleTest owns
// the environment and deletes it.
auto* const g_device =
    ::testing::AddGlobalTestEnvironment(new vsd::window::testing::DeviceEnvironment("controls"));

// What the parent heard, as short lines: "command 7 0" (id, code), "notify 1001 -101 4 0>3" (id, code, item,
// old>new state), "measure 1001".
std::vector<std::string> g_heard;
// The row height ParentProc answers to WM_MEASUREITEM. It is shared by the tests, so one that
// changes it has to put 18 back.
UINT g_row_height = 18;

// Stands in for a dialog: it writes down what its controls send, in order of arrival, and answers
// where an answer is needed. Tests compare the lines exactly, so a notification too many fails as
// surely as a missing one.
LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            g_heard.push_back("command " + std::to_string(LOWORD(wparam)) + " " +
                              std::to_string(HIWORD(wparam)));
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lparam);
            // Notification codes are negative numbers held in an unsigned field; the cast makes
            // the line read -101 and not 4294967195.
            std::string line = "notify " + std::to_string(header->idFrom) + " " +
                               std::to_string(static_cast<int>(header->code));
            if (header->code == LVN_ITEMCHANGED) {
                const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
                // The states are printed as numbers: LVIS_FOCUSED is 1 and LVIS_SELECTED is 2, so
                // 0>3 means the row gained both.
                line += " " + std::to_string(change->iItem) + " " + std::to_string(change->uOldState) + ">" +
                        std::to_string(change->uNewState);
            } else if (header->code == NM_CLICK) {
                line += " " + std::to_string(reinterpret_cast<const NMITEMACTIVATE*>(lparam)->iItem);
            } else if (header->code == LVN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
                // Static because the list reads the text through pszText after this procedure has
                // returned. The next request overwrites it.
                static std::u16string text;
                text = u"Row " + vsd::FromUtf8(std::to_string(info->item.iItem));
                info->item.pszText = text.data();
                // Leaves before the line is recorded, so the lists the tests compare do not depend
                // on how often a row's text is asked for.
                return 0;
            } else if (header->code == NM_SETFOCUS || header->code == NM_KILLFOCUS ||
                       header->code == LVN_KEYDOWN) {
                return 0;  // not recorded: every tap and key brings them
            }
            g_heard.push_back(line);
            return 0;
        }
        case WM_MEASUREITEM: {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
            g_heard.push_back("measure " + std::to_string(measure->CtlID) + " type " +
                              std::to_string(measure->CtlType));
            measure->itemHeight = g_row_height;
            return TRUE;
        }
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

using Lines = std::vector<std::string>;

// Gives each test a visible parent of 240 by 320 whose procedure is ParentProc, and the helpers to
// create controls in it, tap them and take the recorded lines.
class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The class is registered anew for each test and the result is not looked at; what must
        // succeed is the creation of the window, which is asserted.
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"ControlParent";
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"ControlParent", u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // Done after the window exists, so nothing from its creation or from an earlier test is
        // left in the record.
        g_heard.clear();
    }
    // Destroying the parent destroys the controls made in it, so tests need not destroy their own.
    void TearDown() override { DestroyWindow(parent_); }

    // For a child window the menu argument carries its id, which comes back in WM_COMMAND and in
    // NMHDR. A control may already notify the parent while it is being created; tests that do not
    // care call Heard() once to drop those lines.
    HWND Make(LPCWSTR window_class, LPCWSTR text, DWORD style, int id, int x, int y, int width, int height) {
        const HWND hwnd = CreateWindowExW(
            0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent_,
            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr) << vsd::ToUtf8(window_class);
        return hwnd;
    }
    // A press and a release at the same point, in the control's client coordinates. Both are sent
    // and not posted, so their effects and notifications are there when Tap returns.
    static void Tap(HWND hwnd, int x, int y) {
        SendMessageW(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    // Empties the record as it answers it, so each check covers what came since the previous one.
    Lines Heard() { return std::exchange(g_heard, {}); }

    HWND parent_ = nullptr;
};

TEST_F(ControlTest, ProgressBarAnswersTheOldValuesAndClampsItsPosition) {
    const HWND bar = Make(PROGRESS_CLASSW, u"", WS_BORDER, 1006, 8, 200, 224, 11);
    struct Step {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT answer;
    };
    // Each row builds on the state the earlier ones left, so their order matters. The first
    // answers show the defaults, range 0 to 100 and step 10. Then the step is 1, two steps lead to
    // 2, a position of 80 is clamped to 50, the shorter range pulls it down to 20, and a delta of
    // -5 gives 15.
    const Step steps[] = {
        {PBM_SETRANGE32, 0, 50, MAKELONG(0, 100)},
        {PBM_SETSTEP, 1, 0, 10},
        {PBM_SETPOS, 0, 0, 0},
        {PBM_STEPIT, 0, 0, 0},
        {PBM_STEPIT, 0, 0, 1},
        {PBM_GETPOS, 0, 0, 2},
        {PBM_SETPOS, 80, 0, 2},
        {PBM_GETPOS, 0, 0, 50},
        {PBM_SETRANGE, 0, MAKELPARAM(0, 20), MAKELONG(0, 50)},
        {PBM_GETPOS, 0, 0, 20},
        {PBM_GETRANGE, TRUE, 0, 0},
        {PBM_GETRANGE, FALSE, 0, 20},
        {PBM_DELTAPOS, static_cast<WPARAM>(-5), 0, 20},
        {PBM_GETPOS, 0, 0, 15},
    };
    for (const auto& s : steps)
        EXPECT_EQ(SendMessageW(bar, s.message, s.wparam, s.lparam), s.answer) << std::hex << s.message;
    // A progress bar reports nothing to its parent, whatever is done to it.
    EXPECT_TRUE(Heard().empty());
}

TEST_F(ControlTest, ButtonsClickCheckAndKeepTheirRadioGroup) {
    // WS_GROUP opens a group that lasts until the next control with that style: Enable and Disable
    // form one, while Other group starts the next.
    const HWND enable =
        Make(u"button", u"Enable", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 1023, 8, 10, 200, 20);
    const HWND disable = Make(u"button", u"Disable", BS_AUTORADIOBUTTON, 1024, 8, 30, 200, 20);
    const HWND other = Make(u"button", u"Other group", BS_AUTORADIOBUTTON | WS_GROUP, 1025, 8, 50, 200, 20);
    const HWND check = Make(u"button", u"Check", BS_AUTOCHECKBOX | WS_GROUP, 1026, 8, 70, 200, 20);
    const HWND push = Make(u"button", u"Rec", BS_OWNERDRAW, 1003, 8, 90, 35, 21);

    // Checked beforehand so that the clicks below could wrongly clear it. BM_SETCHECK sends no
    // command, which is why the record holds just the two clicks.
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(enable, BM_CLICK, 0, 0);
    SendMessageW(disable, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(enable, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendMessageW(disable, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));  // another group
    EXPECT_EQ(Heard(), (Lines{"command 1023 0", "command 1024 0"}));

    // A tap clicks; a press released outside the button does not; a disabled button ignores BM_CLICK.
    Tap(check, 5, 5);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    // The button is 35 px wide: the press at x = 5 is inside and the release at x = 50 is outside.
    // Pressing alone already takes the focus and shows the pushed state.
    SendMessageW(push, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5));
    EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, static_cast<LRESULT>(BST_PUSHED));
    EXPECT_EQ(GetFocus(), push);
    SendMessageW(push, WM_LBUTTONUP, 0, MAKELPARAM(50, 5));
    EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    EnableWindow(push, FALSE);
    SendMessageW(push, BM_CLICK, 0, 0);
    // The one command is from the tap on the check box; neither the release outside nor BM_CLICK
    // on the disabled button added another.
    EXPECT_EQ(Heard(), (Lines{"command 1026 0"}));
    EXPECT_EQ(IsDlgButtonChecked(parent_, 1026), BST_CHECKED);
    CheckRadioButton(parent_, 1023, 1024, 1023);
    EXPECT_EQ(IsDlgButtonChecked(parent_, 1023), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(parent_, 1024), BST_UNCHECKED);
}

TEST_F(ControlTest, EditTypesKeysAndLimits) {
    const HWND edit = Make(u"edit", u"", WS_BORDER | ES_NUMBER, 1030, 8, 10, 120, 20);
    // ES_NUMBER refuses the letter, so four characters leave three digits and three pairs of
    // notifications.
    for (const char16_t c : std::u16string_view(u"55a5"))
        SendMessageW(edit, WM_CHAR, c, 0);
    WCHAR text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(vsd::WString(text), u"555");
    EXPECT_EQ(Heard(),
              (Lines{"command 1030 1024", "command 1030 768", "command 1030 1024", "command 1030 768",
                     "command 1030 1024", "command 1030 768"}));  // EN_UPDATE, EN_CHANGE per digit
    // The text is already three characters long, so the next digit is refused and brings
    // EN_MAXTEXT without an update or a change.
    SendMessageW(edit, EM_LIMITTEXT, 3, 0);
    SendMessageW(edit, WM_CHAR, u'1', 0);
    EXPECT_EQ(Heard(), (Lines{"command 1030 1281"}));  // EN_MAXTEXT
    // Home puts the caret at 0. Shift counts as held between its own key-down and key-up messages,
    // so Right extends the selection to 0..1 where it would otherwise move the caret.
    SendMessageW(edit, WM_KEYDOWN, VK_HOME, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_SHIFT, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(edit, WM_KEYUP, VK_SHIFT, 0);
    // Starts from 9, which is no possible answer here, so values the control failed to write would
    // show up.
    DWORD start = 9, end = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1u);
    // With a selection, backspace deletes the selected character: the first 5 goes and "55"
    // remains.
    SendMessageW(edit, WM_CHAR, u'\b', 0);
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(vsd::WString(text), u"55");
    SetWindowTextW(edit, u"0123456");
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(vsd::WString(text), u"012");  // the limit holds for WM_SETTEXT too
}

// An image list keeps images of its size, from strips of masked bitmaps and from icons; a list view draws
// a row's small image left of its text and destroys the lists it was given unless they are shared.
TEST_F(ControlTest, ImageListsKeepTheirImagesAndTheListViewDrawsThem) {
    // Created with room for two images and growth by two; the icon added below is the third, so
    // the list has to grow.
    const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(images, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP strip = CreateCompatibleBitmap(dc, 32, 16);
    HGDIOBJ old = SelectObject(dc, strip);
    auto fill = [&](RECT r, COLORREF color) {
        const HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
    };
    // One bitmap of 32 by 16 holds two images side by side, red on the left and green on the
    // right.
    fill({0, 0, 16, 16}, RGB(255, 0, 0));
    fill({16, 0, 32, 16}, RGB(0, 160, 0));
    fill({16, 0, 20, 4}, RGB(255, 0, 255));  // the mask colour: a transparent corner
    SelectObject(dc, old);
    // Answers the index of the first image added. The strip yields images 0 and 1, so the icon
    // gets 2.
    EXPECT_EQ(ImageList_AddMasked(images, strip, RGB(255, 0, 255)), 0);
    const HBITMAP blue = CreateCompatibleBitmap(dc, 32, 32);
    old = SelectObject(dc, blue);
    fill({0, 0, 32, 32}, RGB(0, 0, 255));
    SelectObject(dc, old);
    // An icon made from a colour bitmap of 32 by 32 without a mask bitmap; the list has to bring
    // it to its own 16 by 16.
    ICONINFO parts{TRUE, 0, 0, nullptr, blue};
    const HICON icon = CreateIconIndirect(&parts);
    EXPECT_EQ(ImageList_AddIcon(images, icon), 2);
    DestroyIcon(icon);  // the list keeps its own copy
    EXPECT_EQ(ImageList_GetImageCount(images), 3);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(images, &cx, &cy));
    EXPECT_EQ(cx, 16);
    // Drawn on white: the mask colour shows the ground, the rest the image.
    const HBITMAP ground = CreateCompatibleBitmap(dc, 48, 16);
    old = SelectObject(dc, ground);
    fill({0, 0, 48, 16}, RGB(255, 255, 255));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ImageList_Draw(images, i, dc, 16 * i, 0, ILD_NORMAL));
    // Three images have the indexes 0 to 2, so 3 is refused.
    EXPECT_FALSE(ImageList_Draw(images, 3, dc, 0, 0, ILD_NORMAL));
    // The pixels come row by row, so the pixel at x, y is at y * 48 + x, and the mask drops the
    // top byte. The samples are the middles of the three images, at x = 8, 24 and 40, and the
    // point 17, 1, which lies in the transparent corner and shows the white ground.
    const auto pixels = vsd::gdi::ReadPixels(dc, 0, 0, 48, 16);
    EXPECT_EQ(pixels[8 * 48 + 8] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[8 * 48 + 24] & 0xFFFFFF, 0x00A000u);
    EXPECT_EQ(pixels[1 * 48 + 17] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(pixels[8 * 48 + 40] & 0xFFFFFF, 0x0000FFu);
    SelectObject(dc, old);
    for (const HBITMAP b : {strip, blue, ground})
        DeleteObject(b);
    DeleteDC(dc);

    const HWND list = Make(WC_LISTVIEWW, u"", LVS_REPORT | LVS_NOCOLUMNHEADER, 1041, 0, 0, 160, 60);
    // The answer is the list set before, here none. Without LVS_SHAREIMAGELISTS the control now
    // owns `images` and destroys it with itself.
    EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 150;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.pszText = const_cast<LPWSTR>(u"Anna");
    item.iImage = 2;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const auto picture = vsd::controls::PictureOfWindowTree(list);
    RECT row{};
    // LVM_GETITEMRECT reads from `left` which rectangle is wanted, then overwrites the structure
    // with the answer.
    row.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const int middle = (row.top + row.bottom) / 2;
    // Samples a point 11 px into the row at half its height, which must be the blue of image 2.
    EXPECT_EQ(picture.argb[static_cast<std::size_t>(middle * picture.width + row.left + 3 + 8)] & 0xFFFFFF,
              0x0000FFu);
    DestroyWindow(list);
    // After the control is gone the handle is dead: it counts no images and cannot be destroyed a
    // second time.
    EXPECT_EQ(ImageList_GetImageCount(images), 0);  // not shared: the list destroyed it
    EXPECT_FALSE(ImageList_Destroy(images));
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
}

// A tap in an edit puts the caret at the nearest character boundary and ends the selection.
TEST_F(ControlTest, ATapInAnEditPlacesTheCaret) {
    const HWND edit = Make(u"edit", u"555 0123", WS_BORDER, 1031, 8, 10, 160, 20);
    // Starts with a selection, so the taps must both move the caret and end it: equal start and
    // end mean that nothing is selected.
    SendMessageW(edit, EM_SETSEL, 4, 8);
    struct Case {
        int x;
        DWORD caret;
    };
    // The text has eight characters. x = 150 lies past its end and gives 8, x = 1 gives 0; the
    // last tap returns to the end so that the 9 typed afterwards is appended.
    const Case cases[] = {{150, 8}, {1, 0}, {150, 8}};
    for (const auto& c : cases) {
        Tap(edit, c.x, 10);
        DWORD start = 99, end = 99;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, c.caret) << c.x;
        EXPECT_EQ(end, c.caret) << c.x;
    }
    SendMessageW(edit, WM_CHAR, u'9', 0);
    WCHAR text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(vsd::WString(text), u"555 01239");
    EXPECT_EQ(GetFocus(), edit);
}

// Adds a list set up like the one in a dialog and a way to change an item's state. With its
// default height of 122 and a border of 1 px, 120 px are left for rows.
class ListViewTest : public ControlTest {
  protected:
    // The number dialog's list: report mode, single selection, owner data, owner drawn, no header.
    HWND MakeList(int height = 122) {
        const DWORD style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED |
                            LVS_OWNERDATA | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP;
        const HWND list = Make(WC_LISTVIEWW, u"", style, 1001, 8, 46, 224, height);
        // The first value is the mask of the bits to change and the second their new setting, so
        // other extended styles are left alone.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = 100;
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        return list;
    }
    // The mask names both bits, so one missing from `state` is cleared: passing LVIS_SELECTED
    // alone also takes the focus mark from the item.
    static LRESULT Select(HWND list, int item, UINT state) {
        LVITEMW change{};
        change.state = state;
        change.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                            reinterpret_cast<LPARAM>(&change));
    }
};

TEST_F(ListViewTest, OwnerDrawnRowsAreMeasuredByTheParent) {
    const HWND list = MakeList();
    // The list asks for the row height once while it is being created, before it has any rows.
    // Type 102 is ODT_LISTVIEW.
    EXPECT_EQ(Heard(), (Lines{"measure 1001 type 102"}));
    SendMessageW(list, LVM_SETITEMCOUNT, 10, 0);
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row)));
    // Row 2 has two rows of 18 above it, so its top is at 36; with rows of 32 it moves to 64
    // below.
    EXPECT_EQ(row.top, 36);
    EXPECT_EQ(row.bottom - row.top, 18);
    // A new height takes effect when the list is told its position changed.
    g_row_height = 32;
    SendMessageW(list, 0x0047 /* WM_WINDOWPOSCHANGED */, 0, 0);
    EXPECT_EQ(Heard(), (Lines{"measure 1001 type 102"}));
    SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row));
    EXPECT_EQ(row.top, 64);
    // Later tests count on rows of 18.
    g_row_height = 18;
}

TEST_F(ListViewTest, SelectionChangesReportOldAndNewStatesInOrder) {
    const HWND list = MakeList();
    // Drops the measure line from the list's creation.
    Heard();
    SendMessageW(list, LVM_SETITEMCOUNT, 5000, 0);
    constexpr UINT kBoth = LVIS_SELECTED | LVIS_FOCUSED;
    Select(list, 3, kBoth);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, 3);
    Select(list, 7, kBoth);
    // In a single-selection list the old row loses its states before the new one gains them, so
    // choosing row 7 reports row 3 first.
    EXPECT_EQ(Heard(), (Lines{"notify 1001 -101 3 0>3", "notify 1001 -101 3 3>0", "notify 1001 -101 7 0>3"}));
    // The selection mark is separate from the selection: setting the state of row 7 leaves it at
    // 3, while the tap below moves it to 2.
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 7);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 7, LVIS_FOCUSED), static_cast<LRESULT>(LVIS_FOCUSED));

    // A tap on row 2 (y 36..53 inside the border) selects it, then NM_CLICK; the key moves it down.
    Tap(list, 50, 1 + 2 * 18 + 5);
    EXPECT_EQ(Heard(), (Lines{"notify 1001 -101 7 3>0", "notify 1001 -101 2 0>3", "notify 1001 -2 2"}));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 2);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    // The arrow key brings the same pair of state changes as a tap, but no NM_CLICK.
    EXPECT_EQ(Heard(), (Lines{"notify 1001 -101 2 3>0", "notify 1001 -101 3 0>3"}));
    // A tap below the rows of a short list clears the selection (the settings pages' subclass stops that).
    SendMessageW(list, LVM_SETITEMCOUNT, 2, 0);
    // Drops whatever the shorter count reported about the row that was selected.
    Heard();
    Select(list, 1, kBoth);
    Heard();
    Tap(list, 50, 100);
    // 3>1 means the selection bit goes while row 1 keeps the focus. The click is still reported,
    // with -1 for no item.
    EXPECT_EQ(Heard(), (Lines{"notify 1001 -101 1 3>1", "notify 1001 -2 -1"}));
}

TEST_F(ListViewTest, FiveThousandRowsScrollHitTestAndAskTheirOwnerForTexts) {
    const HWND list = MakeList();
    SendMessageW(list, LVM_SETITEMCOUNT, 5000, 0);
    Heard();
    // 120 px inside the border hold six 18 px rows.
    EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 6);
    SendMessageW(list, LVM_ENSUREVISIBLE, 4999, FALSE);
    // Row 4999 becomes the last of six in view, so the top one is 4999 - 5 = 4994.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 4994);
    struct Hit {
        LONG x, y;
        int item;
        UINT flags;
    };
    // Six rows of 18 end at 108, so y = 107 is still on row 4999 and y = 120 is below it.
    const Hit hits[] = {{10, 0, 4994, LVHT_ONITEMLABEL},
                        {10, 107, 4999, LVHT_ONITEMLABEL},
                        {10, 120, -1, LVHT_NOWHERE | LVHT_BELOW},
                        {215, 10, -1, LVHT_NOWHERE | LVHT_TORIGHT}};
    for (const auto& h : hits) {
        LVHITTESTINFO info{};
        info.pt = {h.x, h.y};
        EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), h.item) << h.y;
        EXPECT_EQ(info.flags, h.flags) << h.y;
    }
    // The distance is in pixels: 1800 up is 100 rows, from 4994 to 4894.
    SendMessageW(list, LVM_SCROLL, 0, -18 * 100);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 4894);
    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
    SendMessageW(list, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 4994);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 4999);

    // An LVS_OWNERDATA list holds no texts; the request goes to the parent as LVN_GETDISPINFOW,
    // and ParentProc makes up the row's name from its index.
    WCHAR text[32];
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = 4321;
    item.pszText = text;
    item.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(vsd::WString(text), u"Row 4321");
}

TEST_F(ListViewTest, TheScrollBarNarrowsTheClientWhenTheRowsNoLongerFit) {
    const HWND list = MakeList();
    SendMessageW(list, LVM_SETITEMCOUNT, 6, 0);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
    // The list is 224 wide and its border takes 1 px on either side. Six rows of 18 fill the 108
    // of 120 px they need, so no scroll bar takes any width.
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 222);
    SendMessageW(list, LVM_SETITEMCOUNT, 7, 0);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
    // Seven rows need 126 px. The scroll bar that appears takes 13, and a column sized again fills
    // what is left.
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 222 - 13);
}

TEST_F(ListViewTest, TheThumbFollowsTheStylusWhileItIsDragged) {
    const HWND list = MakeList();  // 6 rows of 18 px in view, the scroll bar at x 210 to 222
    SendMessageW(list, LVM_SETITEMCOUNT, 5000, 0);
    // x = 216 lies on the scroll bar, so a stylus position is given by y alone.
    auto stylus = [&](UINT message, int y) { SendMessageW(list, message, MK_LBUTTON, MAKELPARAM(216, y)); };
    stylus(WM_LBUTTONDOWN, 20);  // on the thumb, 6 px into it
    // The capture keeps the moves coming to the list when the stylus leaves the narrow bar.
    EXPECT_EQ(GetCapture(), list);
    stylus(WM_MOUSEMOVE, 60);  // 40 of its 81 px of travel
    // The top row can go from 0 to 4994, so 40 of 81 px give 40 * 4994 / 81 = 2466, rounded down.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 2466);
    stylus(WM_LBUTTONUP, 60);
    EXPECT_EQ(GetCapture(), nullptr);
    stylus(WM_MOUSEMOVE, 100);  // let go: the view stays
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 2466);
}

TEST_F(ListViewTest, OrdinaryListsKeepTheirRows) {
    const HWND list = Make(WC_LISTVIEWW, u"", LVS_REPORT | LVS_SINGLESEL, 1012, 8, 7, 224, 200);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 150;
    column.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (const auto* name : {u"Calendar", u"Contacts", u"Tasks"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = 99;  // past the end appends
        item.pszText = const_cast<LPWSTR>(name);
        // The count before the insertion is the new row's index, so the three rows carry 100, 101
        // and 102.
        item.lParam = 100 + SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Row 2 is Tasks. The selection has to follow that row and not the number: it becomes 3 when
    // Alarms goes in at the top, and 2 again when Alarms is deleted.
    Select(list, 2, LVIS_SELECTED);
    LVITEMW first{};
    first.mask = LVIF_TEXT;
    first.iItem = 0;
    first.pszText = const_cast<LPWSTR>(u"Alarms");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&first));
    // The selected row moved down with its row.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
    WCHAR text[32];
    LVITEMW get{};
    get.pszText = text;
    get.cchTextMax = 32;
    // The answer is the length of the text copied, five characters for Tasks.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 3, reinterpret_cast<LPARAM>(&get)), 5);
    EXPECT_EQ(vsd::WString(text), u"Tasks");
    SendMessageW(list, LVM_DELETEITEM, 0, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
}

// What a control's window shows on the screen: its pixels in the top-level window's surface.
std::vector<std::uint32_t> OnScreen(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // A window DC starts at the window's outer corner, border included, so reading from 0, 0 over
    // the size of the window's rectangle covers the whole control.
    const HDC dc = GetWindowDC(control);
    auto pixels = vsd::gdi::ReadPixels(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top);
    ReleaseDC(control, dc);
    return pixels;
}

void Pump() {
    MSG msg;
    // Stops when the queue is empty. The bound of 1000 keeps a control that goes on asking to be
    // repainted from hanging the test.
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessageW(&msg);
}

// A control whose state changes paints itself again once the loop runs: what the screen shows is then what
// the control draws for its new state.
TEST_F(ControlTest, StateChangesShowOnTheScreenOnceMessagesArePumped) {
    // One control and one change to it. `change` is a plain function pointer, so the lambdas in
    // the table cannot capture and get the window as their argument.
    struct Case {
        const char* name;
        LPCWSTR window_class;
        DWORD style;
        void (*change)(HWND);
    };
    const Case cases[] = {
        {"a progress bar steps", PROGRESS_CLASSW, WS_BORDER,
         [](HWND bar) {
             // One step of 5 in a range of 10 moves the bar from empty to half full, a difference
             // that is sure to show.
             SendMessageW(bar, PBM_SETRANGE32, 0, 10);
             SendMessageW(bar, PBM_SETSTEP, 5, 0);
             SendMessageW(bar, PBM_STEPIT, 0, 0);
         }},
        {"a check box is checked", u"button", BS_AUTOCHECKBOX,
         [](HWND box) { SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0); }},
        {"a button is pressed", u"button", BS_PUSHBUTTON,
         [](HWND button) { SendMessageW(button, BM_SETSTATE, TRUE, 0); }},
        {"an edit's text changes", u"edit", WS_BORDER, [](HWND edit) { SetWindowTextW(edit, u"555 0123"); }},
        {"a static's text changes", u"static", 0, [](HWND text) { SetWindowTextW(text, u"Say a name"); }},
        {"a list view row is selected", WC_LISTVIEWW,
         LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | WS_BORDER,
         [](HWND list) {
             // Value and mask are the same bit, so row 1 gains the selection and its other states
             // stay as they are.
             LVITEMW select{};
             select.state = select.stateMask = LVIS_SELECTED;
             SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
         }},
    };
    for (const Case& c : cases) {
        const HWND control = Make(c.window_class, u"Text", c.style, 1040, 8, 40, 160, 60);
        // Compares the characters of the class name, not the pointers. The list view needs a
        // column and rows first, or there would be no row 1 to select.
        if (c.window_class == std::u16string_view(WC_LISTVIEWW)) {
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH;
            column.cx = 150;
            SendMessageW(control, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
            for (const auto* name : {u"Anna", u"Boris", u"Chen"}) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = 99;
                item.pszText = const_cast<LPWSTR>(name);
                SendMessageW(control, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            }
        }
        // Lets the first paint happen, so `before` is a finished picture and not an unpainted
        // window.
        Pump();
        const auto before = OnScreen(control);
        ASSERT_FALSE(before.empty()) << c.name;
        EXPECT_EQ(before, vsd::controls::PictureOfWindowTree(control).argb) << c.name << ": first paint";
        c.change(control);
        Pump();
        const auto after = OnScreen(control);
        // Both checks are needed: this one shows that the change reached the screen, the next that
        // the screen matches what the control draws when asked afresh.
        EXPECT_NE(after, before) << c.name;
        EXPECT_EQ(after, vsd::controls::PictureOfWindowTree(control).argb) << c.name;
        // The next case puts its control in the same place, so this one has to go, along with the
        // lines it caused.
        DestroyWindow(control);
        Heard();
    }
}

}  // namespace
