// Windows and queues inside one process: message sequences, ordering, timers, classes, longs and properties.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/handles.h"
#include "platform/sync/sync.h"
#include "platform/testing/conformance.h"
#include "platform/window/tests/test_device.h"
#include "platform/window/window.h"

namespace {

using vsd::WString;
using vsd::testing::kPoison;
using vsd::window::testing::Received;
using vsd::window::testing::Recorder;

// Drives the window calls on real threads and checks what they return, the last error they leave
// and what the window procedures receive. Windows of class Recorded log to the shared g_log
// through RecordingProc, and a test takes that log and compares it with an exact list. The
// WindowTest fixture empties the log before a test, then destroys the windows made through Make
// and drains the thread's queue after it, because the tests share one device, one log and one main
// thread. Tests that need a stuck thread point g_entered and g_release at their own promises
// before they post kBlock.
auto* const g_device =
    ::testing::AddGlobalTestEnvironment(new vsd::window::testing::DeviceEnvironment("window"));

constexpr UINT kAdd = WM_USER + 1;       // answers wParam + lParam
constexpr UINT kSendBack = WM_USER + 2;  // sends kAdd to the window in lParam and answers its result + 1
constexpr UINT kBlock = WM_USER + 3;     // blocks until the test releases g_release

// Shared by the test threads; the recorder locks itself, so procedures on several threads may add
// to it at once. The order between threads is the order in which they reached that lock.
Recorder g_log;
// These point to promises on the stack of the running test. The test sets them before it posts
// kBlock, joins its worker, and sets them back to null before the promises go out of scope.
std::promise<void>* g_entered = nullptr;
std::promise<void>* g_release = nullptr;

// Names the messages whose lParam is an address. RecordingProc logs 0 for them, because the
// address can't be known when an expected list is written.
bool CarriesPointer(UINT m) {
    return m == WM_CREATE || m == WM_SETTEXT || m == WM_GETTEXT;
}

// The message is logged before it is handled, so whatever handling it causes, such as a nested
// send or the destruction after WM_CLOSE, stands after it in the log.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    g_log.Add({hwnd, msg, wparam, CarriesPointer(msg) ? 0 : lparam});
    switch (msg) {
        case kAdd:
            return static_cast<LRESULT>(wparam) + lparam;
        case kSendBack:
            // Runs while the sender of kSendBack is itself waiting, so it can finish only if that
            // waiting thread answers kAdd in the meantime.
            return SendMessageW(reinterpret_cast<HWND>(lparam), kAdd, wparam, 100) + 1;
        case kBlock:
            // A promise can be fulfilled only once, so a test posts kBlock once for each pair of
            // promises. This one is optional; g_release is used without a check and must be set.
            if (g_entered)
                g_entered->set_value();
            g_release->get_future().wait();
            return 7;
        default:
            return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

// Runs before each test, but the class is never unregistered, so from the second test of a process
// on the registration fails. That one error is accepted and any other fails the test.
void RegisterRecordingClass(LPCWSTR name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = name;
    // The index tests depend on this size: a four-byte value fits at offsets up to 12, since 12 +
    // 4 = 16.
    wc.cbWndExtra = 16;
    if (!RegisterClassW(&wc)) {
        ASSERT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    }
}

// Looks only after windows made through Make. Windows that a test creates directly are destroyed
// by the test itself or go when their thread ends.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterRecordingClass(u"Recorded");
        // The previous TearDown destroyed windows after its test had read the log, and their
        // WM_DESTROY and WM_NCDESTROY are still in it.
        g_log.Take();
    }
    void TearDown() override {
        for (const HWND hwnd : created_) {
            // Destroying a parent takes its children along, and many tests destroy windows
            // themselves, so a handle in the list may be gone already.
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        }
        MSG msg;
        // The tests run on one thread and share its queue. A leftover post or WM_QUIT would
        // otherwise be the first thing the next test reads.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Makes a window of the recording class on the calling thread, which is then the only thread
    // that can destroy it. For a WS_CHILD window the menu argument carries the child's id, hence
    // the cast; without WS_CHILD a given parent becomes the owner.
    HWND Make(LPCWSTR title, DWORD style = WS_OVERLAPPED, HWND parent = nullptr, int id = 0) {
        const HWND hwnd =
            CreateWindowExW(0, u"Recorded", title, style, 0, 0, 100, 50, parent,
                            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        created_.push_back(hwnd);
        return hwnd;
    }
    std::vector<HWND> created_;
};

TEST_F(WindowTest, CreateShowAndDestroySendTheExpectedMessages) {
    const HWND top = Make(u"Top");
    // WS_VISIBLE makes the child hear WM_SHOWWINDOW during its creation. The top window is created
    // hidden and hears it only from the ShowWindow below, so the child's comes first in the log.
    const HWND child = Make(u"Child", WS_CHILD | WS_VISIBLE, top, 5);
    ShowWindow(top, SW_SHOW);
    DestroyWindow(top);
    // Painting, sizing and moving messages are missing here because the recorder drops them before
    // they reach the log.
    const std::vector<Received> expected = {
        {top, WM_CREATE, 0, 0},
        {child, WM_CREATE, 0, 0},
        {child, WM_SHOWWINDOW, TRUE, 0},
        {top, WM_SHOWWINDOW, TRUE, 0},
        {top, WM_ACTIVATE, WA_ACTIVE, 0},  // the desktop was in front: no window of ours lost
        {top, WM_SETFOCUS, 0, 0},          // activated, it takes the focus
        // Destruction: it loses the foreground, then hears first, while its child still exists; then the
        // child. WM_NCDESTROY comes last, child first, when each window's children are gone.
        {top, WM_ACTIVATE, WA_INACTIVE, 0},
        {top, WM_DESTROY, 0, 0},
        {child, WM_DESTROY, 0, 0},
        {child, WM_NCDESTROY, 0, 0},
        {top, WM_NCDESTROY, 0, 0},
    };
    // Not const, because two entries are changed before the whole list is compared.
    auto log = g_log.Take();
    // Both WM_ACTIVATE name the desktop as the other window: compare that apart.
    ASSERT_EQ(log.size(), expected.size());
    // Entries 4 and 6 are the two WM_ACTIVATE messages. The size was asserted first, so these
    // indexes exist. Once checked, their lParam is set to 0 to match the expected list.
    for (const int i : {4, 6}) {
        EXPECT_EQ(log[i].lparam, reinterpret_cast<LPARAM>(GetDesktopWindow()));
        log[i].lparam = 0;
    }
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, CreateStructCarriesTheArguments) {
    // A window procedure is a plain function pointer, so the lambda can't capture anything;
    // statics carry what it saw back to the test.
    static CREATESTRUCTW seen;
    static WString seen_name;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CREATE) {
            seen = *reinterpret_cast<CREATESTRUCTW*>(l);
            // The copied structure still holds only a pointer to the title, so the text is copied
            // too while WM_CREATE is being handled and the pointer is good.
            seen_name = seen.lpszName;
        }
        return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = u"CreateProbe";
    ASSERT_NE(RegisterClassW(&wc), 0);
    int param = 0;
    // The position and size arguments all differ, so two swapped fields would show in the checks
    // below.
    const HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, u"CreateProbe", u"Probe", WS_POPUP, 3, 4, 50, 60,
                                      nullptr, nullptr, nullptr, &param);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen_name, u"Probe");
    EXPECT_EQ(seen.x, 3);
    EXPECT_EQ(seen.y, 4);
    EXPECT_EQ(seen.cx, 50);
    EXPECT_EQ(seen.cy, 60);
    EXPECT_EQ(static_cast<DWORD>(seen.style), WS_POPUP);
    EXPECT_EQ(seen.dwExStyle, WS_EX_TOPMOST);
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassW(u"CreateProbe", nullptr));
}

