// Programs that try to take the device server down or lock the others out: a deep tree of windows, a flood
// of connections, of posts and of registered names, and a stop request from someone who is not the device
// tool. Each time the server survives and the other programs keep being served.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/device.h"
#include "platform/window/protocol.h"
#include "platform/window/socket.h"
#include "platform/window/tests/peer.h"
#include "platform/window/tests/raw_client.h"
#include "platform/window/window.h"

namespace {

using vsd::window::testing::Peer;
using vsd::window::testing::RawClient;
namespace wire = vsd::wire;

// A window of this process that another program of the device looks for: found only while the server runs
// and serves newcomers.
class Witness {
  public:
    Witness() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"HostileWitness";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"HostileWitness", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd_, nullptr);
    }
    ~Witness() { DestroyWindow(hwnd_); }
    // What a program started now finds of this window.
    bool SeenByANewProgram() const {
        Peer finder({"--find", "HostileWitness"}, vsd::DeviceRoot(), VSD_BINARY_DIR);
        return finder.ReadLine() == "found " + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd_));
    }
    HWND hwnd() const { return hwnd_; }

  private:
    HWND hwnd_ = nullptr;
};

// Every case starts with this process connected (which starts the server) and its window to be found.
class HostileClients : public ::testing::Test {
  protected:
    Witness witness;
};

