// A program of the device that paints, for the screen tests: screen_painter COLOR TITLE [hang]. Its window
// fills the default place with COLOR (hex RRGGBB), shows TITLE and a framed child; it says "ready" once
// painted, then serves messages until it is killed ("hang": stops serving them instead).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/core/text.h"
#include "platform/window/paint.h"

namespace {

LRESULT PainterProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        WCHAR title[64];
        GetWindowTextW(hwnd, title, 64);
        RECT client;
        GetClientRect(hwnd, &client);
        RECT band{0, client.bottom - 60, client.right, client.bottom - 20};
        FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, title, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT ChildProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        DrawTextW(dc, u"Child", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
    const vsd::WString title = vsd::FromUtf8(argv[2]);
    const bool hang = argc > 3 && std::string(argv[3]) == "hang";
    WNDCLASSW wc{};
    wc.lpfnWndProc = PainterProc;
    wc.lpszClassName = u"Painter";
    wc.hbrBackground = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    RegisterClassW(&wc);
    WNDCLASSW child{};
    child.lpfnWndProc = ChildProc;
    child.lpszClassName = u"PainterChild";
    RegisterClassW(&child);
    HWND hwnd =
        CreateWindowExW(0, u"Painter", title.c_str(), WS_VISIBLE | WS_CLIPCHILDREN, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"PainterChild", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 40, hwnd, nullptr, nullptr,
                    nullptr);
    if (hwnd == nullptr)
        return 1;
    // Paint everything that is due, then tell the test.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    std::printf("ready\n");
    std::fflush(stdout);
    if (hang) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
