// The phone's menu bar, popup menus and full-screen dialogs as the dialer and the settings program use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/core/handles.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/shell_ui.h"
#include "platform/menus/menus.h"
#include "platform/window/tests/test_device.h"

namespace {

std::vector<WPARAM> g_commands;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) {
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
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"ShellOwner", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        g_commands.clear();
    }
    void TearDown() override { DestroyWindow(owner_); }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    HWND owner_ = nullptr;
};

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
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFO, 40001, reinterpret_cast<LPARAM>(&button)));
    EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFO, 40999, reinterpret_cast<LPARAM>(&button)));
    WCHAR caption[32];
    button.pszText = caption;
    button.cchText = 32;
    EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFO, 40001, reinterpret_cast<LPARAM>(&button)), 0);
    EXPECT_EQ(vsd::WString(caption), u"Abbrechen");

    // The left soft key's command goes to the owner; the right one opens its popup, where Down skips the
    // grayed "Settings" and the separator, and the action key chooses "Help".
    SendMessageW(bar, WM_LBUTTONDOWN, 1, MAKELPARAM(30, 10));
    Pump();
    EXPECT_EQ(g_commands, std::vector<WPARAM>{40001});
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(bar, WM_KEYDOWN, VK_TSOFT2, 0);
    Pump();
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{40001, 40003}));

    SHMENUBARINFO missing = info;
    missing.nToolBarId = 999;
    EXPECT_FALSE(SHCreateMenuBar(&missing));
    SHMENUBARINFO empty = info;
    empty.dwFlags = SHCMBF_EMPTYBAR;
    EXPECT_TRUE(SHCreateMenuBar(&empty));
    EXPECT_EQ(SendMessageW(empty.hwndMB, TB_SETBUTTONINFO, 40001, reinterpret_cast<LPARAM>(&button)), FALSE);
}

TEST_F(ShellUiTest, ContextMenusAnswerTheChoiceOrNothingWhenDismissed) {
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1002, u"Play");
    AppendMenuW(menu, MF_STRING, 1003, u"Record");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 1005, u"Delete");
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, 100, 100, owner_, nullptr), 1003);
    // A tap outside the menu dismisses it.
    PostMessageW(owner_, WM_LBUTTONDOWN, 1, MAKELPARAM(5, 5));
    EXPECT_EQ(TrackPopupMenu(menu, TPM_LEFTBUTTON, 100, 100, 0, owner_, nullptr), FALSE);
    // Without TPM_RETURNCMD the choice arrives as WM_COMMAND.
    PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, 100, 100, 0, owner_, nullptr));
    Pump();
    EXPECT_EQ(g_commands, std::vector<WPARAM>{1002});
    EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr);
    DestroyMenu(menu);
    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, owner_, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

TEST_F(ShellUiTest, FullScreenDialogsFillTheScreenBetweenTheBars) {
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), owner_, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog,
                       SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU};
    ASSERT_TRUE(SHInitDialog(&init));
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.top, 26);
    EXPECT_EQ(rect.bottom, 320 - 26);
    EXPECT_EQ(rect.right - rect.left, 240);
    EXPECT_TRUE(vsd::dialogs::HasDoneButton(dialog));
    // The input panel going up shrinks the dialog once the setting change is handled.
    SipShowIM(SIPF_ON);
    SHACTIVATEINFO activate{sizeof(SHACTIVATEINFO), nullptr, 0, 0, 0, 0};
    SHHandleWMSettingChange(dialog, 0, 0, &activate);
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.bottom, 320 - 26 - 80);
    EXPECT_EQ(activate.fSipUp, 1u);
    SipShowIM(SIPF_OFF);
    SHHandleWMSettingChange(dialog, 0, 0, &activate);
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.bottom, 320 - 26);
    SHINITDLGINFO bad{SHIDIM_FLAGS, nullptr, 0};
    EXPECT_FALSE(SHInitDialog(&bad));
    DestroyWindow(dialog);
}

}  // namespace