TEST_F(HostileClients, ADeepTreeOfWindowsIsRefusedAndItsRemovalLeavesTheServerServing) {
    // Two clients stack windows under each other's, as deep as the server lets them.
    RawClient first, second;
    ASSERT_EQ(first.Hello(), 0);
    ASSERT_EQ(second.Hello(), 0);
    std::uint32_t parent = first.CreateWindow(0);
    ASSERT_NE(parent, 0u);
    std::vector<std::uint32_t> chain{parent};
    long refused = 0;
    for (int i = 0; i < 5000 && refused == 0; ++i) {
        long status = 0;
        const auto child = (i % 2 ? first : second).CreateWindow(parent, &status);
        if (child == 0) {
            refused = status;
            break;
        }
        chain.push_back(parent = child);
    }
    EXPECT_EQ(refused, static_cast<long>(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_LE(chain.size(), 100u);
    // The root's owner goes: the whole chain goes with it, the other client's windows too.
    first.Close();
    EXPECT_TRUE(witness.SeenByANewProgram());
    wire::HwndRequest query{chain[1]};
    wire::WindowInfo info;
    EXPECT_EQ(second.Call(wire::Kind::kQueryWindow, query, &info),
              static_cast<long>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(HostileClients, OneProcessCannotTakeEveryConnection) {
    std::vector<std::unique_ptr<RawClient>> flood;
    int served = 0;
    for (int i = 0; i < 600; ++i) {
        flood.push_back(std::make_unique<RawClient>());
        served += flood.back()->Hello() == 0;
    }
    EXPECT_LT(served, 100);
    EXPECT_TRUE(witness.SeenByANewProgram());
}

TEST_F(HostileClients, AFloodOfPostsFailsAtItsSenderAndTheBusyReceiverKeepsItsWindows) {
    // The receiver is busy: it reads nothing while the flood comes.
    RawClient receiver;
    ASSERT_EQ(receiver.Hello(), 0);
    const auto target = receiver.CreateWindow(0);
    ASSERT_NE(target, 0u);
    RawClient sender;
    ASSERT_EQ(sender.Hello(), 0);
    wire::MessageBody post{target, WM_USER + 50, 1, 2, 0, 0, {}};
    const auto frame = wire::EncodeFrame(wire::Kind::kPost, 7, post);
    constexpr int kPosts = 320000;  // far more than the receiver's queue holds
    std::vector<std::uint8_t> flood;
    flood.reserve(frame.size() * kPosts);
    for (int i = 0; i < kPosts; ++i)
        flood.insert(flood.end(), frame.begin(), frame.end());
    sender.WriteBytes(flood);
    int accepted = 0, refused = 0;
    for (int i = 0; i < kPosts; ++i) {
        const long status = sender.NextStatus();
        ASSERT_GE(status, 0) << "after " << i << " answers";
        accepted += status == 0;
        refused += status == static_cast<long>(ERROR_NOT_ENOUGH_QUOTA);
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(accepted + refused, kPosts);
    // The receiver still has its window, and another sender still gets through to it.
    RawClient other;
    ASSERT_EQ(other.Hello(), 0);
    wire::HwndRequest query{target};
    wire::WindowInfo info;
    EXPECT_EQ(other.Call(wire::Kind::kQueryWindow, query, &info), 0);
    EXPECT_EQ(other.Call(wire::Kind::kPost, post), 0);
}

TEST_F(HostileClients, OneClientCannotRegisterEveryMessageName) {
    RawClient greedy;
    ASSERT_EQ(greedy.Hello(), 0);
    constexpr int kNames = 0x4000 + 16;  // more than the whole range
    for (int i = 0; i < kNames; ++i) {
        wire::RegisterMessageRequest request{u"Hostile name " + vsd::FromUtf8(std::to_string(i))};
        greedy.Write(wire::Kind::kRegisterMessage, static_cast<std::uint32_t>(i + 2), request);
    }
    int registered = 0;
    for (int i = 0; i < kNames; ++i)
        registered += greedy.NextStatus() == 0;
    EXPECT_LT(registered, 1000);
    EXPECT_NE(RegisterWindowMessageW(u"A name of another program"), 0u);
}

// Coordinates are the client's to choose: a stylus far off the screen, held down long enough for the hold
// ring to be drawn around it, and windows at the ends of the coordinate range, tapped and composed.
TEST_F(HostileClients, CoordinatesAtTheEndsOfTheRangeLeaveTheServerServing) {
    RawClient rogue;
    ASSERT_EQ(rogue.Hello(), 0);
    struct Place {
        std::int32_t x, y, cx, cy;
    };
    const Place places[] = {{INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX},
                            {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
    std::vector<std::uint32_t> windows{0};  // 0: the whole screen
    for (const auto& place : places) {
        const auto hwnd = rogue.CreateWindow(0);
        ASSERT_NE(hwnd, 0u);
        wire::SetStyleRequest style{hwnd, WS_VISIBLE, 0, 1};
        EXPECT_EQ(rogue.Call(wire::Kind::kSetStyle, style), 0);
        wire::SetPosRequest pos{hwnd, wire::kInsertTop, place.x, place.y, place.cx, place.cy, 0};
        EXPECT_EQ(rogue.Call(wire::Kind::kSetPos, pos), 0);
        windows.push_back(hwnd);
    }
    const std::int32_t points[][2] = {{INT32_MAX - 1, INT32_MAX - 1}, {INT32_MIN + 1, INT32_MIN + 1}, {5, 5}};
    for (const auto& point : points) {
        for (const auto type : {wire::InputType::kTap, wire::InputType::kDown, wire::InputType::kMove}) {
            wire::InputRecord input{static_cast<std::uint8_t>(type), point[0], point[1], 0};
            rogue.Call(wire::Kind::kInput, input);  // refused or delivered: either way the server goes on
        }
        // The hold ring shows once the stylus has been down for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(wire::kHoldMilliseconds / 2));
        for (const auto window : windows) {
            wire::ComposeRequest compose{window};
            wire::ScreenAnswer answer;
            rogue.Call(wire::Kind::kComposeScreen, compose, &answer);
        }
    }
    EXPECT_TRUE(witness.SeenByANewProgram());
}

TEST_F(HostileClients, OnlyTheDeviceToolStopsTheServer) {
    RawClient rogue;
    ASSERT_EQ(rogue.Hello(), 0);
    wire::StopRequest guess{std::vector<std::uint8_t>(32, 0)};
    EXPECT_EQ(rogue.Call(wire::Kind::kStop, guess), static_cast<long>(ERROR_ACCESS_DENIED));
    wire::StopRequest none;
    EXPECT_EQ(rogue.Call(wire::Kind::kStop, none), static_cast<long>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(witness.SeenByANewProgram());
    // What the device tool shows: the token the server left in its run folder.
    wire::StopRequest tool{wire::ReadControlToken(vsd::DeviceRunDir() / wire::kControlFile)};
    EXPECT_EQ(tool.token.size(), 32u);
    EXPECT_EQ(rogue.Call(wire::Kind::kStop, tool), 0);
    EXPECT_EQ(rogue.NextStatus(), -1);  // the server is gone
}

}  // namespace
