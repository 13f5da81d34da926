// Another program of the device for the cross-process window tests.
//
//   window_test_peer CLASS TITLE   makes a window and serves it; prints "ready HWND MESSAGE SERVER" (MESSAGE:
//                                  the number of "Quendar Test Broadcast", SERVER: the device server's
//                                  process id), then one line per event below
//   window_test_peer CLASS TITLE --second-thread
//                                  the same, with a second thread serving a window of class CLASS "Second"
//                                  (made before "ready"), which goes on answering while the first is busy
//   window_test_peer --find CLASS  prints "found HWND" (0 when there is none) and ends
//
// Messages of the window: kAdd answers wParam + lParam; kHang prints "hanging" and waits for a line on stdin;
// kCallBack sends kDouble to the window in lParam and answers its answer + 1; a posted kNote prints
// "note WPARAM"; the broadcast message prints "got WPARAM LPARAM"; WM_COPYDATA prints "copy TAG TEXT" and
// answers the block's size. WM_CLOSE ends the program.
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "platform/core/text.h"
#include "platform/window/window.h"

namespace {

constexpr UINT kAdd = WM_USER + 1;
constexpr UINT kHang = WM_USER + 2;
constexpr UINT kCallBack = WM_USER + 3;
constexpr UINT kDouble = WM_USER + 4;
constexpr UINT kNote = WM_USER + 5;

UINT g_broadcast = 0;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == g_broadcast) {
        Say("got " + std::to_string(wparam) + " " + std::to_string(lparam));
        return 1;
    }
    switch (msg) {
        case kAdd:
            return static_cast<LRESULT>(wparam) + lparam;
        case kHang: {
            Say("hanging");
            std::string line;
            std::getline(std::cin, line);
            return 0;
        }
        case kCallBack:
            return SendMessageW(reinterpret_cast<HWND>(lparam), kDouble, wparam, 0) + 1;
        case kNote:
            Say("note " + std::to_string(wparam));
            return 0;
        case WM_COPYDATA: {
            const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            Say("copy " + std::to_string(block->dwData) + " " +
                std::string(static_cast<const char*>(block->lpData), block->cbData));
            return static_cast<LRESULT>(block->cbData);
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

// Registers the class and makes its window, as the first of this program's windows or a further one.
HWND MakeWindow(const vsd::WString& class_name, const vsd::WString& title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = class_name.c_str();
    if (!RegisterClassW(&wc))
        return nullptr;
    return CreateWindowExW(0, class_name.c_str(), title.c_str(), 0, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                           nullptr);
}

void Serve() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--find") {
        const HWND hwnd = FindWindowW(vsd::FromUtf8(argv[2]).c_str(), nullptr);
        Say("found " + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)));
        return 0;
    }
    const bool second_thread = argc == 4 && std::string(argv[3]) == "--second-thread";
    if (argc != 3 && !second_thread)
        return 2;
    const auto class_name = vsd::FromUtf8(argv[1]);
    const auto title = vsd::FromUtf8(argv[2]);
    const HWND hwnd = MakeWindow(class_name, title);
    if (!hwnd)
        return 1;
    if (second_thread) {
        std::promise<bool> made;
        std::thread([&made, name = class_name + u"Second", title] {
            const bool ok = MakeWindow(name, title) != nullptr;
            made.set_value(ok);
            if (ok)
                Serve();
        }).detach();  // serves until the program ends
        if (!made.get_future().get())
            return 1;
    }
    g_broadcast = RegisterWindowMessageW(u"Quendar Test Broadcast");
    DWORD server_pid = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &server_pid);
    Say("ready " + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) + " " +
        std::to_string(g_broadcast) + " " + std::to_string(server_pid));
    Serve();
    return 0;
}