TEST_F(WindowTest, CreateFailsWhenWmCreateRefuses) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // Logs 0 for both parameters, since only the message numbers and the handle are looked at.
        g_log.Add({h, m, 0, 0});
        // An answer of -1 to WM_CREATE refuses the window: the creation fails, yet the procedure
        // still hears the destruction messages for what had been set up.
        return m == WM_CREATE ? -1 : DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = u"Refuses";
    ASSERT_NE(RegisterClassW(&wc), 0);
    EXPECT_EQ(CreateWindowExW(0, u"Refuses", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    const auto log = g_log.Take();
    // Asserted, not just expected, because the lines below index into the log.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].message, WM_CREATE);
    EXPECT_EQ(log[1].message, WM_DESTROY);
    EXPECT_EQ(log[2].message, WM_NCDESTROY);
    // CreateWindowExW answered null, so the log is the only place the test can learn the handle
    // from.
    EXPECT_FALSE(IsWindow(log[0].hwnd));
    EXPECT_TRUE(UnregisterClassW(u"Refuses", nullptr));  // no window of the class is left
}

TEST_F(WindowTest, SentMessagesGoBeforePostedOnesAndPostedKeepTheirOrder) {
    // The window's thread is kept busy while two messages are posted and one is sent to it; the send was
    // given up by its sender but stays queued, and is still answered first.
    std::promise<HWND> made;
    // The worker tells through entered that its procedure is running, and the test lets it go on
    // through release. Both outlive the worker, which is joined below.
    std::promise<void> entered, release;
    g_entered = &entered;
    g_release = &release;
    std::thread worker([&] {
        made.set_value(
            CreateWindowExW(0, u"Recorded", u"Order", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
    });
    const HWND hwnd = made.get_future().get();
    PostMessageW(hwnd, kBlock, 0, 0);
    // Past this point the worker is inside its procedure and reads nothing. Without the wait it
    // could take the posts below before the send had been queued, and the order would prove
    // nothing.
    entered.get_future().wait();
    PostMessageW(hwnd, WM_USER + 10, 1, 0);
    PostMessageW(hwnd, WM_USER + 11, 2, 0);
    // The worker is still blocked, so this gives up after 1 ms and returns 0. The kAdd entry with
    // 20 and 22 in the expected list shows that the message was delivered all the same.
    EXPECT_EQ(SendMessageTimeoutW(hwnd, kAdd, 20, 22, SMTO_NORMAL, 1, nullptr), 0);
    // Posted while the worker is still blocked, so it waits behind the two posts: both are
    // dispatched before the loop ends.
    PostThreadMessageW(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
    release.set_value();
    // The end of the thread destroys its window, so the last two log entries are certain to be
    // there only after the join.
    worker.join();
    const std::vector<Received> expected = {
        {hwnd, WM_CREATE, 0, 0},    {hwnd, kBlock, 0, 0},       {hwnd, kAdd, 20, 22},
        {hwnd, WM_USER + 10, 1, 0}, {hwnd, WM_USER + 11, 2, 0}, {hwnd, WM_DESTROY, 0, 0},  // its thread ended
        {hwnd, WM_NCDESTROY, 0, 0},
    };
    EXPECT_EQ(g_log.Take(), expected);
    g_entered = nullptr;
    g_release = nullptr;
}

// Another thread finds each new window through the server the moment it exists and posts to it at once
// (as a test's scripted user does with a message box): no post is lost in the instant before the creating
// thread has the window.
TEST_F(WindowTest, APostToAWindowFoundTheMomentItIsCreatedArrives) {
    // One try could miss the short moment between a window being found and its thread being ready
    // for it, so the race is run a hundred times.
    constexpr int kWindows = 100;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"EarlyPost";
    ASSERT_TRUE(RegisterClassW(&wc));
    // Each round has its own title, such as "early 7", so the search can't find a window of an
    // earlier round; those all stay open until the end.
    auto name = [](int i) { return u"early " + vsd::FromUtf8(std::to_string(i)); };
    std::thread poster([&] {
        for (int i = 0; i < kWindows; ++i) {
            HWND found = nullptr;
            // The search is bounded, so a window that can't be found makes the count fall short
            // instead of leaving the thread spinning forever.
            for (int spin = 0; spin < 5'000'000 && !found; ++spin)
                found = FindWindowW(u"EarlyPost", name(i).c_str());
            PostMessageW(found, WM_APP, static_cast<WPARAM>(i), 0);
        }
    });
    int arrived = 0;
    std::vector<HWND> windows;
    for (int i = 0; i < kWindows; ++i) {
        windows.push_back(CreateWindowExW(0, u"EarlyPost", name(i).c_str(), 0, 0, 0, 1, 1, nullptr, nullptr,
                                          nullptr, nullptr));
        MSG msg;
        // Waits up to 500 times 10 ms, about five seconds, for the post of this round, and leaves
        // as soon as it has come.
        for (int wait = 0; wait < 500; ++wait) {
            if (PeekMessageW(&msg, windows.back(), WM_APP, WM_APP, PM_REMOVE)) {
                // Counts only a message with this round's number, so a post that went to the wrong
                // window doesn't pass for the right one.
                arrived += msg.wParam == static_cast<WPARAM>(i);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Joined before the windows are destroyed, so the poster never works with a handle that this
    // test has already given up.
    poster.join();
    EXPECT_EQ(arrived, kWindows);
    for (const HWND hwnd : windows)
        DestroyWindow(hwnd);
    UnregisterClassW(u"EarlyPost", nullptr);
}

// The same for a send (as the device tool's key sends the shell's keys window the key the moment the shell
// it started is up): the send waits for the window and is answered by it.
TEST_F(WindowTest, ASendToAWindowFoundTheMomentItIsCreatedIsAnswered) {
    constexpr int kWindows = 100;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        return message == WM_APP ? static_cast<LRESULT>(wparam) + 1
                                 : DefWindowProcW(hwnd, message, wparam, lparam);
    };
    wc.lpszClassName = u"EarlySend";
    ASSERT_TRUE(RegisterClassW(&wc));
    auto name = [](int i) { return u"early " + vsd::FromUtf8(std::to_string(i)); };
    // Counted up on the sender thread and read by the pumping loop on this one, hence atomic.
    std::atomic<int> answered{0};
    std::thread sender([&] {
        for (int i = 0; i < kWindows; ++i) {
            HWND found = nullptr;
            for (int spin = 0; spin < 5'000'000 && !found; ++spin)
                found = FindWindowW(u"EarlySend", name(i).c_str());
            DWORD_PTR result = 0;
            // The right answer is i + 1 and so is never 0. Even in round 0 a real answer of 1 can
            // be told from the 0 that result starts with.
            if (SendMessageTimeoutW(found, WM_APP, static_cast<WPARAM>(i), 0, SMTO_NORMAL, 10000, &result) !=
                    0 &&
                result == static_cast<DWORD_PTR>(i) + 1)
                ++answered;
        }
    });
    std::vector<HWND> windows;
    for (int i = 0; i < kWindows; ++i) {
        windows.push_back(CreateWindowExW(0, u"EarlySend", name(i).c_str(), 0, 0, 0, 1, 1, nullptr, nullptr,
                                          nullptr, nullptr));
        MSG msg;
        // After round i the sender should have i + 1 answers, so the loop goes on while the count
        // is still i or less, for at most 500 turns. Pumping is essential here: the send can only
        // be answered on this thread.
        for (int wait = 0; wait < 500 && answered.load() <= i; ++wait) {
            PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);  // answers the sends that wait
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    sender.join();
    EXPECT_EQ(answered.load(), kWindows);
    for (const HWND hwnd : windows)
        DestroyWindow(hwnd);
}

TEST_F(WindowTest, PeekFiltersAndLeavesMessagesWhenAsked) {
    const HWND a = Make(u"A");
    const HWND b = Make(u"B");
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 2, 2, 0);
    PostMessageW(nullptr, WM_USER + 3, 3, 0);  // a thread message
    MSG msg{};
    // An expected value of 0 stands for no message found. A range of 0 to 0 means no limit on the
    // message number.
    struct Case {
        HWND filter;
        UINT min, max;
        UINT expected;
    };
    // The queue holds one message for a, one for b and one for the thread, in that order. A null
    // filter takes any of them, a window takes its own, and the -1 forms take only messages
    // without a window. So the last case, with no filter at all, finds the oldest one, WM_USER +
    // 1.
    const Case cases[] = {
        {b, 0, 0, WM_USER + 2},
        {nullptr, WM_USER + 3, WM_USER + 3, WM_USER + 3},
        {reinterpret_cast<HWND>(~std::uintptr_t{0}), 0, 0, WM_USER + 3},
        {reinterpret_cast<HWND>(std::uintptr_t{0xFFFF}), 0, 0, WM_USER + 3},  // 16-bit forms of -1
        {reinterpret_cast<HWND>(std::uintptr_t{1}), 0, 0, WM_USER + 3},
        {a, WM_USER + 2, WM_USER + 9, 0},  // nothing of a in that range
        {nullptr, 0, 0, WM_USER + 1},
    };
    for (const auto& c : cases) {
        // PM_NOREMOVE leaves the three messages in place, so the cases don't depend on each other.
        const BOOL found = PeekMessageW(&msg, c.filter, c.min, c.max, PM_NOREMOVE);
        EXPECT_EQ(found ? msg.message : 0, c.expected)
            << "filter " << c.filter << " " << c.min << ".." << c.max;
    }
    // PM_REMOVE takes them in order; afterwards the queue is empty.
    for (const UINT expected : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) {
        // Asserted, since msg would otherwise still hold the message of the last peek and the next
        // line would compare an old value.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, expected);
    }
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesWithItsCode) {
    const HWND hwnd = Make(u"Quit");
    PostMessageW(hwnd, WM_USER + 5, 0, 0);
    PostQuitMessage(3);
    // Posted after the quit was asked for, yet read before it: the quit is handed out only when no
    // posted message is left.
    PostMessageW(hwnd, WM_USER + 6, 0, 0);
    MSG msg;
    std::vector<UINT> seen;
    // GetMessageW answers 0 for WM_QUIT, which ends the loop without adding it to the list; msg
    // still holds it for the checks that follow.
    while (GetMessageW(&msg, nullptr, 0, 0))
        seen.push_back(msg.message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 5, WM_USER + 6}));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // The quit was used up by the loop above. If it stayed, the next loop on this thread would end
    // at once.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // taken once
}

TEST_F(WindowTest, WindowTimersRepeatUntilKilled) {
    const HWND hwnd = Make(u"Timer");
    ASSERT_EQ(SetTimer(hwnd, 7, 5, nullptr), 7u);
    MSG msg;
    // Each turn blocks until the timer is due, so three turns show that it repeats without the
    // test having to measure time.
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.hwnd, hwnd);
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.wParam, 7u);
    }
    EXPECT_TRUE(KillTimer(hwnd, 7));
    // The timer is already gone, so a second kill has nothing to remove and says so.
    EXPECT_FALSE(KillTimer(hwnd, 7));
    // With the timer gone a later post is the next message, however long the wait.
    std::thread poster([&] { PostMessageW(hwnd, WM_USER + 9, 0, 0); });
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 9u);
    // The thread refers to hwnd on this stack, and a thread object that is still joinable when it
    // is destroyed ends the program.
    poster.join();
}

