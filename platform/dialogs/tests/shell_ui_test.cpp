// The phone's menu bar, popup menus and full-screen dialogs as the dialer and the settings program use them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/core/handles.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/input_panel.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/dialogs/tests/screen_picture.h"
#include "platform/menus/menus.h"
#include "platform/window/connection.h"
#include "platform/window/paint.h"
#include "platform/window/protocol.h"
#include "platform/window/tests/test_device.h"
#include "platform/window/window_system.h"

namespace {

// Command ids in order of arrival. They are global because a window procedure is a plain function
// with no access to the fixture.
std::vector<WPARAM> g_commands;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
        // Only the low word is the id. The high word carries a control's notification code, so an
        // edit's notifications land in this list too.
        g_commands.push_back(LOWORD(wparam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class ShellUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"ShellOwner";
        // The class is never unregistered here, so a later test finds the name taken. The result
        // is therefore ignored, and the window's creation is what gets asserted.
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"ShellOwner", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        g_commands.clear();
    }
    // Child and owned windows go with their owner, which is why tests may leave their edits and
    // bars undestroyed.
    void TearDown() override { DestroyWindow(owner_); }
    // The owner's menu bar made from menu resource 103 (two soft keys), or null.
    HWND CreateBar() const {
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = owner_;
        info.dwFlags = SHCMBF_HMENU;
        info.nToolBarId = 103;
        return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
    }
    // Handles what is already queued and returns without waiting. A test that expects something
    // from outside its own thread has to call it repeatedly.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    HWND owner_ = nullptr;
};

// Fills its own SHMENUBARINFO instead of calling CreateBar, because copies of it serve the failing
// and the empty bar at the end.
TEST_F(ShellUiTest, TheMenuBarShowsTwoSoftKeysFromTheMenuResource) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = owner_;
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = 103;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    const HWND bar = info.hwndMB;
    WCHAR class_name[32];
    GetClassNameW(bar, class_name, 32);
    EXPECT_EQ(vsd::WString(class_name), u"menu_worker");
    EXPECT_EQ(GetParent(bar), owner_);
    RECT rect{};
    GetWindowRect(bar, &rect);
    EXPECT_EQ(rect.bottom, 320);
    EXPECT_EQ(rect.bottom - rect.top, 26);
    EXPECT_EQ(rect.right - rect.left, 240);

    TBBUTTONINFOW button{};
    button.cbSize = sizeof button;
    button.dwMask = TBIF_TEXT;
    button.pszText = const_cast<LPWSTR>(u"Abbrechen");
    // Without TBIF_BYINDEX the WPARAM is a command id: 40001 is the left soft key, and 40999
    // belongs to no button, so that call fails.
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFO, 40001, reinterpret_cast<LPARAM>(&button)));
    EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFO, 40999, reinterpret_cast<LPARAM>(&button)));
    WCHAR caption[32];
    // The same structure now receives text: pszText must point to a writable buffer and cchText
    // give its size. The answer is the button's index, 0 for the left key, and not a success flag.
    button.pszText = caption;
    button.cchText = 32;
    EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFO, 40001, reinterpret_cast<LPARAM>(&button)), 0);
    EXPECT_EQ(vsd::WString(caption), u"Abbrechen");

    // The left soft key's command goes to the owner; the right one opens its popup, where Down skips the
    // grayed "Settings" and the separator, and the action key chooses "Help".
    SendMessageW(bar, WM_LBUTTONDOWN, 1, MAKELPARAM(30, 10));
    Pump();
    EXPECT_EQ(g_commands, std::vector<WPARAM>{40001});
    // Queued before the soft key that opens the popup. A menu runs its own message loop and takes
    // its keys from the queue, so they have to be waiting there when it starts.
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(bar, WM_KEYDOWN, VK_TSOFT2, 0);
    Pump();
    // The list was not cleared in between, so the left key's 40001 still stands before the popup's
    // 40003.
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{40001, 40003}));

    SHMENUBARINFO missing = info;
    missing.nToolBarId = 999;
    EXPECT_FALSE(SHCreateMenuBar(&missing));
    SHMENUBARINFO empty = info;
    // The copy still holds menu id 103, but this flag wins: the bar has no buttons, so even 40001
    // cannot be set.
    empty.dwFlags = SHCMBF_EMPTYBAR;
    EXPECT_TRUE(SHCreateMenuBar(&empty));
    EXPECT_EQ(SendMessageW(empty.hwndMB, TB_SETBUTTONINFO, 40001, reinterpret_cast<LPARAM>(&button)), FALSE);
}

