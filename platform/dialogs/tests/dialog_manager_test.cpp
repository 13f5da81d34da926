// Dialogs from templates as a dialog procedure written to the contract sees them: WM_INITDIALOG and the
// first focus, DWL_MSGRESULT, the keys of the dialog, the modal loop with its disabled owner, and damaged
// templates refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/core/handles.h"
#include "platform/dialogs/dialogs.h"
#include "platform/menus/menus.h"
#include "platform/testing/resource_bytes.h"
#include "platform/window/paint.h"
#include "platform/window/tests/test_device.h"

namespace {

auto* const g_device =
    ::testing::AddGlobalTestEnvironment(new vsd::window::testing::DeviceEnvironment("dialogs"));

using vsd::testing::ResourceBytes;
using Lines = std::vector<std::string>;

constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

void Item(ResourceBytes& b, DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
          const char16_t* text) {
    b.Align().Dword(kChild | style).Dword(0).Word(static_cast<WORD>(x)).Word(static_cast<WORD>(y));
    b.Word(static_cast<WORD>(cx)).Word(static_cast<WORD>(cy)).Word(id).Ordinal(atom).Text(text).Word(0);
}

// A small settings dialog: a label, an edit, two automatic radio buttons, OK (default) and Cancel.
std::vector<std::uint8_t> SettingsTemplate(DWORD extra_style = 0) {
    ResourceBytes b;
    b.Dword(WS_POPUP | WS_CAPTION | 0x40 /* DS_SETFONT */ | extra_style).Dword(0).Word(6);
    b.Word(0).Word(0).Word(140).Word(120).Word(0).Word(0).Text(u"Settings").Word(10).Text(u"System");
    Item(b, SS_LEFT, 4, 4, 100, 10, 1020, kStatic, u"Name");
    Item(b, WS_BORDER | WS_TABSTOP | WS_GROUP, 4, 16, 100, 12, 1030, kEdit, u"Anna");
    Item(b, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 4, 32, 100, 12, 1023, kButton, u"Enable");
    Item(b, BS_AUTORADIOBUTTON, 4, 46, 100, 12, 1024, kButton, u"Disable");
    Item(b, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 4, 100, 50, 14, IDOK, kButton, u"OK");
    Item(b, BS_PUSHBUTTON | WS_TABSTOP, 60, 100, 50, 14, IDCANCEL, kButton, u"Cancel");
    return b.bytes();
}

Lines g_heard;
LPARAM g_init_param = 0;
HWND g_init_focus = nullptr;
INT_PTR g_init_answer = TRUE;
HWND g_owner = nullptr;
bool g_owner_was_disabled = false;

INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_INITDIALOG:
            g_init_param = lparam;
            g_init_focus = reinterpret_cast<HWND>(wparam);
            g_heard.push_back("init");
            return g_init_answer;
        case WM_COMMAND:
            if (HIWORD(wparam) != BN_CLICKED)
                return TRUE;  // the edit's focus and change notices
            g_heard.push_back("command " + std::to_string(LOWORD(wparam)) + " " +
                              std::to_string(HIWORD(wparam)));
            if (g_owner)
                g_owner_was_disabled = !IsWindowEnabled(g_owner);
            if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
                EndDialog(dialog, LOWORD(wparam) == IDOK ? 40 : 41);
            return TRUE;
        case WM_USER + 5:
            // Answers through DWL_MSGRESULT.
            SetWindowLongW(dialog, DWL_MSGRESULT, 1234);
            return TRUE;
        default:
            return FALSE;
    }
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_heard.clear();
        g_init_answer = TRUE;
        g_owner = nullptr;
    }
    static void Key(HWND dialog, UINT key) {
        MSG msg{GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    static int FocusedId() { return GetDlgCtrlID(GetFocus()); }
};

TEST_F(DialogTest, ControlsAreMadeFromTheTemplateAndTheFirstTabStopGetsTheFocus) {
    const auto bytes = SettingsTemplate();
    const HWND dialog = vsd::dialogs::CreateDialogFromTemplate(nullptr, bytes, nullptr, SettingsProc, 77);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(g_heard, Lines{"init"});
    EXPECT_EQ(g_init_param, 77);
    EXPECT_EQ(g_init_focus, GetDlgItem(dialog, 1030));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1030));
    WCHAR text[32];
    GetDlgItemTextW(dialog, 1030, text, 32);
    EXPECT_EQ(vsd::WString(text), u"Anna");
    WCHAR class_name[32];
    GetClassNameW(GetDlgItem(dialog, 1023), class_name, 32);
    EXPECT_EQ(vsd::WString(class_name), u"button");
    GetWindowTextW(dialog, text, 32);
    EXPECT_EQ(vsd::WString(text), u"Settings");
    // Dialog units of the system font: 140 x 120 units are 210 x 195 pixels at 96 dpi.
    RECT rect{};
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.right - rect.left, 210);
    EXPECT_EQ(rect.bottom - rect.top, 195);
    RECT units{4, 8, 8, 16};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(units.left, 6);
    EXPECT_EQ(units.top, 13);

    EXPECT_EQ(SendMessageW(dialog, WM_USER + 5, 0, 0), 1234);
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), static_cast<LRESULT>(MAKELONG(IDOK, DC_HASDEFID)));
    SetDlgItemInt(dialog, 1030, static_cast<UINT>(-12), TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 1030, &ok, TRUE)), -12);
    EXPECT_TRUE(ok);
    GetDlgItemInt(dialog, 1020, &ok, FALSE);
    EXPECT_FALSE(ok);  // "Name" is no number
    DestroyWindow(dialog);

    // A procedure that sets the focus itself answers FALSE: the dialog leaves the focus alone.
    g_init_answer = FALSE;
    SetFocus(nullptr);
    const HWND second = vsd::dialogs::CreateDialogFromTemplate(nullptr, bytes, nullptr, SettingsProc, 0);
    EXPECT_EQ(GetFocus(), nullptr);
    DestroyWindow(second);
}