// A timer callback gets no pointer of the caller's own, so the calls are collected in a global. It
// needs no lock: the callback runs from DispatchMessageW on the test's thread.
std::vector<UINT_PTR> g_timer_calls;
void TimerCallback(HWND, UINT msg, UINT_PTR id, DWORD) {
    EXPECT_EQ(msg, WM_TIMER);
    g_timer_calls.push_back(id);
}

TEST_F(WindowTest, ThreadTimerRunsItsCallbackAndForgedTimerMessagesRunNothing) {
    g_timer_calls.clear();
    // Without a window the id passed in isn't used. The call chooses one and returns it, and that
    // value is what the callback gets and what KillTimer needs.
    const UINT_PTR id = SetTimer(nullptr, 0, 5, TimerCallback);
    ASSERT_NE(id, 0u);
    // A posted WM_TIMER naming code is dispatched to nothing.
    PostMessageW(nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(&TimerCallback) + 1);
    MSG msg;
    // The forged message was posted before the loop, so it is read and dispatched along the way.
    // It names the real id but an address one byte past the callback, so a match on the id alone
    // is not enough for it to run.
    while (g_timer_calls.size() < 2) {
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        DispatchMessageW(&msg);
    }
    // Two calls with the real id and nothing else: the forged message added no entry.
    EXPECT_EQ(g_timer_calls, (std::vector<UINT_PTR>{id, id}));
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WindowTest, SendFromAnotherThreadRunsOnTheWindowsThread) {
    // Static because the procedure below can't capture. The procedure writes it on the window's
    // thread, which here is also the thread that reads it.
    static DWORD proc_thread = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kAdd) {
            proc_thread = GetCurrentThreadId();
            return static_cast<LRESULT>(w) + l;
        }
        return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = u"ThreadProbe";
    RegisterClassW(&wc);
    const HWND hwnd =
        CreateWindowExW(0, u"ThreadProbe", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    // The send must come from another thread: a send to a window of one's own thread is a direct
    // call and would show nothing. It blocks there until this thread pumps.
    auto answer = std::async(std::launch::async, [&] {
        const LRESULT result = SendMessageW(hwnd, kAdd, 40, 2);
        PostMessageW(hwnd, WM_USER + 50, 0, 0);  // tells the loop below that the answer arrived
        return result;
    });
    MSG msg;
    // Sent messages are run inside GetMessageW and are not returned by it. What comes back here is
    // the post that marks the end, and that one is not dispatched.
    while (GetMessageW(&msg, nullptr, 0, 0) && msg.message != WM_USER + 50)
        DispatchMessageW(&msg);
    // The sum of 40 and 2, carried back from the window's thread to the sender.
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(proc_thread, GetCurrentThreadId());
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, SendersAnswerWhatIsSentToThemWhileTheyWait) {
    const HWND mine = Make(u"Main");
    // A window on a worker thread whose procedure sends back to this thread's window while we wait on it.
    std::promise<HWND> made;
    std::thread worker([&] {
        const HWND theirs =
            CreateWindowExW(0, u"Recorded", u"Worker", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        made.set_value(theirs);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        // Destroyed on the worker, because a window can be destroyed only by the thread that made
        // it.
        DestroyWindow(theirs);
    });
    const HWND theirs = made.get_future().get();
    // The worker answers kSendBack only after this thread has answered its kAdd. If a waiting
    // sender didn't handle incoming sends, each thread would wait for the other and the test would
    // hang.
    EXPECT_EQ(SendMessageW(theirs, kSendBack, 5, reinterpret_cast<LPARAM>(mine)), 106);  // (5 + 100) + 1
    PostThreadMessageW(GetWindowThreadProcessId(theirs, nullptr), WM_QUIT, 0, 0);
    worker.join();
}

TEST_F(WindowTest, SendToABusyThreadTimesOutAndAGoneWindowFails) {
    std::promise<HWND> made;
    // Same arrangement as in the ordering test: entered shows that the worker is stuck, release
    // sets it free.
    std::promise<void> entered, release;
    g_entered = &entered;
    g_release = &release;
    std::thread worker([&] {
        const HWND hwnd =
            CreateWindowExW(0, u"Recorded", u"Busy", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        made.set_value(hwnd);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
    });
    const HWND hwnd = made.get_future().get();
    PostMessageW(hwnd, kBlock, 0, 0);
    entered.get_future().wait();  // the worker's procedure is now stuck
    // Starts at a value that is neither 0 nor the right answer, so it shows that a timed-out send
    // clears the result.
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(hwnd, kAdd, 1, 1, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    release.set_value();
    // Sent again after the release, with a limit so long that only a real failure could reach it.
    // The worker deals with the given-up send too, but this call gets its own answer, 1 + 1 = 2.
    EXPECT_TRUE(SendMessageTimeoutW(hwnd, kAdd, 1, 1, SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(result, 2u);
    PostThreadMessageW(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
    worker.join();
    // The worker's thread ended: its window went with it.
    EXPECT_FALSE(IsWindow(hwnd));
    SetLastError(0);
    // A window that is gone is reported at once as a bad handle, which a caller can tell apart
    // from the time-out above by the last error.
    EXPECT_EQ(SendMessageTimeoutW(hwnd, kAdd, 1, 1, SMTO_NORMAL, 1000, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    g_entered = nullptr;
    g_release = nullptr;
}

TEST_F(WindowTest, ThreadMessagesReachTheirThread) {
    std::promise<DWORD> started;
    std::promise<MSG> got;
    std::thread worker([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        // The id is handed over only after the queue exists; a post to a thread without one would
        // be refused.
        started.set_value(GetCurrentThreadId());
        GetMessageW(&msg, nullptr, 0, 0);
        got.set_value(msg);
    });
    const DWORD id = started.get_future().get();
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 77, 5, 6));
    // The worker gives the whole message back through the promise, so all checks run on the test's
    // thread.
    const MSG msg = got.get_future().get();
    worker.join();
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, WM_USER + 77u);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(msg.lParam, 6);
    // The worker has been joined, so its id no longer names a thread with a queue.
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));  // the thread is gone
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(WindowTest, AThreadsQueueHoldsTenThousandPostsAndTakesMoreOnceItIsRead) {
    std::promise<HWND> made;
    std::promise<void> flooded;
    std::promise<int> read;
    std::thread busy([&] {
        // Make also adds the handle to created_, which has no lock. That works because the test's
        // thread waits for the promise below and doesn't touch the list meanwhile.
        const HWND hwnd = Make(u"Busy");
        made.set_value(hwnd);
        flooded.get_future().wait();  // busy: reads nothing while the others post
        MSG msg;
        int count = 0;
        // Takes everything that waits and counts only the flood's own message number, so a message
        // of another kind wouldn't distort the total.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            count += msg.message == WM_USER + 5;
        read.set_value(count);
        // Keeps the thread and its window alive until the post that is sent after the queue has
        // been read; that post also lets the worker finish.
        GetMessageW(&msg, nullptr, 0, 0);  // the next post
        DestroyWindow(hwnd);
    });
    const HWND hwnd = made.get_future().get();
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    int accepted = 0;
    // Fills the queue to exactly its limit: all 10000 posts are accepted and the next one is
    // refused.
    for (int i = 0; i < 10000; ++i)
        accepted += PostMessageW(hwnd, WM_USER + 5, 0, 0) ? 1 : 0;
    EXPECT_EQ(accepted, 10000);
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 5, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    SetLastError(0);
    // A post to the thread itself is refused as well, so window posts and thread posts count
    // against the same limit.
    EXPECT_FALSE(PostThreadMessageW(thread, WM_USER + 5, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    flooded.set_value();
    // The worker sets this only when its queue is empty, so the post that follows is certain to
    // find room.
    EXPECT_EQ(read.get_future().get(), 10000);
    EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 6, 0, 0));
    busy.join();
}

TEST_F(WindowTest, CloseDestroysByDefault) {
    const HWND hwnd = Make(u"Closing");
    // Drops the creation messages, so the list below starts at WM_CLOSE.
    g_log.Take();
    // RecordingProc has no case for WM_CLOSE and passes it to DefWindowProcW, which destroys the
    // window before the send returns.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_log.Take(),
              (std::vector<Received>{
                  {hwnd, WM_CLOSE, 0, 0}, {hwnd, WM_DESTROY, 0, 0}, {hwnd, WM_NCDESTROY, 0, 0}}));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, ClassesAreUniqueAndKeptWhileTheyHaveWindows) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Unique";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The same structure is registered again with only the spelling changed; class names are
    // compared without regard to case, so this counts as a duplicate.
    wc.lpszClassName = u"UNIQUE";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    const HWND hwnd = CreateWindowExW(0, u"unique", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    WCHAR name[8];
    // The window was made as "unique", but the answer has the spelling of the registration: six
    // characters, with the terminator not counted.
    EXPECT_EQ(GetClassNameW(hwnd, name, 8), 6);
    EXPECT_EQ(WString(name), u"Unique");
    EXPECT_EQ(GetClassNameW(hwnd, name, 4), 3);  // cut to the capacity and terminated
    EXPECT_EQ(WString(name), u"Uni");
    // Refused while a window of the class exists. The same call succeeds below once the window is
    // destroyed.
    EXPECT_FALSE(UnregisterClassW(u"Unique", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassW(u"Unique", nullptr));
    EXPECT_EQ(CreateWindowExW(0, u"Unique", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(UnregisterClassW(u"Dialog", nullptr));  // the system's classes stay
}

TEST_F(WindowTest, WindowLongsKeepPointersAndSubclassingChains) {
    const HWND hwnd = Make(u"Longs");
    int object = 0;
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object)), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
    // The 32-bit call returns the previous value cut to its low 32 bits, so the expected pointer
    // is cut in the same way.
    EXPECT_EQ(SetWindowLongW(hwnd, GWL_USERDATA, 1234),
              static_cast<LONG>(reinterpret_cast<LONG_PTR>(&object)));
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_USERDATA), 1234);
    // Extra bytes of the class.
    EXPECT_EQ(SetWindowLongW(hwnd, 4, 77), 0);
    EXPECT_EQ(GetWindowLongW(hwnd, 4), 77);
    // The class has 16 extra bytes, so 16 is the first offset behind them. The 0 alone could be a
    // stored value; the last error tells that it is a refusal.
    EXPECT_EQ(GetWindowLongW(hwnd, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    // Subclassing: the new procedure sees the message first, then passes it to the old one.
    static LONG_PTR previous = 0;
    // The old procedure is kept in a static, because the captureless lambda has to reach it to
    // pass messages on.
    previous = SetWindowLongPtrW(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            // Adds 1000 to the logged wParam to mark the entry as the subclass's own. The message
            // is passed on unchanged, so the log shows 1001 first and then 1 from RecordingProc.
            if (m == kAdd)
                g_log.Add({h, m, w + 1000, l});
            return CallWindowProcW(reinterpret_cast<WNDPROC>(previous), h, m, w, l);
        }));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(&RecordingProc));
    g_log.Take();
    EXPECT_EQ(SendMessageW(hwnd, kAdd, 1, 2), 3);
    EXPECT_EQ(g_log.Take(), (std::vector<Received>{{hwnd, kAdd, 1001, 2}, {hwnd, kAdd, 1, 2}}));
    // The 32-bit form gives a stand-in that calls and restores the procedure it stands for.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, previous);
    // A 64-bit address doesn't fit in a LONG, so the value is not the procedure's address. It is
    // only good for handing back to the window calls, as the next lines do.
    const LONG token = GetWindowLongW(hwnd, GWL_WNDPROC);
    EXPECT_EQ(CallWindowProcW(reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(token)), hwnd, kAdd, 5, 6), 11);
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    // Another procedure was put in place just before, so finding RecordingProc again afterwards
    // proves that the token was turned back into the real address.
    EXPECT_NE(SetWindowLongW(hwnd, GWL_WNDPROC, token), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    // Style changes are seen by everyone; being a child is not something a window can change.
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(WS_CHILD | WS_DISABLED));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(hwnd));
}

