// The device's screen: painting, sizing and input as message sequences; what another process's screenshot
// shows (reference pictures); killed and hung painters; separate devices; hostile surfaces.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/core/device.h"
#include "platform/gdi/picture.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/reference_picture.h"
#include "platform/window/connection.h"
#include "platform/window/paint.h"
#include "platform/window/tests/peer.h"
#include "platform/window/tests/raw_client.h"
#include "platform/window/tests/test_device.h"
#include "platform/window/window_system.h"

namespace vsd::window::testing {
namespace {

auto* const g_device =
    static_cast<DeviceEnvironment*>(::testing::AddGlobalTestEnvironment(new DeviceEnvironment("screen")));

// Only the messages of painting, sizing and input.
bool Followed(UINT m) {
    switch (m) {
        case WM_PAINT:
        case WM_ERASEBKGND:
        case WM_NCPAINT:
        case WM_SIZE:
        case WM_MOVE:
        case WM_WINDOWPOSCHANGED:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_CONTEXTMENU:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            return true;
        default:
            return false;
    }
}

std::mutex g_lock;
std::vector<Received> g_seen;

LRESULT FollowingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (Followed(msg)) {
        std::lock_guard guard(g_lock);
        const bool pointer = msg == WM_ERASEBKGND || msg == WM_WINDOWPOSCHANGED;
        g_seen.push_back({hwnd, msg, pointer ? 0 : wparam, pointer ? 0 : lparam});
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

std::vector<Received> Seen() {
    std::lock_guard guard(g_lock);
    auto out = std::move(g_seen);
    g_seen.clear();
    return out;
}

void Pump() {
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessageW(&msg);
}

// A child filled with the colour in its user data.
LRESULT SolidProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_PAINT)
        return FollowingProc(hwnd, msg, wparam, lparam);
    {
        std::lock_guard guard(g_lock);
        g_seen.push_back({hwnd, msg, 0, 0});
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    RECT client{};
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
}

// The class of the followed windows (registered once; again is refused and harmless).
void RegisterFollowed() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = FollowingProc;
    wc.lpszClassName = u"Followed";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    RegisterClassW(&wc);
    wc.lpfnWndProc = SolidProc;
    wc.lpszClassName = u"Solid";
    wc.hbrBackground = nullptr;
    RegisterClassW(&wc);
}

class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RegisterFollowed(); }
    void TearDown() override {
        for (HWND h : made_)
            DestroyWindow(h);
        Pump();
        Seen();
    }
    HWND Make(DWORD style, HWND parent = nullptr, RECT r = {0, 26, 240, 320}) {
        HWND h = CreateWindowExW(0, u"Followed", u"Followed", style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        if (!parent)
            made_.push_back(h);
        return h;
    }
    std::vector<HWND> made_;
};

TEST_F(ScreenTest, PaintingMessages) {
    const HWND top = Make(WS_VISIBLE);
    Pump();
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_SIZE, SIZE_RESTORED, MAKELPARAM(240, 294)},
                                             {top, WM_MOVE, 0, MAKELPARAM(0, 26)},
                                             {top, WM_PAINT, 0, 0},
                                             {top, WM_ERASEBKGND, 0, 0}}));
    // Valid now: nothing more until something is invalidated, and then without erasing when not asked.
    Pump();
    EXPECT_TRUE(Seen().empty());
    const RECT part{10, 10, 20, 20};
    InvalidateRect(top, &part, FALSE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &part));
    Pump();
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_PAINT, 0, 0}}));
    EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
    // Validated before the loop came to it: no WM_PAINT.
    InvalidateRect(top, nullptr, TRUE);
    ValidateRect(top, nullptr);
    Pump();
    EXPECT_TRUE(Seen().empty());
    // UpdateWindow paints at once, without the loop.
    InvalidateRect(top, nullptr, TRUE);
    UpdateWindow(top);
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_PAINT, 0, 0}, {top, WM_ERASEBKGND, 0, 0}}));
}

