// Windows between processes of a device: real child processes (window_test_peer) find, post, send, broadcast,
// hang and die; devices stay apart; the server stands up to a client that breaks the rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/handles.h"
#include "platform/window/protocol.h"
#include "platform/window/socket.h"
#include "platform/window/tests/peer.h"
#include "platform/window/tests/raw_client.h"
#include "platform/window/tests/test_device.h"
#include "platform/window/window.h"

namespace {

using vsd::window::testing::kLineTimeoutMs;
using vsd::window::testing::Peer;
using vsd::window::testing::RawClient;

constexpr UINT kAdd = WM_USER + 1;
constexpr UINT kHang = WM_USER + 2;
constexpr UINT kCallBack = WM_USER + 3;
constexpr UINT kDouble = WM_USER + 4;
constexpr UINT kNote = WM_USER + 5;

// A peer serving a window, and what its "ready" line said (read by Ready, at once unless told otherwise).
struct ServingPeer {
    ServingPeer(const std::string& class_name, const std::string& title,
                const std::filesystem::path& device = vsd::DeviceRoot(), bool wait = true,
                std::vector<std::string> options = {})
        : peer(Arguments(class_name, title, std::move(options)), device, VSD_BINARY_DIR) {
        if (wait)
            Ready();
    }
    void Ready() {
        std::istringstream ready(peer.ReadLine());
        std::string word;
        std::uintptr_t value = 0;
        ready >> word >> value >> broadcast >> server_pid;
        EXPECT_EQ(word, "ready");
        hwnd = reinterpret_cast<HWND>(value);
    }
    static std::vector<std::string> Arguments(const std::string& class_name, const std::string& title,
                                              std::vector<std::string> options) {
        options.insert(options.begin(), {class_name, title});
        return options;
    }
    Peer peer;
    HWND hwnd = nullptr;
    UINT broadcast = 0;
    pid_t server_pid = 0;
};

std::string FindFrom(const std::filesystem::path& device, const std::string& class_name) {
    Peer finder({"--find", class_name}, device, VSD_BINARY_DIR);
    return finder.ReadLine();
}

TEST(WindowsBetweenProcesses, FindsAWindowOfAnotherProcessAndPostsToIt) {
    ServingPeer server("QuendarBrindleTest", "Quendar Brindle");
    EXPECT_EQ(FindWindowW(u"QuendarBrindleTest", nullptr), server.hwnd);
    EXPECT_EQ(FindWindowW(nullptr, u"quendar brindle"), server.hwnd);
    WCHAR text[64];
    EXPECT_EQ(GetClassNameW(server.hwnd, text, 64), 18);
    EXPECT_EQ(vsd::WString(text), u"QuendarBrindleTest");
    GetWindowTextW(server.hwnd, text, 64);
    EXPECT_EQ(vsd::WString(text), u"Quendar Brindle");
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(server.hwnd, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(server.peer.pid()));
    EXPECT_FALSE(IsWindowVisible(server.hwnd));
    EXPECT_EQ(GetParent(server.hwnd), nullptr);
    // What only the owner can change stays with the owner.
    EXPECT_FALSE(SetWindowTextW(server.hwnd, u"Taken"));
    EXPECT_FALSE(DestroyWindow(server.hwnd));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_TRUE(PostMessageW(server.hwnd, kNote, 1084, 0));
    EXPECT_TRUE(PostMessageW(server.hwnd, kNote, 1085, 0));
    EXPECT_EQ(server.peer.ReadLine(), "note 1084");
    EXPECT_EQ(server.peer.ReadLine(), "note 1085");
    EXPECT_TRUE(PostMessageW(server.hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(server.peer.Wait(), 0);
}

TEST(WindowsBetweenProcesses, SendIsAnsweredAndAHungWindowTimesOut) {
    ServingPeer server("SendPeer", "Send");
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(server.hwnd, kAdd, 40, 2, SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(SendMessageW(server.hwnd, kAdd, 1000, -1), 999);

    EXPECT_TRUE(PostMessageW(server.hwnd, kHang, 0, 0));
    EXPECT_EQ(server.peer.ReadLine(), "hanging");
    SetLastError(0);
    result = 5;
    EXPECT_EQ(SendMessageTimeoutW(server.hwnd, kAdd, 1, 1, SMTO_NORMAL, 200, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    server.peer.WriteLine("go on");
    EXPECT_TRUE(SendMessageTimeoutW(server.hwnd, kAdd, 2, 3, SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(result, 5u);
}

LRESULT DoublingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kDouble)
        return static_cast<LRESULT>(wparam) * 2;
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST(WindowsBetweenProcesses, ASenderAnswersWhatTheOtherProcessSendsBackMeanwhile) {
    ServingPeer server("CallBackPeer", "CallBack");
    WNDCLASSW wc{};
    wc.lpfnWndProc = DoublingProc;
    wc.lpszClassName = u"Doubling";
    RegisterClassW(&wc);
    const HWND mine = CreateWindowExW(0, u"Doubling", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageW(server.hwnd, kCallBack, 21, reinterpret_cast<LPARAM>(mine)), 43);
    DestroyWindow(mine);
}

TEST(WindowsBetweenProcesses, CopyDataCarriesItsBlock) {
    ServingPeer server("CopyPeer", "Copy");
    char text[] = "hello device";
    COPYDATASTRUCT block{77, 12, text};
    EXPECT_EQ(SendMessageW(server.hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block)), 12);
    EXPECT_EQ(server.peer.ReadLine(), "copy 77 hello device");
    // Pointers of one process mean nothing in another: a WM_SETTEXT with one is not shown to the window.
    EXPECT_EQ(SendMessageW(server.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    WCHAR title[16];
    GetWindowTextW(server.hwnd, title, 16);
    EXPECT_EQ(vsd::WString(title), u"Copy");
}

TEST(WindowsBetweenProcesses, RegisteredBroadcastReachesEveryProcess) {
    ServingPeer first("BroadcastOne", "One");
    ServingPeer second("BroadcastTwo", "Two");
    const UINT message = RegisterWindowMessageW(u"QUENDAR TEST BROADCAST");
    EXPECT_EQ(first.broadcast, message);
    EXPECT_EQ(second.broadcast, message);
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, message, 7, 8));
    EXPECT_EQ(first.peer.ReadLine(), "got 7 8");
    EXPECT_EQ(second.peer.ReadLine(), "got 7 8");
    EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, message, 9, 10, SMTO_NORMAL, 60000, nullptr));
    EXPECT_EQ(first.peer.ReadLine(), "got 9 10");
    EXPECT_EQ(second.peer.ReadLine(), "got 9 10");
}

TEST(WindowsBetweenProcesses, AKilledProcessLosesItsWindowsAndSendsToItFail) {
    ServingPeer doomed("DoomedPeer", "Doomed");
    EXPECT_TRUE(PostMessageW(doomed.hwnd, kHang, 0, 0));
    EXPECT_EQ(doomed.peer.ReadLine(), "hanging");
    // A send that waits on the hung process is failed by its death, not left to its time-out.
    auto waiting = std::async(std::launch::async, [&] {
        DWORD_PTR result = 0;
        const LRESULT ok = SendMessageTimeoutW(doomed.hwnd, kAdd, 1, 1, SMTO_NORMAL, 600000, &result);
        return std::make_pair(ok, GetLastError());
    });
    doomed.peer.Kill();
    const auto [ok, error] = waiting.get();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(doomed.hwnd));
    EXPECT_EQ(FindWindowW(u"DoomedPeer", nullptr), nullptr);
    EXPECT_FALSE(PostMessageW(doomed.hwnd, kNote, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// What another process posts to a busy thread whose queue is full is dropped (the program's reader thread
// takes it off the socket whether or not the thread reads); the program keeps what it had and takes posts
// again once it reads.
TEST(WindowsBetweenProcesses, PostsToTheFullQueueOfABusyProgramAreDroppedUntilItReads) {
    ServingPeer busy("FullQueuePeer", "Full", vsd::DeviceRoot(), true, {"--second-thread"});
    const HWND second = FindWindowW(u"FullQueuePeerSecond", nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(PostMessageW(busy.hwnd, kHang, 0, 0));
    ASSERT_EQ(busy.peer.ReadLine(), "hanging");
    // Fifty more than the queue holds. The server may refuse a post for a moment while too many of this
    // process's wait for the peer's socket: that one is posted again.
    constexpr int kQueueHolds = 10000;
    constexpr int kPosts = kQueueHolds + 50;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kPosts && std::chrono::steady_clock::now() < deadline;) {
        if (PostMessageW(busy.hwnd, kNote, static_cast<WPARAM>(i), 0)) {
            ++i;
        } else {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
            std::this_thread::yield();
        }
    }
    // The peer's other thread answers a send only once its reader thread has dealt with every post before it.
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(second, kAdd, 1, 2, SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(result, 3u);
    busy.peer.WriteLine("go on");
    // The first ten thousand, in order; once it reads, a further post gets in again.
    EXPECT_EQ(busy.peer.ReadLine(), "note 0");
    EXPECT_TRUE(PostMessageW(busy.hwnd, kNote, 99999, 0));
    std::string line;
    int next = 1;
    while ((line = busy.peer.ReadLine()) == "note " + std::to_string(next))
        ++next;
    EXPECT_EQ(next, kQueueHolds);
    EXPECT_EQ(line, "note 99999");
}

TEST(WindowsBetweenProcesses, DevicesAreApartAndProgramsStartingTogetherShareOneServer) {
    const auto other = vsd::window::testing::MakeTestDevice("other");
    // Two programs of a device without a server start at once: both get the one server it starts.
    ServingPeer first("RaceOne", "One", other, false);
    ServingPeer second("RaceTwo", "Two", other, false);
    first.Ready();
    second.Ready();
    EXPECT_EQ(first.broadcast, second.broadcast);
    EXPECT_EQ(FindFrom(other, "RaceOne"),
              "found " + std::to_string(reinterpret_cast<std::uintptr_t>(first.hwnd)));
    EXPECT_EQ(FindFrom(other, "RaceTwo"),
              "found " + std::to_string(reinterpret_cast<std::uintptr_t>(second.hwnd)));
    // Nothing of that device is seen from this one, and the other way round.
    EXPECT_EQ(FindWindowW(u"RaceOne", nullptr), nullptr);
    ServingPeer here("HerePeer", "Here");
    EXPECT_EQ(FindFrom(other, "HerePeer"), "found 0");
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
}

TEST(WindowsBetweenProcesses, AServerWhoseDeviceIsDeletedEndsOnceIdle) {
    const auto doomed_device = vsd::window::testing::MakeTestDevice("deleted");
    const char* idle = std::getenv("VSD_DEVICED_IDLE_MS");
    const std::string saved = idle ? idle : "";
    ::setenv("VSD_DEVICED_IDLE_MS", "0", 1);  // for the server that the peer starts
    ServingPeer peer("DeletedDevicePeer", "Peer", doomed_device);
    idle ? ::setenv("VSD_DEVICED_IDLE_MS", saved.c_str(), 1) : ::unsetenv("VSD_DEVICED_IDLE_MS");
    ASSERT_GT(peer.server_pid, 0);
    std::filesystem::remove_all(doomed_device);
    peer.peer.Kill();
    // Nobody can reach that server any more; it must not linger. (The wait only bounds a broken server.)
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = ::kill(peer.server_pid, 0) != 0;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
}

TEST(WindowsBetweenProcesses, TheServerChecksWhatClientsSendAndCutsOffBrokenOnes) {
    ServingPeer victim("VictimPeer", "Victim");
    // This process has a connection: the server runs.
    ASSERT_NE(FindWindowW(u"VictimPeer", nullptr), nullptr);
    {
        RawClient garbage;
        garbage.WriteBytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0});  // a frame far too large
        EXPECT_EQ(garbage.NextStatus(), -1);
    }
    {
        RawClient early;
        vsd::wire::HwndRequest request{1};
        early.Write(vsd::wire::Kind::kQueryWindow, 1, request);  // before saying hello
        EXPECT_EQ(early.NextStatus(), -1);
    }
    RawClient rogue;
    vsd::wire::HelloRequest hello;
    rogue.Write(vsd::wire::Kind::kHello, 1, hello);
    EXPECT_EQ(rogue.NextStatus(), 0);
    const auto victim_id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(victim.hwnd));
    vsd::wire::HwndRequest destroy{victim_id};
    rogue.Write(vsd::wire::Kind::kDestroyWindow, 2, destroy);
    EXPECT_EQ(rogue.NextStatus(), static_cast<long>(ERROR_ACCESS_DENIED));
    vsd::wire::SetTextRequest rename{victim_id, u"Mine now"};
    rogue.Write(vsd::wire::Kind::kSetText, 3, rename);
    EXPECT_EQ(rogue.NextStatus(), static_cast<long>(ERROR_ACCESS_DENIED));
    vsd::wire::SendReplyRecord forged{12345, 0, 1};  // answers no send of its own: ignored
    rogue.Write(vsd::wire::Kind::kSendReply, 0, forged);
    vsd::wire::MessageBody post{0x7FFFFFF0, WM_USER, 0, 0, 0, 0, {}};
    rogue.Write(vsd::wire::Kind::kPost, 4, post);
    EXPECT_EQ(rogue.NextStatus(), static_cast<long>(ERROR_INVALID_WINDOW_HANDLE));
    vsd::wire::CreateWindowRequest orphan;
    orphan.class_name = u"Orphan";
    orphan.style = WS_CHILD;
    orphan.parent = 0x7FFFFFF0;
    rogue.Write(vsd::wire::Kind::kCreateWindow, 5, orphan);
    EXPECT_EQ(rogue.NextStatus(), static_cast<long>(ERROR_INVALID_WINDOW_HANDLE));
    // The victim is untouched and everyone else is still served.
    WCHAR title[16];
    GetWindowTextW(victim.hwnd, title, 16);
    EXPECT_EQ(vsd::WString(title), u"Victim");
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(victim.hwnd, kAdd, 3, 4, SMTO_NORMAL, 60000, &result));
    EXPECT_EQ(result, 7u);
}

}  // namespace