TEST_F(ShellUiTest, ContextMenusAnswerTheChoiceOrNothingWhenDismissed) {
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1002, u"Play");
    AppendMenuW(menu, MF_STRING, 1003, u"Record");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 1005, u"Delete");
    // All keys are posted ahead, because TrackPopupMenuEx does not return until the menu closes.
    // Nothing is selected at first: one Down reaches "Play", the second "Record", whose id 1003 is
    // the answer.
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, 100, 100, owner_, nullptr), 1003);
    // A tap outside the menu dismisses it.
    PostMessageW(owner_, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5));
    // The tap at (5, 5) lies above and to the left of the menu's corner at (100, 100).
    EXPECT_EQ(TrackPopupMenu(menu, TPM_LEFTBUTTON, 100, 100, 0, owner_, nullptr), FALSE);
    // Without TPM_RETURNCMD the choice arrives as WM_COMMAND.
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 0);
    // TRUE reports only that something was chosen; the id comes by message, so Pump has to run
    // before the list is checked.
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, 100, 100, 0, owner_, nullptr));
    Pump();
    // A single entry also shows that the TPM_RETURNCMD choice and the dismissed menu sent no
    // command.
    EXPECT_EQ(g_commands, std::vector<WPARAM>{1002});
    // "#32768" is the system's window class for popup menus, so null means that none was left on
    // the screen.
    EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr);
    DestroyMenu(menu);
    // Cleared so that the code read below can only come from the call on the destroyed menu.
    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

// A soft key's caption too wide for its half of the bar is broken into two lines.
TEST_F(ShellUiTest, ACaptionTooWideForOneLineTakesTwo) {
    const HWND bar = CreateBar();
    ASSERT_NE(bar, nullptr);
    TBBUTTONINFOW button{};
    button.cbSize = sizeof button;
    // TBIF_BYINDEX turns the WPARAM into a position, so the 1 below means the right soft key and
    // not a command id.
    button.dwMask = TBIF_TEXT | TBIF_BYINDEX;
    button.pszText = const_cast<LPWSTR>(u"Voice Speed Dial Settings");
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFO, 1, reinterpret_cast<LPARAM>(&button)));
    vsd::dialogs::testing::ExpectScreenPicture(bar, "menu_bar_two_lines");
    DestroyWindow(bar);
}

// The phone's soft keys press the menu bar's buttons wherever the focus is in its window.
TEST_F(ShellUiTest, TheHardwareSoftKeysPressTheMenuBarsButtons) {
    const HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 4, 30, 200, 20, owner_, nullptr,
                                      nullptr, nullptr);
    SetFocus(edit);
    const HWND bar = CreateBar();
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < 20; ++i) {  // the activations settle
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(GetForegroundWindow(), owner_);  // the bar never takes the foreground
    g_commands.clear();                        // the edit's own notifications
    // The key is handed to the window server as input, not posted to a window, so the test covers
    // the way from the focused edit to the bar's button.
    vsd::wire::InputRecord key{static_cast<std::uint8_t>(vsd::wire::InputType::kKey), 0, 0, VK_TSOFT1};
    ASSERT_EQ(vsd::window::Server()->Call(vsd::wire::Kind::kInput, key), ERROR_SUCCESS);
    // Waits up to 200 times 5 ms, about a second, and stops at the first command.
    for (int i = 0; i < 200 && g_commands.empty(); ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(g_commands, std::vector<WPARAM>{40001});
    // Pressing the bar's button by key must not take the focus from the edit.
    EXPECT_EQ(GetFocus(), edit);
    DestroyWindow(bar);
}

// An item with a submenu opens it beside itself (the right arrow, the action key or a tap); the submenu's
// choice is the menu's answer, the left arrow goes back, the end key closes them all.
TEST_F(ShellUiTest, SubmenusOpenBesideTheirItemAndAnswerTheirChoice) {
    const HMENU menu = CreatePopupMenu();
    const HMENU tag = CreatePopupMenu();
    AppendMenuW(tag, MF_STRING, 2001, u"Record");
    AppendMenuW(tag, MF_STRING, 2002, u"Play");
    AppendMenuW(menu, MF_STRING, 1001, u"Call");
    // From here the submenu belongs to its parent, and DestroyMenu on the parent frees both.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(tag), u"Voice tag");
    struct Case {
        std::vector<WPARAM> keys;
        BOOL answer;
    };
    // Two Downs select "Voice tag". The submenu opens with nothing selected, so in the first case
    // two more Downs reach "Play", 2002, and in the second a single one reaches "Record", 2001. In
    // the third, Left returns to "Voice tag" and Up moves to "Call", 1001. A closed menu answers
    // 0.
    const Case cases[] = {
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_RETURN}, 2002},
        {{VK_DOWN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN}, 2001},
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, 1001},
        {{VK_DOWN, VK_DOWN, VK_RIGHT, VK_TEND}, 0},
    };
    for (const auto& c : cases) {
        for (const WPARAM key : c.keys)
            PostMessageW(owner_, WM_KEYDOWN, key, 0);
        EXPECT_EQ(TrackPopupMenuEx(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, 20, 100, owner_, nullptr), c.answer);
        EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr);
        // Empties the queue, so that no message left by this case reaches the next menu.
        Pump();
    }
    DestroyMenu(menu);
}