TEST_F(ScreenTest, ChildrenPaintAfterTheirParent) {
    const HWND top = Make(WS_VISIBLE);
    Pump();
    Seen();
    const HWND child = Make(WS_CHILD | WS_VISIBLE | WS_BORDER, top, {10, 10, 60, 40});
    Pump();
    EXPECT_EQ(Seen(), (std::vector<Received>{{child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(48, 28)},
                                             {child, WM_MOVE, 0, MAKELPARAM(10, 10)},
                                             {child, WM_PAINT, 0, 0},
                                             {child, WM_NCPAINT, 1, 0},
                                             {child, WM_ERASEBKGND, 0, 0}}));
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 48);  // the border takes a pixel on each side
    // Invalidating the parent invalidates the child it covers, which paints after it.
    InvalidateRect(top, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_PAINT, 0, 0}, {child, WM_PAINT, 0, 0}}));
}

// The pixel at (x, y) of a top-level window's surface, as 0xRRGGBB.
std::uint32_t SurfacePixel(HWND top, int x, int y) {
    auto& system = WindowSystem::Get();
    std::lock_guard guard(system.lock);
    const auto window = system.FindLocked(top);
    if (!window || !window->paint || !window->paint->surface)
        return 0xDEADu;
    const Surface& s = *window->paint->surface;
    return s.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + x] & 0xFFFFFFu;
}

TEST_F(ScreenTest, ChildrenAreClippedByTheSiblingsInFrontOfThem) {
    const HWND top = Make(WS_VISIBLE);
    // Created first, so in front: the red square over the blue one's top left corner.
    const auto solid = [&](COLORREF colour, RECT r) {
        HWND h = CreateWindowExW(0, u"Solid", nullptr, WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, top, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
        return h;
    };
    const HWND red = solid(RGB(255, 0, 0), {10, 10, 110, 110});
    const HWND blue = solid(RGB(0, 0, 255), {60, 60, 160, 160});
    Pump();
    Seen();
    const auto raise = [](HWND h, HWND after) {
        SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<HWND> painted;
        std::uint32_t overlap, red_only, blue_only;
    };
    const Step steps[] = {
        {"shown", [] {}, {}, 0xFF0000, 0xFF0000, 0x0000FF},
        {"the lower one paints again, after the upper one",
         [&] {
             InvalidateRect(red, nullptr, TRUE);
             UpdateWindow(red);
             InvalidateRect(blue, nullptr, TRUE);
         },
         {red, blue},
         0xFF0000,
         0xFF0000,
         0x0000FF},
        {"the lower one brought to the top",
         [&] { raise(blue, HWND_TOP); },
         {blue},
         0x0000FF,
         0xFF0000,
         0x0000FF},
        {"the upper one paints again",
         [&] { InvalidateRect(red, nullptr, TRUE); },
         {red},
         0x0000FF,
         0xFF0000,
         0x0000FF},
        {"put at the bottom again", [&] { raise(blue, HWND_BOTTOM); }, {red}, 0xFF0000, 0xFF0000, 0x0000FF},
        {"where it is already: nothing paints",
         [&] { raise(red, HWND_TOP); },
         {},
         0xFF0000,
         0xFF0000,
         0x0000FF},
        {"the upper one hidden uncovers the lower one and the parent",
         [&] { ShowWindow(red, SW_HIDE); },
         {top, blue},
         0x0000FF,
         0xFFFFFF,
         0x0000FF},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        Pump();
        std::vector<HWND> painted;
        for (const auto& r : Seen()) {
            if (r.message == WM_PAINT)
                painted.push_back(r.hwnd);
        }
        EXPECT_EQ(painted, step.painted);
        EXPECT_EQ(SurfacePixel(top, 80, 80), step.overlap);
        EXPECT_EQ(SurfacePixel(top, 20, 20), step.red_only);
        EXPECT_EQ(SurfacePixel(top, 150, 150), step.blue_only);
    }
}

TEST_F(ScreenTest, SizingMessages) {
    const HWND top = Make(WS_VISIBLE);
    Pump();
    Seen();
    ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 40, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_WINDOWPOSCHANGED, 0, 0},
                                             {top, WM_MOVE, 0, MAKELPARAM(0, 40)},
                                             {top, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 100)}}));
    Pump();
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_PAINT, 0, 0}, {top, WM_ERASEBKGND, 0, 0}}));
    // Moving without sizing: no WM_SIZE and nothing to paint.
    MoveWindow(top, 5, 40, 200, 100, TRUE);
    Pump();
    EXPECT_EQ(Seen(), (std::vector<Received>{{top, WM_WINDOWPOSCHANGED, 0, 0},
                                             {top, WM_MOVE, 0, MAKELPARAM(5, 40)}}));
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom, 140);
    POINT p{0, 0};
    ClientToScreen(top, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 40);
}

