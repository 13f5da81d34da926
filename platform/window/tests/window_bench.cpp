// What messages cost: posting within a thread, sending to another thread, and a device-wide look-up and send
// to another process through the device server.
#include <benchmark/benchmark.h>

#include <future>
#include <sstream>
#include <thread>

#include "platform/core/device.h"
#include "platform/window/tests/peer.h"
#include "platform/window/window.h"

namespace {

// Each benchmark sets up its window or peer before the timed loop, so that set-up stays out of the
// figures. Device() prepares the process once, and it is reached through MakeWindow() or directly
// before other window calls. AddingProc answers kAdd, so a send there has a result to carry back
// across the thread; the peer answers the same message in its own process.
constexpr UINT kAdd = WM_USER + 1;  // window_test_peer answers wParam + lParam

LRESULT AddingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kAdd)
        return static_cast<LRESULT>(wparam) + lparam;
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A device of its own for the benchmarks, and a class to make windows of.
const std::filesystem::path& Device() {
    // The initializer of a local static runs once, even when two threads arrive together; later
    // calls only return the path.
    static const std::filesystem::path root = [] {
        // mkdtemp replaces the X's in place, so this string holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vsd-wbench-XXXXXX").string();
        ::mkdtemp(pattern.data());
        std::filesystem::create_directories(std::filesystem::path(pattern) / "fs");
        vsd::SetDeviceRootForProcess(pattern);
        WNDCLASSW wc{};
        wc.lpfnWndProc = AddingProc;
        wc.lpszClassName = u"BenchWindow";
        RegisterClassW(&wc);
        return std::filesystem::path(pattern);
    }();
    return root;
}

HWND MakeWindow() {
    // Called for its effect: the class must be registered before the window is made.
    Device();
    return CreateWindowExW(0, u"BenchWindow", u"Bench", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

void BM_PostAndGetOnOneThread(benchmark::State& state) {
    const HWND hwnd = MakeWindow();
    MSG msg;
    for (auto _ : state) {
        PostMessageW(hwnd, WM_USER, 1, 2);
        GetMessageW(&msg, nullptr, 0, 0);
        DispatchMessageW(&msg);
    }
    DestroyWindow(hwnd);
}
BENCHMARK(BM_PostAndGetOnOneThread);

void BM_SendToAnotherThread(benchmark::State& state) {
    std::promise<HWND> made;
    std::thread worker([&] {
        // Made on the worker, so the window belongs to that thread.
        made.set_value(MakeWindow());
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
    });
    const HWND hwnd = made.get_future().get();
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageW(hwnd, kAdd, 1, 2));
    // Ends the worker's loop; without it the join would wait forever.
    PostThreadMessageW(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
    worker.join();
}
// The work is shared with another thread, so elapsed time is measured, not this thread's processor
// time.
BENCHMARK(BM_SendToAnotherThread)->UseRealTime();

void BM_FindWindowOfTheDevice(benchmark::State& state) {
    const HWND hwnd = MakeWindow();
    for (auto _ : state)
        benchmark::DoNotOptimize(FindWindowW(u"BenchWindow", nullptr));
    DestroyWindow(hwnd);
}
BENCHMARK(BM_FindWindowOfTheDevice)->UseRealTime();

void BM_SendToAnotherProcess(benchmark::State& state) {
    vsd::window::testing::Peer peer({"BenchPeer", "Peer"}, Device(), VSD_BINARY_DIR);
    std::istringstream ready(peer.ReadLine());
    std::string word;
    std::uintptr_t value = 0;
    ready >> word >> value;
    const HWND hwnd = reinterpret_cast<HWND>(value);
    if (word != "ready") {
        state.SkipWithError("no peer");
        return;
    }
    for (auto _ : state) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(hwnd, kAdd, 1, 2, SMTO_NORMAL, 5000, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SendToAnotherProcess)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