TEST_F(WindowTest, PropertiesByNameWithoutRegardToCase) {
    const HWND hwnd = Make(u"Props");
    int a = 0, b = 0;
    EXPECT_TRUE(SetPropW(hwnd, u"Item", &a));
    EXPECT_TRUE(SetPropW(hwnd, u"ITEM", &b));  // the same property
    // A property may also be named by a number. It is kept apart from the named one, so it still
    // has its value after "Item" was set twice.
    EXPECT_TRUE(SetPropW(hwnd, MAKEINTATOM(12), &a));
    EXPECT_EQ(GetPropW(hwnd, u"item"), &b);
    EXPECT_EQ(GetPropW(hwnd, MAKEINTATOM(12)), &a);
    // Removing hands back the stored value, the one from the second set. A further removal finds
    // nothing and answers null.
    EXPECT_EQ(RemovePropW(hwnd, u"Item"), &b);
    EXPECT_EQ(GetPropW(hwnd, u"Item"), nullptr);
    EXPECT_EQ(RemovePropW(hwnd, u"Item"), nullptr);
}

TEST_F(WindowTest, FindAndEnumerateTopLevelWindows) {
    const HWND first = Make(u"Alpha");
    const HWND second = Make(u"Beta");
    const HWND child = Make(u"Alpha", WS_CHILD, second);
    // A null class name or title matches any window.
    struct Case {
        LPCWSTR class_name;
        LPCWSTR title;
        HWND expected;
    };
    // Beta was made after Alpha and so stands in front, which is why a search by class alone finds
    // it. The child has the title Alpha too and must not be taken for the top-level window.
    const Case cases[] = {
        {u"recorded", u"ALPHA", first},  // children are not top-level windows
        {nullptr, u"beta", second},
        {u"Recorded", nullptr, second},  // the front-most of the class
        {u"Recorded", u"Gamma", nullptr},
        {u"NoSuchClass", nullptr, nullptr},
        {u"DesktopExplorerWindow", nullptr, GetDesktopWindow()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindWindowW(c.class_name, c.title), c.expected)
            << (c.class_name ? vsd::ToUtf8(c.class_name) : "-") << " / "
            << (c.title ? vsd::ToUtf8(c.title) : "-");
    }
    std::vector<HWND> all;
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    // New windows go to the front, so the newest comes first and the desktop last. The list is
    // exact, so a window left over from another test would fail it.
    EXPECT_EQ(all, (std::vector<HWND>{second, first, GetDesktopWindow()}));
    EXPECT_EQ(GetParent(child), second);
    EXPECT_EQ(GetParent(first), nullptr);
    WCHAR name[32];
    GetClassNameW(GetDesktopWindow(), name, 32);
    EXPECT_EQ(WString(name), u"DesktopExplorerWindow");
}