TEST_F(DialogTest, KeysMoveTheFocusClickRadiosAndEndTheDialog) {
    const auto bytes = SettingsTemplate();
    const HWND dialog = vsd::dialogs::CreateDialogFromTemplate(nullptr, bytes, nullptr, SettingsProc, 0);
    ASSERT_NE(dialog, nullptr);
    g_heard.clear();
    struct Step {
        UINT key;
        int focused_after;
        Lines heard;
    };
    const Step steps[] = {
        {VK_TAB, 1023, {}},
        {VK_DOWN, 1024, {"command 1024 0"}},  // the arrow clicks the radio button it lands on
        {VK_TAB, IDOK, {}},
        {VK_TAB, IDCANCEL, {}},
        {VK_TAB, 1030, {}},
        {VK_SHIFT, 1030, {}},
        {VK_TAB, IDCANCEL, {}},  // with Shift held: backwards
    };
    for (const auto& s : steps) {
        Key(dialog, s.key);
        EXPECT_EQ(FocusedId(), s.focused_after) << s.key;
        EXPECT_EQ(std::exchange(g_heard, {}), s.heard) << s.key;
    }
    MSG up{GetFocus(), WM_KEYUP, VK_SHIFT, 0, 0, {}};
    IsDialogMessageW(dialog, &up);
    Key(dialog, VK_TAB);  // from Cancel forwards: back to the edit
    EXPECT_EQ(FocusedId(), 1030);
    // Back into the radio group: onto the checked button, not the first.
    Key(dialog, VK_TAB);
    EXPECT_EQ(FocusedId(), 1024);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1024), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1023), BST_UNCHECKED);
    g_heard.clear();

    // The action key on a radio button sends the default button; on a push button, that button.
    Key(dialog, VK_RETURN);
    EXPECT_EQ(g_heard, Lines{"command 1 0"});
    g_heard.clear();
    SetFocus(GetDlgItem(dialog, IDCANCEL));
    Key(dialog, VK_RETURN);
    Key(dialog, VK_ESCAPE);
    Key(dialog, VK_TEND);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_heard, (Lines{"command 2 0", "command 2 0", "command 2 0", "command 2 0"}));
    // Messages of other windows are not the dialog's.
    MSG foreign{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &foreign));
    DestroyWindow(dialog);
}