TEST(InputPanelKeys, EveryPointOfThePanelHasItsKey) {
    struct Case {
        int x, y;
        char16_t key;
    };
    // Five rows of 16 pixels fill the 80: y 15 is still the first row and 16 the second. Keys are
    // 24 wide, so the nine letters of the third row end at 215 and backspace starts at 216. The
    // right and bottom edges are exclusive: x 240, y 80 and negative points give 0, no key.
    const Case cases[] = {
        {0, 0, u'1'},  {239, 15, u'0'}, {12, 16, u'q'},   {215, 32, u'l'}, {216, 32, u'\b'},
        {0, 48, u'z'}, {168, 48, u'.'}, {192, 48, u'\r'}, {120, 72, u' '}, {239, 79, u'@'},
        {240, 10, 0},  {10, 80, 0},     {-1, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vsd::dialogs::KeyboardLayout::KeyAt(c.x, c.y, 240, 80), c.key) << c.x << "," << c.y;
    // KeyRect is the inverse of KeyAt. Enter is two keys wide, 192 to 240, and its top left corner
    // is the point (192, 48) tested above.
    const RECT enter = vsd::dialogs::KeyboardLayout::KeyRect(u'\r', 240, 80);
    EXPECT_EQ(enter.left, 192);
    EXPECT_EQ(enter.top, 48);
    EXPECT_EQ(enter.right, 240);
    EXPECT_EQ(enter.bottom, 64);
}

// The input panel goes up above the menu bar and types into the window with the focus.
TEST_F(ShellUiTest, TheInputPanelTypesIntoTheFocus) {
    const HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 4, 30, 200, 20,
                                      owner_, nullptr, nullptr, nullptr);
    SetFocus(edit);
    SipShowIM(SIPF_ON);
    const HWND panel = FindWindowW(u"SipWndClass", nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(IsWindowVisible(panel));
    RECT rect{};
    GetWindowRect(panel, &rect);
    // The 80 pixel panel spans 214 to 294. The bar's 26 pixels stay free below it even though this
    // test creates no bar.
    EXPECT_EQ(rect.top, 320 - 26 - 80);
    EXPECT_EQ(rect.bottom, 320 - 26);
    // Aims at the middle of the key's box, in the panel's own coordinates. Pump runs after each
    // tap so that the character reaches the edit before the next key.
    auto tap = [&](char16_t key) {
        const RECT box =
            vsd::dialogs::KeyboardLayout::KeyRect(key, rect.right - rect.left, rect.bottom - rect.top);
        const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(panel, WM_LBUTTONUP, 0, at);
        Pump();
    };
    // The backspace removes the "5", so "anna 1" remains.
    for (const char16_t key : std::u16string_view(u"anna 5\b1"))
        tap(key);
    WCHAR text[32];
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(vsd::WString(text), u"anna 1");
    EXPECT_EQ(GetFocus(), edit);                                          // the panel never takes the focus
    SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));  // 's' held down
    // Taken between press and release, since the picture has to show the key held down.
    vsd::dialogs::testing::ExpectScreenPicture(panel, "input_panel");
    SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
    SipShowIM(SIPF_OFF);
    EXPECT_FALSE(IsWindowVisible(panel));
    Pump();
}

TEST_F(ShellUiTest, FullScreenDialogsFillTheScreenBetweenTheBars) {
    // There is no dialog procedure, so nothing answers a setting change by itself; the test calls
    // SHHandleWMSettingChange in its place.
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), owner_, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog,
                       SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU};
    ASSERT_TRUE(SHInitDialog(&init));
    RECT rect{};
    GetWindowRect(dialog, &rect);
    // The dialog runs from 26, below the top bar, to 294, above the menu bar.
    EXPECT_EQ(rect.top, 26);
    EXPECT_EQ(rect.bottom, 320 - 26);
    EXPECT_EQ(rect.right - rect.left, 240);
    EXPECT_TRUE(vsd::dialogs::HasDoneButton(dialog));
    // The input panel going up shrinks the dialog once the setting change is handled.
    SipShowIM(SIPF_ON);
    SHACTIVATEINFO activate{sizeof(SHACTIVATEINFO), nullptr, 0, 0, 0, 0};
    SHHandleWMSettingChange(dialog, 0, 0, &activate);
    GetWindowRect(dialog, &rect);
    // The bottom edge now meets the panel's top, 214.
    EXPECT_EQ(rect.bottom, 320 - 26 - 80);
    // The panel's state is written back into the caller's structure, which is passed again when
    // the panel goes down.
    EXPECT_EQ(activate.fSipUp, 1u);
    SipShowIM(SIPF_OFF);
    SHHandleWMSettingChange(dialog, 0, 0, &activate);
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.bottom, 320 - 26);
    // A null dialog handle is refused even with valid flags.
    SHINITDLGINFO bad{SHIDIM_FLAGS, nullptr, 0};
    EXPECT_FALSE(SHInitDialog(&bad));
    DestroyWindow(dialog);
}

}  // namespace