TEST_F(WindowTest, TextIsKeptForEveryone) {
    const HWND hwnd = Make(u"Before");
    EXPECT_TRUE(SetWindowTextW(hwnd, u"After"));
    WCHAR text[16];
    // The count leaves out the terminator. The new title also has to reach the device-wide search
    // below, where the old one no longer finds anything.
    EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 5);
    EXPECT_EQ(WString(text), u"After");
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
    EXPECT_EQ(FindWindowW(nullptr, u"after"), hwnd);
    EXPECT_EQ(FindWindowW(nullptr, u"Before"), nullptr);
}

TEST_F(WindowTest, ForegroundMovesBetweenWindowsAndTheyHearOfIt) {
    const HWND a = Make(u"A", WS_VISIBLE);
    const HWND b = Make(u"B", WS_VISIBLE);
    // A window created visible comes to the foreground, so the last one made has it.
    EXPECT_EQ(GetForegroundWindow(), b);
    g_log.Take();
    EXPECT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    // The loser hears first and the winner second, for activation and then for focus. WM_ACTIVATE
    // names the other window in lParam, the focus messages name it in wParam.
    EXPECT_EQ(g_log.Take(), (std::vector<Received>{{b, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(a)},
                                                   {a, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(b)},
                                                   {b, WM_KILLFOCUS, reinterpret_cast<WPARAM>(a), 0},
                                                   {a, WM_SETFOCUS, reinterpret_cast<WPARAM>(b), 0}}));
    // Hiding the foreground window gives the foreground to the next visible one.
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), b);
    DestroyWindow(b);
    // Window a is still hidden and b is gone, so no visible window is left and the foreground
    // falls back to the desktop.
    EXPECT_EQ(GetForegroundWindow(), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(a));
}

