// Message boxes: real "Dialog" windows that another thread finds and closes, as a self-closing error box
// does.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/core/handles.h"
#include "platform/window/tests/test_device.h"
#include "platform/window/window.h"

namespace {

// The box of the owner, found the way a closer thread finds it: a visible top-level "Dialog" whose parent is
// the owner. Waits for it to appear (the box is shown by the other thread).
HWND FindBoxOf(HWND owner) {
    struct Search {
        HWND owner;
        HWND found;
    };
    for (;;) {
        Search search{owner, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                WCHAR name[32] = {};
                GetClassNameW(hwnd, name, 32);
                if (vsd::EqualsNoCase(name, u"Dialog") && GetParent(hwnd) == s->owner &&
                    IsWindowVisible(hwnd)) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"BoxOwner";
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, u"BoxOwner", u"Owner", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override { DestroyWindow(owner_); }

    // Shows a box on this thread while the closer runs on another one with the box it found.
    int ShowAndClose(UINT type, const std::function<void(HWND box)>& closer) {
        std::thread thread([&] { closer(FindBoxOf(owner_)); });
        const int result = MessageBoxW(owner_, u"Say the name again", u"Voice Dial", type);
        thread.join();
        return result;
    }
    HWND owner_ = nullptr;
};

TEST_F(MessageBoxTest, IsAFindableDialogWithCaptionTextAndButtons) {
    const int result = ShowAndClose(MB_OK, [&](HWND box) {
        EXPECT_EQ(FindWindowW(u"Dialog", u"Voice Dial"), box);
        WCHAR text[64];
        GetWindowTextW(box, text, 64);
        EXPECT_EQ(vsd::WString(text), u"Voice Dial");
        GetDlgItemTextW(box, 0xFFFF, text, 64);
        EXPECT_EQ(vsd::WString(text), u"Say the name again");
        GetDlgItemTextW(box, IDOK, text, 64);
        EXPECT_EQ(vsd::WString(text), u"OK");
        EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
        EXPECT_EQ(GetForegroundWindow(), box);
        EXPECT_FALSE(IsWindowEnabled(owner_));  // modal: the owner takes no input meanwhile
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(FindWindowW(u"Dialog", u"Voice Dial"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetForegroundWindow(), owner_);
}

TEST_F(MessageBoxTest, EndsOnlyWithItsOwnButtons) {
    struct Case {
        UINT type;
        std::vector<UINT> messages;  // WM_COMMAND ids, or WM_CLOSE as 0
        int expected;
    };
    const Case cases[] = {
        {MB_YESNO, {IDOK, IDCANCEL, IDYES}, IDYES},  // OK and Cancel are not buttons of a yes/no box
        {MB_YESNO, {0, IDNO}, IDNO},                 // nor does closing end it
        {MB_OKCANCEL, {0}, IDCANCEL},                // closing answers Cancel
        {MB_OK, {0}, IDOK},                          // or OK when that is all there is
        {MB_YESNOCANCEL, {IDCANCEL}, IDCANCEL},
        {MB_RETRYCANCEL, {IDRETRY}, IDRETRY},
    };
    for (const auto& c : cases) {
        const int result = ShowAndClose(c.type, [&](HWND box) {
            for (const UINT id : c.messages) {
                if (id == 0) {
                    PostMessageW(box, WM_CLOSE, 0, 0);
                } else {
                    PostMessageW(box, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
                }
            }
        });
        EXPECT_EQ(result, c.expected) << "type " << c.type;
    }
}

TEST_F(MessageBoxTest, ABoxOwnedByTheDesktopIsFoundUnderIt) {
    const HWND desktop = GetDesktopWindow();
    std::thread closer([&] { PostMessageW(FindBoxOf(desktop), WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(MessageBoxW(desktop, u"Not recognized", u"Voice Dial", MB_OK), IDOK);
    closer.join();
}

TEST_F(MessageBoxTest, EndDialogFromAnotherThreadGivesItsResult) {
    EXPECT_EQ(ShowAndClose(MB_OK, [](HWND box) { EXPECT_TRUE(EndDialog(box, 42)); }), 42);
}

TEST_F(MessageBoxTest, QuitDuringTheBoxEndsItAndReachesTheCallersLoop) {
    const int result = ShowAndClose(
        MB_OK, [&](HWND box) { PostThreadMessageW(GetWindowThreadProcessId(box, nullptr), WM_QUIT, 9, 0); });
    EXPECT_EQ(result, 0);
    MSG msg;
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(MessageBoxTest, RefusesAGoneOwnerAndUnknownTypes) {
    const HWND gone = CreateWindowExW(0, u"BoxOwner", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(MessageBoxW(gone, u"text", u"caption", MB_OK), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(MessageBoxW(owner_, u"text", u"caption", 0x0F), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FindWindowW(u"Dialog", nullptr), nullptr);
}

}  // namespace