TEST_F(ScreenTest, InputReachesTheWindowUnderTheStylusAndTheFocus) {
    const HWND top = Make(WS_VISIBLE);
    const HWND child = Make(WS_CHILD | WS_VISIBLE, top, {20, 30, 120, 80});
    SetForegroundWindow(top);
    SetFocus(child);
    Pump();
    Seen();
    auto input = [](wire::InputType type, int x, int y, std::uint32_t key) {
        wire::InputRecord record{static_cast<std::uint8_t>(type), x, y, key};
        EXPECT_EQ(Server()->Call(wire::Kind::kInput, record), ERROR_SUCCESS);
    };
    // Screen (30, 66) is (10, 10) in the child: the window starts at y 26, the child 30 below it.
    input(wire::InputType::kTap, 30, 66, 0);
    input(wire::InputType::kHold, 30, 66, 0);
    input(wire::InputType::kKey, 0, 0, VK_F4);
    input(wire::InputType::kChar, 0, 0, u'q');
    std::vector<Received> seen;
    for (int i = 0; i < 200 && seen.size() < 9; ++i) {
        Pump();
        const auto more = Seen();
        seen.insert(seen.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const LPARAM at = MAKELPARAM(10, 10);
    EXPECT_EQ(seen, (std::vector<Received>{
                        {child, WM_LBUTTONDOWN, MK_LBUTTON, at},
                        {child, WM_LBUTTONUP, 0, at},
                        {child, WM_LBUTTONDOWN, MK_LBUTTON, at},
                        {child, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), MAKELPARAM(30, 66)},
                        {top, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), MAKELPARAM(30, 66)},
                        {child, WM_LBUTTONUP, 0, at},
                        {child, WM_KEYDOWN, VK_F4, 1},
                        {child, WM_KEYUP, VK_F4, static_cast<LPARAM>(0xC0000001u)},
                        {child, WM_CHAR, u'q', 1}}));
}

// Only what activation and the stylus bring.
LRESULT ActivationProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_ACTIVATE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_LBUTTONDOWN ||
        msg == WM_LBUTTONUP) {
        std::lock_guard guard(g_lock);
        g_seen.push_back({hwnd, msg, wparam, lparam});
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A tap on a window that is not in front brings it to the foreground before the tap reaches it; the window
// that was in front hears that it is no longer; keys then go to the tapped window.
TEST_F(ScreenTest, ATapActivatesTheWindowUnderTheStylus) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ActivationProc;
    wc.lpszClassName = u"Activated";
    RegisterClassW(&wc);
    auto make = [&](int top, int bottom) {
        const HWND h = CreateWindowExW(0, u"Activated", u"Activated", WS_VISIBLE, 0, top, 240, bottom - top,
                                       nullptr, nullptr, nullptr, nullptr);
        made_.push_back(h);
        return h;
    };
    const HWND upper = make(26, 150);
    const HWND lower = make(150, 294);
    auto settle = [] {
        std::vector<Received> seen;
        for (int i = 0; i < 40; ++i) {
            Pump();
            const auto more = Seen();
            seen.insert(seen.end(), more.begin(), more.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen;
    };
    settle();
    ASSERT_EQ(GetForegroundWindow(), lower);
    ASSERT_EQ(GetFocus(), lower);
    auto tap = [](int x, int y) {
        wire::InputRecord record{static_cast<std::uint8_t>(wire::InputType::kTap), x, y, 0};
        EXPECT_EQ(Server()->Call(wire::Kind::kInput, record), ERROR_SUCCESS);
    };
    tap(20, 40);
    const LPARAM at = MAKELPARAM(20, 14);
    EXPECT_EQ(settle(), (std::vector<Received>{
                            {lower, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(upper)},
                            {upper, WM_ACTIVATE, WA_CLICKACTIVE, reinterpret_cast<LPARAM>(lower)},
                            {lower, WM_KILLFOCUS, reinterpret_cast<WPARAM>(upper), 0},
                            {upper, WM_SETFOCUS, reinterpret_cast<WPARAM>(lower), 0},
                            {upper, WM_LBUTTONDOWN, MK_LBUTTON, at},
                            {upper, WM_LBUTTONUP, 0, at},
                        }));
    EXPECT_EQ(GetForegroundWindow(), upper);
    // A tap on the window in front changes nothing but the tap; a tap on the desktop's chrome neither.
    tap(20, 40);
    EXPECT_EQ(settle(),
              (std::vector<Received>{{upper, WM_LBUTTONDOWN, MK_LBUTTON, at}, {upper, WM_LBUTTONUP, 0, at}}));
    EXPECT_EQ(GetForegroundWindow(), upper);
    // A window that never takes the foreground gets its taps and leaves the foreground where it was.
    const HWND bar = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, u"Activated", u"", WS_VISIBLE, 0, 294,
                                     240, 26, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(bar);
    settle();
    EXPECT_EQ(GetForegroundWindow(), upper);
    tap(100, 300);
    EXPECT_EQ(settle(), (std::vector<Received>{{bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 6)},
                                               {bar, WM_LBUTTONUP, 0, MAKELPARAM(100, 6)}}));
    EXPECT_EQ(GetForegroundWindow(), upper);
}

TEST_F(ScreenTest, MetricsFollowTheScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    ReleaseDC(nullptr, screen);
    // A default top-level window fills the screen below the top bar.
    HWND h = CreateWindowExW(0, u"Followed", u"Default", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(h);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.bottom, 320);
}

// --- What other processes see --------------------------------------------------------------------------

using vsd::testing::RunDeviceTool;

gdi::Pixels Shot(const std::filesystem::path& device, const std::string& window = "") {
    return vsd::testing::ScreenShot(device, window);
}

void ExpectPicture(const std::string& name, const gdi::Pixels& pixels) {
    vsd::testing::ExpectMatchesReference("platform/window/tests/reference", name, pixels);
}

// A held clock, so that pictures of the chrome stay the same.
void HoldClock() {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const char16_t clock[] = u"12:00";
    RegSetValueExW(key, u"ScreenClock", 0, REG_SZ, reinterpret_cast<const BYTE*>(clock), sizeof clock);
    RegCloseKey(key);
}

// A window filled with one colour (0xRRGGBB).
HWND MakeSolid(std::uint32_t colour, RECT r, HWND parent, DWORD style = WS_CHILD | WS_VISIBLE) {
    HWND h = CreateWindowExW(0, u"Solid", u"Solid", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             parent, nullptr, nullptr, nullptr);
    // In time: it paints when the loop comes to it.
    SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(RGB(colour >> 16, colour >> 8, colour)));
    return h;
}

