// A property sheet as the settings program builds it: the callbacks and notifications in their order, page
// changes from the tab strip, and OK applying every page that was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/property_sheet.h"
#include "platform/dialogs/tests/screen_picture.h"
#include "platform/resources/resources.h"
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

TEST(PropertySheet, AnEmptySheetIsRefused) {
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    EXPECT_EQ(PropertySheetW(&header), -1);
}

}  // namespace