TEST_F(DialogTest, ModalDialogsDisableTheirOwnerUntilEndDialog) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DialogOwner";
    RegisterClassW(&wc);
    const HWND owner = CreateWindowExW(0, u"DialogOwner", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    g_owner = owner;
    const auto bytes = SettingsTemplate();
    // The keys arrive through the queue as the device's input would bring them: the dialog's loop hands them
    // to IsDialogMessageW. Tab twice to OK (past the radio buttons), then Enter.
    struct Poster {
        static INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
            if (message == WM_INITDIALOG) {
                for (const UINT key : {VK_TAB, VK_TAB, VK_RETURN})
                    PostMessageW(GetDlgItem(dialog, 1030), WM_KEYDOWN, key, 0);
            }
            return SettingsProc(dialog, message, wparam, lparam);
        }
    };
    EXPECT_EQ(vsd::dialogs::DialogBoxFromTemplate(nullptr, bytes, owner, Poster::Proc, 0), 40);
    EXPECT_TRUE(g_owner_was_disabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(g_heard.back(), "command 1 0");
    EXPECT_EQ(FindWindowW(u"Dialog", u"Settings"), nullptr);  // destroyed
    DestroyWindow(owner);
}

TEST_F(DialogTest, DamagedTemplatesAndMissingClassesAreRefused) {
    auto bytes = SettingsTemplate();
    bytes.resize(bytes.size() - 7);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(vsd::dialogs::DialogBoxFromTemplate(nullptr, bytes, nullptr, SettingsProc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_TRUE(g_heard.empty());

    ResourceBytes unknown;
    unknown.Dword(WS_POPUP).Dword(0).Word(1).Word(0).Word(0).Word(50).Word(50).Word(0).Word(0).Text(u"X");
    unknown.Align()
        .Dword(kChild)
        .Dword(0)
        .Word(0)
        .Word(0)
        .Word(10)
        .Word(10)
        .Word(5)
        .Text(u"NoSuchClass")
        .Text(u"")
        .Word(0);
    EXPECT_EQ(vsd::dialogs::CreateDialogFromTemplate(nullptr, unknown.bytes(), nullptr, SettingsProc, 0),
              nullptr);
    EXPECT_TRUE(g_heard.empty());  // no WM_INITDIALOG for a dialog that could not be made
    EXPECT_EQ(FindWindowW(u"Dialog", u"X"), nullptr);
}

}  // namespace

namespace {

TEST_F(DialogTest, TemplatesAndMenusComeFromTheProgramsResources) {
    // The number dialog ends itself once it is up; what it held is read on the way.
    struct Probe {
        static INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
            if (message == WM_INITDIALOG) {
                WCHAR class_name[32];
                GetClassNameW(GetDlgItem(dialog, 1001), class_name, 32);
                g_heard.push_back(vsd::ToUtf8(class_name));
                GetClassNameW(GetDlgItem(dialog, 1006), class_name, 32);
                g_heard.push_back(vsd::ToUtf8(class_name));
                g_heard.push_back(
                    std::to_string(GetWindowLongW(GetDlgItem(dialog, 1001), GWL_STYLE) & 0xFFFF));
                RECT rect{};
                GetWindowRect(dialog, &rect);
                g_heard.push_back(std::to_string(rect.right - rect.left) + "x" +
                                  std::to_string(rect.bottom - rect.top));
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            }
            if (message == WM_COMMAND) {
                EndDialog(dialog, static_cast<INT_PTR>(wparam) + 100);
                return TRUE;
            }
            return FALSE;
        }
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, Probe::Proc, 0), IDCANCEL + 100);
    EXPECT_EQ(g_heard, (Lines{"SysListView32", "msctls_progress32", std::to_string(0xD44D), "203x250"}));

    // A page is a child dialog: it needs its sheet.
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(158), nullptr, SettingsProc, 0), nullptr);
    const auto sheet_bytes = SettingsTemplate();
    const HWND sheet = vsd::dialogs::CreateDialogFromTemplate(nullptr, sheet_bytes, nullptr, SettingsProc, 0);
    const HWND page = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(158), sheet, SettingsProc, 0);
    ASSERT_NE(page, nullptr);
    SendDlgItemMessageW(page, 1024, BM_CLICK, 0, 0);
    SendDlgItemMessageW(page, 1023, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(page, 1023), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(page, 1024), BST_UNCHECKED);
    DestroyWindow(sheet);
    EXPECT_FALSE(IsWindow(page));

    const HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(103));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuState(menu, 40002, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 1), 2), 40003u);
    DestroyMenu(menu);

    // An icon static named by an ordinal shows that icon of the module, at the system icon size.
    const HWND about = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(170), nullptr, SettingsProc, 0);
    ASSERT_NE(about, nullptr);
    const auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(about, 1050, STM_GETIMAGE, IMAGE_ICON, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    BITMAP bitmap{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyWindow(about);

    SetLastError(0xDEADBEEF);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, SettingsProc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