// A white top-level window whose red child lies behind a green one and in front of a blue one with a
// border; a grey panel and a yellow square lie apart.
struct Scene {
    HWND top, green, red, blue, panel, yellow;
};

Scene MakeScene(std::vector<HWND>& made) {
    Scene s{};
    s.top = CreateWindowExW(0, u"Followed", u"Scene", WS_VISIBLE, 0, 26, 240, 294, nullptr, nullptr, nullptr,
                            nullptr);
    made.push_back(s.top);
    // Each child goes behind the ones made before it.
    s.green = MakeSolid(0x00C000, {50, 0, 100, 40}, s.top);
    s.red = MakeSolid(0xFF0000, {20, 20, 80, 80}, s.top);
    s.blue = MakeSolid(0x0000FF, {60, 60, 160, 160}, s.top, WS_CHILD | WS_VISIBLE | WS_BORDER);
    s.panel = MakeSolid(0x808080, {0, 180, 150, 290}, s.top);
    s.yellow = MakeSolid(0xFFFF00, {190, 200, 230, 240}, s.top);
    return s;
}

// What the screen shows at points of the scene (its top-level window's client coordinates).
struct SceneColours {
    std::uint32_t kept;   // of the red child, which it keeps when it shrinks
    std::uint32_t alone;  // of the red child over the top-level window only
    std::uint32_t over;   // of the red child over the blue one
    std::uint32_t frame;  // of the red child over the blue one's border
    std::uint32_t front;  // of the green child over the red one
    std::uint32_t moved;  // where the red child moves to
    std::uint32_t panel;  // where it lands in the panel
    std::uint32_t apart;  // of the yellow child
    bool operator==(const SceneColours&) const = default;
};

void PrintTo(const SceneColours& c, std::ostream* os) {
    *os << std::hex << "{kept " << c.kept << ", alone " << c.alone << ", over " << c.over << ", frame "
        << c.frame << ", front " << c.front << ", moved " << c.moved << ", panel " << c.panel << ", apart "
        << c.apart << "}";
}

