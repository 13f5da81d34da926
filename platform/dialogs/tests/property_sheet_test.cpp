// A property sheet as the settings program builds it: the callbacks and notifications in their order, page
// changes from the tab strip, and OK applying every page that was made.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/device.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/dialogs/tests/screen_picture.h"
#include "platform/resources/resources.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/device_tool.h"
#include "platform/window/paint.h"
#include "platform/window/tests/test_device.h"

namespace {

std::vector<std::string> g_log;
LRESULT g_kill_answer = 0;

INT_PTR PageProc(HWND page, UINT message, WPARAM, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        const auto* sheet_page = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
        SetWindowLongPtrW(page, GWL_USERDATA, sheet_page->lParam);
        g_log.push_back("init " + std::to_string(sheet_page->lParam));
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        const auto index = std::to_string(GetWindowLongPtrW(page, GWL_USERDATA));
        switch (reinterpret_cast<const NMHDR*>(lparam)->code) {
            case PSN_SETACTIVE:
                g_log.push_back("set " + index);
                return TRUE;
            case PSN_KILLACTIVE:
                g_log.push_back("kill " + index);
                SetWindowLongW(page, DWL_MSGRESULT, static_cast<LONG>(g_kill_answer));
                return TRUE;
            case PSN_APPLY:
                g_log.push_back("apply " + index);
                return TRUE;
            case PSN_RESET:
                g_log.push_back("reset " + index);
                return TRUE;
        }
    }
    return FALSE;
}

UINT PageCallback(HWND, UINT message, PROPSHEETPAGEW* page) {
    g_log.push_back(std::string(message == PSPCB_CREATE ? "create " : "release ") +
                    std::to_string(page->lParam));
    return 1;
}

int SheetCallback(HWND sheet, UINT message, LPARAM lparam) {
    switch (message) {
        case PSCB_GETVERSION:
            g_log.push_back("version " + std::to_string(lparam));
            break;
        case PSCB_GETTITLE: {
            const std::u16string title = u"Voice Speed Dial";
            std::copy(title.begin(), title.end() + 1, reinterpret_cast<WCHAR*>(lparam));
            g_log.push_back("title");
            break;
        }
        case PSCB_INITIALIZED: {
            WCHAR text[64];
            GetWindowTextW(sheet, text, 64);
            g_log.push_back("initialized " + vsd::ToUtf8(text));
            vsd::dialogs::testing::ExpectScreenPicture(sheet, "property_sheet");
            // What the user does next arrives through the queue: Right on the tab strip, then Done.
            const HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
            PostMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
            PostMessageW(sheet, WM_USER + 50, 0, 0);
            PostMessageW(sheet, WM_COMMAND, IDOK, 0);
            break;
        }
    }
    return 0;
}

TEST(PropertySheet, PagesAreMadeWhenShownAndOkAppliesThemInOrder) {
    PROPSHEETPAGEW pages[3]{};
    const WORD templates[] = {158, 130, 158};
    for (int i = 0; i < 3; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEW);
        pages[i].dwFlags = PSP_USETITLE | PSP_USECALLBACK;
        pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
        pages[i].pszTitle = i == 1 ? MAKEINTRESOURCEW(7) : u"Page";
        pages[i].pfnDlgProc = PageProc;
        pages[i].pfnCallback = PageCallback;
        pages[i].lParam = i;
    }
    HPROPSHEETPAGE handles[3];
    for (int i = 0; i < 3; ++i)
        handles[i] = CreatePropertySheetPageW(&pages[i]);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK | PSH_MAXIMIZE;
    header.nPages = 3;
    header.nStartPage = 0;
    header.phpage = handles;
    header.pfnCallback = SheetCallback;
    g_log.clear();
    EXPECT_EQ(PropertySheetW(&header), 1);
    const std::vector<std::string> expected = {"version " + std::to_string(COMCTL32_VERSION),
                                               "title",
                                               "create 0",
                                               "init 0",
                                               "set 0",
                                               "initialized Voice Speed Dial",
                                               "kill 0",
                                               "create 1",
                                               "init 1",
                                               "set 1",
                                               "kill 1",
                                               "apply 0",
                                               "apply 1",
                                               "release 0",
                                               "release 1",
                                               "release 2"};
    EXPECT_EQ(g_log, expected);  // the sheet destroyed its pages
}

// Pages that leave their ground to the dialog manager: what the screen shows of a sheet must not depend on
// the page shown before.
INT_PTR PlainPageProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Whether the window and every shown window inside it have painted all that was invalid.
bool Painted(HWND hwnd) {
    if (!IsWindowVisible(hwnd))
        return true;
    if (GetUpdateRect(hwnd, nullptr, FALSE))
        return false;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!Painted(child))
            return false;
    }
    return true;
}

// The sheet's window on the screen once it has painted, has changed from `before` and stays the same between
// two looks.
vsd::gdi::Pixels SettledSheet(HWND sheet, const vsd::gdi::Pixels& before) {
    vsd::gdi::Pixels shot;
    EXPECT_TRUE(vsd::testing::WaitFor([&] {
        if (!IsWindowVisible(sheet) || !Painted(sheet))
            return false;
        shot = vsd::testing::ScreenShot(vsd::DeviceRoot(), "Two pages");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return shot.argb != before.argb &&
               vsd::testing::ScreenShot(vsd::DeviceRoot(), "Two pages").argb == shot.argb;
    }));
    return shot;
}

// Runs a sheet of a full page (a list and a button) and a sparse one (two radio buttons), starting on
// `start`, on a thread of its own; `steps(sheet)` looks at it and works it from this thread, then it is
// cancelled.
template <class Steps>
void RunTwoPageSheet(int start, Steps steps) {
    PROPSHEETPAGEW pages[2]{};
    const WORD templates[] = {130, 158};
    for (int i = 0; i < 2; ++i) {
        pages[i].dwSize = sizeof(PROPSHEETPAGEW);
        pages[i].dwFlags = PSP_USETITLE;
        pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
        pages[i].pszTitle = u"Page";
        pages[i].pfnDlgProc = PlainPageProc;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MAXIMIZE;
    header.pszCaption = u"Two pages";
    header.nPages = 2;
    header.nStartPage = static_cast<UINT>(start);
    header.phpage = reinterpret_cast<HPROPSHEETPAGE*>(pages);
    std::thread runner([&] { PropertySheetW(&header); });
    HWND sheet = nullptr;
    if (vsd::testing::WaitFor([&] { return (sheet = FindWindowW(u"Dialog", u"Two pages")) != nullptr; })) {
        steps(sheet);
        PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
    } else {
        ADD_FAILURE() << "the sheet did not come";
    }
    runner.join();
}

TEST(PropertySheet, ThePageShownAfterASwitchIsAllThatShows) {
    vsd::gdi::Pixels switched, started;
    RunTwoPageSheet(0, [&](HWND sheet) {
        const auto first = SettledSheet(sheet, {});
        SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
        switched = SettledSheet(sheet, first);
    });
    RunTwoPageSheet(1, [&](HWND sheet) { started = SettledSheet(sheet, {}); });
    ASSERT_FALSE(started.argb.empty());
    EXPECT_EQ(switched.width, started.width);
    EXPECT_TRUE(switched.argb == started.argb);  // nothing of the list page shows through
}

TEST(PropertySheet, AnEmptySheetIsRefused) {
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    EXPECT_EQ(PropertySheetW(&header), -1);
}

}  // namespace