TEST_F(WindowTest, ZOrderFollowsSetWindowPos) {
    const HWND a = Make(u"A");
    const HWND b = Make(u"B");
    const HWND c = Make(u"C");
    // Lists the top-level windows from front to back, without the desktop, so the lists below
    // contain only this test's windows.
    auto order = [] {
        std::vector<HWND> all;
        EnumWindows(
            [](HWND h, LPARAM p) -> BOOL {
                if (h != GetDesktopWindow())
                    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&all));
        return all;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{c, b, a}));
    // The flags keep position, size and activation as they are, so the zeros are ignored and only
    // the order changes. From c, b, a the window c moves to the end.
    SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{b, a, c}));
    // A window given in second place means directly behind that window: b leaves the front and
    // goes between a and c.
    SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
    SetWindowPos(c, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // HWND_TOP brings a only to the front of the ordinary windows; c was made topmost by the call
    // before and keeps its place ahead of it.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{c, a, b}));  // a topmost window stays in front
    // Here SWP_NOZORDER makes the null in second place meaningless, and position and size count.
    // The last two numbers are width and height, so the right edge is 10 + 30 = 40 and the bottom
    // edge is 20 + 40 = 60.
    SetWindowPos(b, nullptr, 10, 20, 30, 40, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r;
    ASSERT_TRUE(GetWindowRect(b, &r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 60);
}

TEST_F(WindowTest, RegisteredMessagesOneNumberPerName) {
    const UINT a = RegisterWindowMessageW(u"Quendar Test Message");
    // Registered messages come from the range 0xC000 to 0xFFFF, above the WM_USER and WM_APP
    // numbers that programs choose for themselves, so they can't collide with those.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageW(u"quendar test MESSAGE"), a);
    EXPECT_NE(RegisterWindowMessageW(u"Another Test Message"), a);
    // An empty name gets no number; 0 is the failure answer.
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(WindowTest, EndingThreadDestroysItsWindows) {
    HWND hwnd = nullptr;
    std::thread([&] {
        // The thread ends without destroying the window. The join makes it certain that the handle
        // has been written and the clean-up is over before either is looked at.
        hwnd = CreateWindowExW(0, u"Recorded", u"Short", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }).join();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_log.Take(),
              (std::vector<Received>{
                  {hwnd, WM_CREATE, 0, 0}, {hwnd, WM_DESTROY, 0, 0}, {hwnd, WM_NCDESTROY, 0, 0}}));
}

TEST_F(WindowTest, OnlyTheWindowsThreadDestroysIt) {
    const HWND hwnd = Make(u"Mine");
    BOOL result = TRUE;
    // Run on another thread of the same process, which shows that sharing the process is not
    // enough. The window survives, and TearDown destroys it on the right thread.
    std::thread([&] { result = DestroyWindow(hwnd); }).join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, TimersRunNoFasterThanTheMinimumOnTheWindowsThread) {
    // An interval of 0 runs at USER_TIMER_MINIMUM: count what arrives while the queue is pumped.
    const HWND hwnd = Make(u"Fast");
    ASSERT_EQ(SetTimer(hwnd, 3, 0, nullptr), 3u);
    const DWORD start = GetTickCount();
    int fired = 0;
    MSG msg;
    // The difference of two unsigned tick counts stays right even if the counter wraps round to 0
    // in between.
    while (GetTickCount() - start < 100) {
        if (PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE))
            ++fired;
    }
    const DWORD elapsed = GetTickCount() - start;
    // Only an upper limit is checked, because a slow machine may deliver fewer ticks but never
    // more. The 1 allows for the part of an interval that the division drops.
    EXPECT_LE(fired, static_cast<int>(elapsed / USER_TIMER_MINIMUM) + 1) << "in " << elapsed << " ms";
    EXPECT_TRUE(KillTimer(hwnd, 3));

    // A timer set on a window of another thread of this process runs on the window's thread.
    std::promise<HWND> made;
    std::promise<void> timed;
    std::thread worker([&] {
        made.set_value(
            CreateWindowExW(0, u"Recorded", u"Worker", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0)) {
            if (m.message == WM_TIMER && m.wParam == 9)
                timed.set_value();
        }
    });
    const HWND other = made.get_future().get();
    // A marker put in the last error: if it is still there after the calls, they succeeded without
    // touching it.
    SetLastError(kPoison);
    EXPECT_EQ(SetTimer(other, 9, 1, nullptr), 9u);
    // The worker fulfils the promise from its own message loop, so it becomes ready only if the
    // timer message reached the thread that owns the window. Ten seconds is just a bound for a
    // failing run.
    EXPECT_EQ(timed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(KillTimer(other, 9));
    EXPECT_EQ(GetLastError(), kPoison);
    SetLastError(kPoison);
    EXPECT_FALSE(KillTimer(other, 9));  // already gone
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    PostThreadMessageW(GetWindowThreadProcessId(other, nullptr), WM_QUIT, 0, 0);
    worker.join();
}

TEST_F(WindowTest, AQuitPostedToAWindowOutlivesTheWindow) {
    const HWND hwnd = Make(u"Quitting");
    PostMessageW(hwnd, WM_USER + 1, 0, 0);
    PostMessageW(hwnd, WM_QUIT, 5, 0);
    PostMessageW(hwnd, WM_QUIT, 6, 0);
    DestroyWindow(hwnd);
    MSG msg{};
    // The ordinary post went with its window, but the quit is kept for the thread, so it is the
    // first thing read. GetMessageW answers 0 for it, hence the false.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.hwnd, nullptr);
    // Two quits were posted, with 5 and 6; the first one wins and the second is dropped.
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "only the first one is kept";
}

TEST_F(WindowTest, WindowLongsRefuseUnknownIndexesAndIgnoreANullProcedure) {
    const HWND hwnd = Make(u"Indexes");  // 16 extra bytes
    struct Case {
        const char* what;
        int index;
        LONG_PTR value;
        LONG_PTR result;
        DWORD error;  // kPoison: left alone
    };
    // With 16 extra bytes, a four-byte value at 12 ends exactly at 16 and is accepted, while one
    // at 13 would end at 17 and is refused. A null procedure answers the current one and changes
    // nothing.
    const Case cases[] = {
        {"no procedure is no change", GWLP_WNDPROC, 0, reinterpret_cast<LONG_PTR>(&RecordingProc), kPoison},
        {"last whole value of the extra bytes", 12, 1, 0, kPoison},
        {"past the extra bytes", 13, 1, 0, ERROR_INVALID_INDEX},
        {"negative, not a field", -100, 1, 0, ERROR_INVALID_INDEX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_EQ(SetWindowLongPtrW(hwnd, c.index, c.value), c.result);
        // The answer 0 is the same for a fresh value and for a refusal, so the last error is what
        // tells the refused cases apart.
        if (c.error != kPoison) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    SetLastError(kPoison);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, -100), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

TEST_F(WindowTest, ClassInfoIsFoundByInstanceAndAnswersTheAtom) {
    // These two values serve only as different identities for the class look-up; nothing in the
    // test reads what they would point to.
    const auto instance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x4000});
    const auto other = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x5000});
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = u"OfInstance";
    const ATOM local = RegisterClassW(&wc);
    ASSERT_NE(local, 0);
    // The structure is used again with the same instance, so the style is what makes the second
    // class visible to other instances.
    wc.style = CS_GLOBALCLASS;
    wc.lpszClassName = u"Everyones";
    const ATOM global = RegisterClassW(&wc);
    ASSERT_NE(global, 0);
    struct Case {
        const char* what;
        HINSTANCE instance;
        LPCWSTR name;
        bool found;
        ATOM atom;  // 0: any atom
    };
    const Case cases[] = {
        {"own class, own instance", instance, u"ofinstance", true, local},
        {"own class, by atom", instance, MAKEINTATOM(local), true, local},
        {"own class, another instance", other, u"OfInstance", false, 0},
        {"own class, no instance", nullptr, u"OfInstance", false, 0},
        {"global class, another instance", other, u"Everyones", true, global},
        {"global class, no instance", nullptr, u"Everyones", true, global},
        {"system class, no instance", nullptr, u"BUTTON", true, 0},
        {"system class, an instance", instance, u"button", true, 0},
        {"no such class", instance, u"Nobody", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WNDCLASSW info;
        // Filled with a pattern first, so a field that the call didn't write would not match by
        // chance in the check of hInstance.
        std::memset(&info, 0xA5, sizeof(info));
        SetLastError(kPoison);
        const BOOL result = GetClassInfoW(c.instance, c.name, &info);
        // A class of one instance is hidden both from another instance and from a null one, and is
        // reported in the same way as a class that doesn't exist.
        if (!c.found) {
            EXPECT_EQ(result, FALSE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
            continue;
        }
        EXPECT_NE(result, FALSE);
        // On success the BOOL holds the class's atom. It is compared only for the test's own
        // classes, since the atoms of system classes aren't known here.
        if (c.atom) {
            EXPECT_EQ(result, c.atom);
        }
        EXPECT_EQ(info.hInstance, c.instance) << "the instance asked about";
        EXPECT_EQ(GetLastError(), kPoison);
    }
    // The classes belong to this instance, so it has to be named again to remove them.
    EXPECT_TRUE(UnregisterClassW(u"OfInstance", instance));
    EXPECT_TRUE(UnregisterClassW(u"Everyones", instance));
}

TEST_F(WindowTest, ClassLongsReadAndChangeTheClass) {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    // Eight class bytes make 4 the last good offset for a four-byte value, as 4 + 4 = 8. The case
    // at 5 would end at 9 and is refused.
    wc.cbClsExtra = 8;
    wc.cbWndExtra = 4;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(std::uintptr_t{0x1234});
    wc.lpszClassName = u"WithLongs";
    const ATOM atom = RegisterClassW(&wc);
    ASSERT_NE(atom, 0);
    const HWND hwnd =
        CreateWindowExW(0, u"WithLongs", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    struct Case {
        const char* what;
        int index;
        DWORD value;
        DWORD error;  // kPoison: succeeds and leaves it alone
    };
    const Case reads[] = {
        {"style", GCL_STYLE, CS_DBLCLKS, kPoison},
        {"window extra", GCL_CBWNDEXTRA, 4, kPoison},
        {"class extra", GCL_CBCLSEXTRA, 8, kPoison},
        {"background", GCL_HBRBACKGROUND, 0x1234, kPoison},
        {"atom", GCW_ATOM, atom, kPoison},
        {"extra bytes start as 0", 4, 0, kPoison},
        {"past the extra bytes", 5, 0, ERROR_INVALID_INDEX},
        {"not a field", -2, 0, ERROR_INVALID_INDEX},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        // Some good answers are 0 too, so each case checks the last error as well: the marker
        // stays after a success, and a refusal replaces it.
        EXPECT_EQ(GetClassLongW(hwnd, c.index), c.value);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(kPoison);
    // Each set returns what was stored before: first the initial 0, then the 77 written by this
    // line.
    EXPECT_EQ(SetClassLongW(hwnd, 4, 77), 0u);
    EXPECT_EQ(SetClassLongW(hwnd, 4, 78), 77u);
    EXPECT_EQ(SetClassLongW(hwnd, GCL_STYLE, CS_HREDRAW), static_cast<DWORD>(CS_DBLCLKS));
    EXPECT_EQ(GetLastError(), kPoison);
    EXPECT_EQ(GetClassLongW(hwnd, GCL_STYLE), static_cast<DWORD>(CS_HREDRAW));
    // The number of class bytes can be read but not changed, so this answers 0 with an error,
    // where the read above answered 8.
    EXPECT_EQ(SetClassLongW(hwnd, GCL_CBCLSEXTRA, 1), 0u);  // fixed at registration
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // The procedure reads as the same stand-in as the window's and comes back through it.
    const DWORD token = GetClassLongW(hwnd, GCL_WNDPROC);
    EXPECT_EQ(static_cast<LONG>(token), GetWindowLongW(hwnd, GWL_WNDPROC));
    SetLastError(kPoison);
    EXPECT_EQ(GetClassLongW(nullptr, GCL_STYLE), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassW(u"WithLongs", nullptr));
}

TEST_F(WindowTest, TextIntoABufferThatCannotBeWrittenAnswersNothing) {
    const HWND hwnd = Make(u"Unwritable");
    const long page = sysconf(_SC_PAGESIZE);
    // A page that may be read but not written: storing text there faults, so the calls must notice
    // this and answer 0 instead of ending the process.
    void* read_only =
        mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(read_only, MAP_FAILED);
    auto* buffer = static_cast<LPWSTR>(read_only);
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_EQ(GetWindowTextW(hwnd, buffer, 16), 0);
    // An address near zero is not mapped at all, which is a different case from memory that is
    // only protected against writing.
    EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXT, 16, LPARAM{8}), 0);
    munmap(read_only, static_cast<std::size_t>(page));
    WCHAR text[16];
    // The title has 10 letters, and its length shows that the failed calls left both the window
    // and its text as they were.
    EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 10) << "the window still answers a good buffer";
}

TEST_F(WindowTest, RelativesFollowTheTreeAndTheZOrder) {
    const HWND top = Make(u"Top");
    const HWND first = Make(u"First", WS_CHILD, top, 1);
    const HWND second = Make(u"Second", WS_CHILD, top, 2);
    const HWND grandchild = Make(u"Grandchild", WS_CHILD, first, 3);
    // A parent given without WS_CHILD makes an owned top-level window. It is found through
    // GW_OWNER and not among the children of top.
    const HWND owned = Make(u"Owned", WS_OVERLAPPED, top);
    struct Case {
        const char* what;
        HWND hwnd;
        UINT relation;
        HWND expected;
        DWORD error;  // kPoison: left alone
    };
    // Children stand in the order they were made, First before Second, while top-level windows
    // have the newest in front. That is why the next window after Owned is Top.
    const Case cases[] = {
        {"first child", top, GW_CHILD, first, kPoison},
        {"next sibling", first, GW_HWNDNEXT, second, kPoison},
        {"no sibling after the last", second, GW_HWNDNEXT, nullptr, kPoison},
        {"previous sibling", second, GW_HWNDPREV, first, kPoison},
        {"first sibling", second, GW_HWNDFIRST, first, kPoison},
        {"last sibling", first, GW_HWNDLAST, second, kPoison},
        {"no child", second, GW_CHILD, nullptr, kPoison},
        {"owner of an owned window", owned, GW_OWNER, top, kPoison},
        {"a child has no owner", first, GW_OWNER, nullptr, kPoison},
        {"newest top-level window in front", owned, GW_HWNDNEXT, top, kPoison},
        {"not a relation", top, 6, nullptr, ERROR_INVALID_GW_COMMAND},
        {"not a window", nullptr, GW_CHILD, nullptr, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_EQ(GetWindow(c.hwnd, c.relation), c.expected);
        // Null is a proper answer when there is no such relative. Only the last error separates it
        // from a refusal, so the marker must survive those cases.
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_TRUE(IsChild(first, grandchild));
    EXPECT_FALSE(IsChild(second, grandchild));
    EXPECT_FALSE(IsChild(top, owned)) << "owned is not a child";
    EXPECT_FALSE(IsChild(top, top));

    // A child moves under another parent, in front of its new siblings.
    SetLastError(kPoison);
    // The answer is the previous parent. From here on the grandchild hangs under Second, and the
    // cases and the destruction below build on that.
    EXPECT_EQ(SetParent(grandchild, second), first);
    EXPECT_EQ(GetParent(grandchild), second);
    EXPECT_EQ(GetWindow(second, GW_CHILD), grandchild);
    EXPECT_EQ(GetWindow(first, GW_CHILD), nullptr);
    EXPECT_TRUE(IsChild(top, grandchild));
    EXPECT_EQ(GetLastError(), kPoison);
    struct Refused {
        const char* what;
        HWND child, parent;
        DWORD error;
    };
    // The second case would close a loop, because the grandchild is already a child of Second by
    // now. A window made without WS_CHILD can't be given a parent in this way.
    const Refused refused[] = {
        {"under itself", second, second, ERROR_INVALID_PARAMETER},
        {"under its own child", second, grandchild, ERROR_INVALID_PARAMETER},
        {"a top-level window", owned, top, ERROR_NOT_CHILD_WINDOW},
        {"not a window", nullptr, top, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        EXPECT_EQ(SetParent(c.child, c.parent), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Destroying the old parent leaves the moved child alone; the new parent takes it along.
    DestroyWindow(first);
    EXPECT_TRUE(IsWindow(grandchild));
    DestroyWindow(second);
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(WindowTest, ThreadWindowsAreTheTopLevelWindowsOfOneThread) {
    const HWND a = Make(u"A");
    const HWND b = Make(u"B");
    // Belongs to the same thread but is a child, so it must not turn up in the list below.
    Make(u"Child of B", WS_CHILD, b);
    std::vector<HWND> seen;
    auto collect = [](HWND hwnd, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        return TRUE;
    };
    EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen, (std::vector<HWND>{b, a}));  // front to back
    seen.clear();
    // Answering FALSE stops the enumeration after one window, and the outer call then returns
    // FALSE as well. So that result alone doesn't tell a stop from a thread without windows.
    auto first_only = [](HWND hwnd, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        return FALSE;
    };
    EXPECT_FALSE(EnumThreadWindows(GetCurrentThreadId(), first_only, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen.size(), 1u);
    seen.clear();
    EXPECT_FALSE(EnumThreadWindows(0x7FFFFFF0, collect, reinterpret_cast<LPARAM>(&seen))) << "no windows";
    EXPECT_TRUE(seen.empty());
}

TEST_F(WindowTest, CaptureBelongsToOneWindowAndTheLoserHears) {
    const HWND a = Make(u"A");
    const HWND b = Make(u"B");
    g_log.Take();
    SetLastError(kPoison);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(GetCapture(), b);
    // Starts as a real handle, so the null checked below can only have come from the other
    // thread's call.
    HWND elsewhere = a;
    std::thread([&] { elsewhere = GetCapture(); }).join();
    EXPECT_EQ(elsewhere, nullptr) << "another thread does not see this thread's capture";
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(ReleaseCapture()) << "with nothing captured";
    EXPECT_EQ(GetLastError(), kPoison);
    // A window hears only when it loses the capture: a learns that b took it, and b learns of the
    // release with 0, as nobody follows. The first SetCapture and the release with nothing
    // captured send nothing.
    EXPECT_EQ(g_log.Take(), (std::vector<Received>{{a, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(b)},
                                                   {b, WM_CAPTURECHANGED, 0, 0}}));
    // A window that goes takes the capture with it.
    SetCapture(a);
    // No ReleaseCapture is called here; destroying the window has to clear the capture by itself,
    // or GetCapture would answer a dead handle.
    DestroyWindow(a);
    EXPECT_EQ(GetCapture(), nullptr);
    SetLastError(kPoison);
    EXPECT_EQ(SetCapture(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, QueueStatusTellsWhatWaitsAndWhatIsNew) {
    const HWND hwnd = Make(u"Status");
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Nothing is waiting and nothing counts as new, so the flags seen below come from the two
    // posts that follow.
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    PostMessageW(hwnd, WM_USER, 0, 0);
    PostMessageW(hwnd, WM_KEYDOWN, 0, 0);
    struct Case {
        const char* what;
        UINT flags;
        DWORD expected;
    };
    // The low word tells what is new since it was last asked about, the high word what is waiting
    // now. Asking clears the new part, so these cases depend on their order.
    const Case cases[] = {
        {"both kinds new and waiting", QS_ALLINPUT,
         MAKELONG(QS_POSTMESSAGE | QS_KEY, QS_POSTMESSAGE | QS_KEY)},
        {"asked already: waiting, no longer new", QS_ALLINPUT, MAKELONG(0, QS_POSTMESSAGE | QS_KEY)},
        {"only the kinds asked for", QS_KEY, MAKELONG(0, QS_KEY)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetQueueStatus(c.flags), c.expected);
    }
    PostMessageW(hwnd, WM_USER, 0, 0);
    // The key was reported as new earlier, so only its waiting flag remains. The fresh post is not
    // asked about here and therefore still counts as new in the next line.
    EXPECT_EQ(GetQueueStatus(QS_KEY), MAKELONG(0, QS_KEY)) << "asking for keys leaves posts new";
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), MAKELONG(QS_POSTMESSAGE, QS_POSTMESSAGE));
    PostMessageW(hwnd, WM_USER, 0, 0);
    // Takes nothing out of the queue, yet the message is no longer new afterwards, though it still
    // waits.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), MAKELONG(0, QS_POSTMESSAGE)) << "a peek has looked";
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
}

TEST_F(WindowTest, MessageWaitsEndForAnObjectOrForNewInput) {
    const HWND hwnd = Make(u"Waiting");
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // The second argument makes this an auto-reset event: the wait that it ends also resets it, so
    // the later cases find it unsignalled again.
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    struct Case {
        const char* what;
        // Run just before the wait to bring about the situation of the case; an empty one keeps
        // what the cases before it left.
        std::function<void()> before;
        DWORD count;
        DWORD mask;
        DWORD flags;
        DWORD expected;
    };
    // The cases run in order on one queue. The message posted in the third is never removed, so
    // the next three find it waiting but already looked at, and only MWMO_INPUTAVAILABLE makes it
    // count. Input is reported as the index after the last object: 1 with one object, 0 with none.
    const Case cases[] = {
        {"nothing happens", [] {}, 1, QS_ALLINPUT, 0, WAIT_TIMEOUT},
        {"the object", [&] { SetEvent(event); }, 1, QS_ALLINPUT, 0, WAIT_OBJECT_0},
        {"a posted message", [&] { PostMessageW(hwnd, WM_USER, 0, 0); }, 1, QS_ALLINPUT, 0,
         WAIT_OBJECT_0 + 1},
        {"input already looked at", [&] { PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); }, 1, QS_ALLINPUT,
         0, WAIT_TIMEOUT},
        {"input available", [] {}, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE, WAIT_OBJECT_0 + 1},
        {"a kind not asked for", [] {}, 1, QS_KEY, MWMO_INPUTAVAILABLE, WAIT_TIMEOUT},
        {"no objects, only input", [&] { PostMessageW(hwnd, WM_USER, 0, 0); }, 0, QS_POSTMESSAGE, 0,
         WAIT_OBJECT_0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        SetLastError(kPoison);
        // The 20 ms limit keeps the cases that expect a time-out short; the others are ready
        // before the wait begins.
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(c.count, &event, 20, c.mask, c.flags), c.expected);
        EXPECT_EQ(GetLastError(), kPoison);
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // A message from another thread wakes a waiter that has no time-out.
    std::thread poster([&] {
        // Gives the test's thread time to be inside the wait, so that the post has to wake it and
        // is not simply found on entry.
        Sleep(20);
        PostMessageW(hwnd, WM_USER + 1, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    poster.join();
    struct Refused {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        DWORD flags;
        DWORD error;
    };
    const HANDLE bad = reinterpret_cast<HANDLE>(std::uintptr_t{0x7777});
    // The input takes one place of the wait itself, so the full MAXIMUM_WAIT_OBJECTS is one object
    // too many. That case passes the address of a single handle, so the count has to be refused
    // before the array is read.
    const Refused refused[] = {
        {"waiting for all", 1, &event, MWMO_WAITALL, ERROR_INVALID_PARAMETER},
        {"objects without an array", 1, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"too many objects", MAXIMUM_WAIT_OBJECTS, &event, 0, ERROR_INVALID_PARAMETER},
        {"not a handle", 1, &bad, 0, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SetLastError(kPoison);
        // The time limit is 0, so none of these could block, and a refusal shows as WAIT_FAILED
        // and not as a time-out.
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(c.count, c.handles, 0, QS_ALLINPUT, c.flags), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(event);
}

}  // namespace
