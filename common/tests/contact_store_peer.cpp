// Another program of the device that listens to the contact store: opens a ContactStore with its window for
// notifications, prints "ready", then one line "MESSAGE ITEM" (both hexadecimal) per item message it gets.
#include <cstdio>

#include "common/contact_store.h"
#include "platform/window/window.h"

namespace vsd::testing {
namespace {

LRESULT PeerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg >= 0x8100 && msg <= 0x8107) {
        std::printf("0x%X 0x%08X\n", msg, static_cast<unsigned>(wparam));
        std::fflush(stdout);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace
}  // namespace vsd::testing

using namespace vsd::testing;

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = u"ContactsPeer";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(u"ContactsPeer", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    vsd::ContactStore store;
    if (!window || !store.Open(window, true)) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