SceneColours ColoursOf(const gdi::Pixels& shot) {
    const auto at = [&](int x, int y) { return shot.argb[(y + 26) * shot.width + x] & 0xFFFFFFu; };
    return {at(30, 30), at(30, 60),  at(70, 70),  at(60, 70),
            at(60, 30), at(200, 50), at(40, 220), at(210, 220)};
}

// Whatever takes a visible window away from where it was, the windows now showing there paint that part
// again (their frames too); nothing else paints, and what moved paints in its new place.
TEST_F(ScreenTest, WhatAWindowLeavesIsPaintedByTheWindowsUnderIt) {
    constexpr std::uint32_t W = 0xFFFFFF, R = 0xFF0000, G = 0x00C000, B = 0x0000FF, Y = 0xFFFF00,
                            P = 0x808080;
    const std::uint32_t F = [] {
        const COLORREF c = GetSysColor(COLOR_WINDOWFRAME);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }();
    const auto device = g_device->root();
    struct Case {
        const char* what;
        std::function<void(const Scene&)> act;
        std::vector<HWND Scene::*> painted;
        SceneColours after;
    };
    const Case cases[] = {
        {"nothing happens", [](const Scene&) {}, {}, {R, R, R, R, G, W, P, Y}},
        {"destroyed",
         [](const Scene& s) { DestroyWindow(s.red); },
         {&Scene::top, &Scene::blue},
         {W, W, B, F, G, W, P, Y}},
        {"hidden",
         [](const Scene& s) { ShowWindow(s.red, SW_HIDE); },
         {&Scene::top, &Scene::blue},
         {W, W, B, F, G, W, P, Y}},
        {"hidden through SetWindowPos",
         [](const Scene& s) {
             SetWindowPos(s.red, nullptr, 0, 0, 0, 0,
                          SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         },
         {&Scene::top, &Scene::blue},
         {W, W, B, F, G, W, P, Y}},
        {"moved away",
         [](const Scene& s) { MoveWindow(s.red, 170, 20, 60, 60, TRUE); },
         {&Scene::top, &Scene::red, &Scene::blue},
         {W, W, B, F, G, R, P, Y}},
        {"moved without redrawing: the old picture stays",
         [](const Scene& s) {
             SetWindowPos(s.red, nullptr, 170, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
         },
         {},
         {R, R, R, R, G, W, P, Y}},
        {"shrunk",
         [](const Scene& s) {
             SetWindowPos(s.red, nullptr, 0, 0, 30, 30, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         },
         {&Scene::top, &Scene::red, &Scene::blue},
         {R, W, B, F, G, W, P, Y}},
        {"given another parent",
         [](const Scene& s) { SetParent(s.red, s.panel); },
         {&Scene::top, &Scene::red, &Scene::blue},
         {W, W, B, F, G, W, R, Y}},
        {"a top-level window over it closed: the screen is composed again, nobody paints",
         [&](const Scene&) {
             const HWND cover = MakeSolid(0xFF00FF, {0, 26, 120, 146}, nullptr, WS_VISIBLE);
             Pump();
             Seen();
             EXPECT_EQ(ColoursOf(Shot(device)),
                       (SceneColours{0xFF00FF, 0xFF00FF, 0xFF00FF, 0xFF00FF, 0xFF00FF, W, P, Y}));
             DestroyWindow(cover);
         },
         {},
         {R, R, R, R, G, W, P, Y}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene scene = MakeScene(made_);
        Pump();
        Seen();
        c.act(scene);
        Pump();
        std::vector<HWND> painted;
        for (const auto& r : Seen()) {
            if (r.message == WM_PAINT)
                painted.push_back(r.hwnd);
        }
        std::vector<HWND> expected;
        for (const auto member : c.painted)
            expected.push_back(scene.*member);
        std::sort(painted.begin(), painted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(painted, expected);
        EXPECT_EQ(ColoursOf(Shot(device)), c.after);
        DestroyWindow(scene.top);
        Pump();
    }
}

TEST(ReferencePictures, APainterSeenByAnotherProcessAndGoneWhenKilled) {
    HoldClock();
    const auto device = g_device->root();
    {
        Peer painter({"3060A0", "Hello screen"}, device, VSD_BINARY_DIR, "screen_painter");
        ASSERT_EQ(painter.ReadLine(), "ready");
        ExpectPicture("painter", Shot(device));
        ExpectPicture("painter_window", Shot(device, "Hello screen"));
        painter.Kill();
    }
    // Its windows went with it; the screen is the desktop again, without waiting for anything.
    ExpectPicture("desktop", Shot(device));
}

TEST(ReferencePictures, AHungPainterKeepsItsLastPixels) {
    HoldClock();
    const auto device = g_device->root();
    Peer painter({"20A040", "Hung", "hang"}, device, VSD_BINARY_DIR, "screen_painter");
    ASSERT_EQ(painter.ReadLine(), "ready");
    const gdi::Pixels pixels = Shot(device);
    ASSERT_EQ(pixels.width, 240);
    EXPECT_EQ(pixels.argb[200 * 240 + 120] & 0xFFFFFF, 0x20A040u);
    painter.Kill();
}

// A message box as the phone draws it: caption, the message wrapped, its buttons; a tap on one ends it, and
// the action key presses the default one.
TEST(ReferencePictures, MessageBoxDrawsAndAnswersTapsAndKeys) {
    HoldClock();
    const auto device = g_device->root();
    for (const bool tap : {true, false}) {
        std::promise<int> answered;
        std::thread box([&] {
            answered.set_value(MessageBoxW(nullptr, u"No contact was found for the name you said. Try again?",
                                           u"Voice Speed Dial", MB_YESNO | MB_DEFBUTTON2));
        });
        HWND found = nullptr;
        for (int i = 0; i < 6000 && found == nullptr; ++i) {  // 30 s: a loaded machine can be slow
            found = FindWindowW(u"Dialog", u"Voice Speed Dial");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(found, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its first paint
        if (tap)
            ExpectPicture("message_box", Shot(device));
        RECT yes{};
        GetWindowRect(GetDlgItem(found, IDYES), &yes);
        wire::InputRecord input{
            static_cast<std::uint8_t>(tap ? wire::InputType::kTap : wire::InputType::kKey),
            (yes.left + yes.right) / 2, (yes.top + yes.bottom) / 2, tap ? 0u : VK_RETURN};
        EXPECT_EQ(Server()->Call(wire::Kind::kInput, input), ERROR_SUCCESS);
        auto result = answered.get_future();
        EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        box.join();
        EXPECT_EQ(result.get(), tap ? IDYES : IDNO);  // tapped Yes; the action key presses the default, No
    }
}

// A program shows the wait cursor around a slow step: the screen shows it in its middle until the program
// sets the cursor it had before.
TEST(ReferencePictures, TheWaitCursorShowsWhileAProgramSetsIt) {
    HoldClock();
    const auto device = g_device->root();
    Peer painter({"3060A0", "Busy"}, device, VSD_BINARY_DIR, "screen_painter");
    ASSERT_EQ(painter.ReadLine(), "ready");
    const gdi::Pixels before = Shot(device);
    const HCURSOR arrow = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(arrow, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    ExpectPicture("wait_cursor", Shot(device));
    EXPECT_EQ(SetCursor(arrow), LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(Shot(device).argb, before.argb);
    painter.Kill();
}

// Tap-and-hold as the phone does it: while the stylus stays down the ring of red dots fills up around it;
// then the window under it is asked for its context menu (a child's parent hears of it too), and the ring
// goes.
TEST(ReferencePictures, ATapAndHoldShowsTheRingThenAsksForTheContextMenu) {
    HoldClock();
    RegisterFollowed();
    const auto device = g_device->root();
    const HWND top = CreateWindowExW(0, u"Followed", u"Hold", WS_VISIBLE, 0, 26, 240, 268, nullptr, nullptr,
                                     nullptr, nullptr);
    const HWND child = CreateWindowExW(0, u"Followed", u"", WS_CHILD | WS_VISIBLE, 40, 60, 160, 100, top,
                                       nullptr, nullptr, nullptr);
    Pump();
    const gdi::Pixels before = Shot(device);
    Seen();
    auto input = [](wire::InputType type) {
        wire::InputRecord record{static_cast<std::uint8_t>(type), 120, 136, 0};
        EXPECT_EQ(Server()->Call(wire::Kind::kInput, record), ERROR_SUCCESS);
    };
    input(wire::InputType::kDown);
    std::this_thread::sleep_for(std::chrono::milliseconds(wire::kHoldMilliseconds + 50));
    ExpectPicture("hold_ring", Shot(device));
    input(wire::InputType::kContextMenu);
    input(wire::InputType::kUp);
    std::vector<Received> seen;
    for (int i = 0; i < 200 && seen.size() < 4; ++i) {
        Pump();
        const auto more = Seen();
        seen.insert(seen.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const LPARAM at = MAKELPARAM(80, 50);
    const LPARAM screen_at = MAKELPARAM(120, 136);
    EXPECT_EQ(seen,
              (std::vector<Received>{{child, WM_LBUTTONDOWN, MK_LBUTTON, at},
                                     {child, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), screen_at},
                                     {top, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(child), screen_at},
                                     {child, WM_LBUTTONUP, 0, at}}));
    EXPECT_EQ(Shot(device).argb, before.argb);
    DestroyWindow(top);
}

TEST(Screens, EachDeviceHasItsOwn) {
    HoldClock();
    const auto other = MakeTestDevice("screen-other");
    ASSERT_EQ(RunDeviceTool(other, {"create", "--force", "--screen", "320x240@96"}), 0);
    Peer painter({"3060A0", "Only here"}, g_device->root(), VSD_BINARY_DIR, "screen_painter");
    ASSERT_EQ(painter.ReadLine(), "ready");
    const gdi::Pixels there = Shot(other);
    EXPECT_EQ(there.width, 320);
    EXPECT_EQ(there.height, 240);
    // Nothing of the painter: the middle of the other screen is its desktop's colour.
    EXPECT_NE(there.argb[120 * 320 + 160] & 0xFFFFFF, 0x3060A0u);
    painter.Kill();
    RunDeviceTool(other, {"stop-server"});
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
}

// --- Hostile surfaces ------------------------------------------------------------------------------------

int SealedMemfd(std::size_t size, bool seal) {
    const int fd = ::memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    if (seal)
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
    return fd;
}

TEST(HostileSurfaces, AreRefusedAndTheServerGoesOn) {
    // Something must run the server: a window of this process.
    HWND mine = CreateWindowExW(0, u"Dialog", u"Mine", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    RawClient client;
    ASSERT_EQ(client.Hello(), 0);
    const std::uint32_t own = client.CreateWindow(0);
    const std::uint32_t child = client.CreateWindow(own);
    ASSERT_NE(own, 0u);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    struct Case {
        const char* name;
        std::uint32_t hwnd;
        std::int32_t w, h, stride;
        int fd;
        long status;
    };
    const Case cases[] = {
        {"no descriptor", own, 10, 10, 40, -1, ERROR_INVALID_PARAMETER},
        {"a pipe", own, 10, 10, 40, pipe_fds[0], ERROR_ACCESS_DENIED},
        {"a memfd that can still shrink", own, 10, 10, 40, SealedMemfd(400, false), ERROR_ACCESS_DENIED},
        {"smaller than it claims", own, 100, 100, 400, SealedMemfd(400, true), ERROR_INVALID_PARAMETER},
        {"a stride shorter than a row", own, 10, 10, 4, SealedMemfd(400, true), ERROR_INVALID_PARAMETER},
        {"a negative size", own, -10, 10, 40, SealedMemfd(400, true), ERROR_INVALID_PARAMETER},
        {"larger than any screen", own, 100000, 10, 400000, SealedMemfd(400, true), ERROR_INVALID_PARAMETER},
        {"another process's window", HandleValue(mine), 10, 10, 40, SealedMemfd(400, true),
         ERROR_ACCESS_DENIED},
        {"a child window", child, 10, 10, 40, SealedMemfd(400, true), ERROR_ACCESS_DENIED},
        {"no window at all", 0x7FFFFFFF, 10, 10, 40, SealedMemfd(400, true), ERROR_INVALID_WINDOW_HANDLE},
        {"a good one", own, 10, 10, 40, SealedMemfd(400, true), ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        wire::SurfaceRequest request{c.hwnd, c.w, c.h, c.stride};
        EXPECT_EQ(client.CallPassing(wire::Kind::kAttachSurface, request, c.fd), c.status) << c.name;
        if (c.fd >= 0)
            ::close(c.fd);
    }
    ::close(pipe_fds[1]);
    // The server goes on for everyone else.
    wire::ComposeRequest compose{};
    wire::ScreenAnswer answer;
    EXPECT_EQ(Server()->Call(wire::Kind::kComposeScreen, compose, answer), ERROR_SUCCESS);
    EXPECT_EQ(answer.width, 240);
    DestroyWindow(mine);
}

}  // namespace
}  // namespace vsd::window::testing
