// What the screen costs: painting a full 240 x 320 window and composing the screen, a tap until its repaint
// is on the screen, a 40-character DrawTextW, and a screenshot (compose, read the screen, encode the PNG).
#include <benchmark/benchmark.h>

#include <fstream>

#include "platform/core/device.h"
#include "platform/gdi/picture.h"
#include "platform/window/connection.h"
#include "platform/window/paint.h"
#include "platform/window/protocol.h"
#include "platform/window/window_system.h"

namespace {

constexpr char16_t kLine[] = u"Say the name of a contact after the beep";  // 40 characters

int g_paints = 0;

LRESULT PaintingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_LBUTTONDOWN) {
        InvalidateRect(hwnd, nullptr, FALSE);  // a tap changes what the window shows
        return 0;
    }
    if (msg == WM_PAINT) {
        ++g_paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        RECT text{12, client.bottom - 80, client.right - 12, client.bottom - 20};
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, kLine, -1, &text, DT_WORDBREAK);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND FullScreenWindow() {
    static const HWND hwnd = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vsd-sbench-XXXXXX").string();
        ::mkdtemp(pattern.data());
        std::filesystem::create_directories(std::filesystem::path(pattern) / "fs");
        vsd::SetDeviceRootForProcess(pattern);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PaintingProc;
        wc.lpszClassName = u"BenchPainter";
        RegisterClassW(&wc);
        HWND made = CreateWindowExW(0, u"BenchPainter", u"Bench", WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                    nullptr, nullptr, nullptr);
        UpdateWindow(made);
        return made;
    }();
    return hwnd;
}

void Compose() {
    vsd::wire::ComposeRequest request{};
    vsd::wire::ScreenAnswer answer;
    vsd::window::Server()->Call(vsd::wire::Kind::kComposeScreen, request, answer);
}

void BM_PaintAndComposeFullScreen(benchmark::State& state) {
    const HWND hwnd = FullScreenWindow();
    for (auto _ : state) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        Compose();
    }
}
BENCHMARK(BM_PaintAndComposeFullScreen)->UseRealTime();

// A tap through the server (as the device tool sends it) until the window it changed has painted and the
// screen is composed again (as the live view looks at it).
void BM_InputToPaint(benchmark::State& state) {
    FullScreenWindow();
    vsd::wire::InputRecord tap{static_cast<std::uint8_t>(vsd::wire::InputType::kTap), 120, 160, 0};
    for (auto _ : state) {
        const int before = g_paints;
        vsd::window::Server()->Call(vsd::wire::Kind::kInput, tap);
        MSG msg;
        while (g_paints == before && GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        Compose();
    }
}
BENCHMARK(BM_InputToPaint)->UseRealTime();

void BM_DrawText40Characters(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 240, 40);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    RECT r{0, 0, 240, 40};
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawTextW(dc, kLine, 40, &r, DT_SINGLELINE | DT_LEFT));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
BENCHMARK(BM_DrawText40Characters);

void BM_Screenshot(benchmark::State& state) {
    FullScreenWindow();
    for (auto _ : state) {
        Compose();
        std::ifstream in(vsd::DeviceRunDir() / vsd::wire::kScreenFile, std::ios::binary);
        vsd::gdi::Pixels pixels{240, 320, std::vector<std::uint32_t>(240 * 320), false};
        in.read(reinterpret_cast<char*>(pixels.argb.data()), 240 * 320 * 4);
        std::vector<std::uint8_t> png;
        vsd::gdi::EncodePng(pixels, png);
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK(BM_Screenshot)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
