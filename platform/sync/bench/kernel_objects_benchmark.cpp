// Costs of the kernel objects: a named mutex taken and given back (the engine does this around every method),
// creating and closing a named object (which also prunes dead holders), and an event handed between two
// threads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/sync/sync.h"
#include "platform/testing/child_process.h"

namespace {

using Device = vsd::testing::ScopedTempDevice;

void BM_NamedMutexWaitRelease(benchmark::State& state) {
    Device device;
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Quendar SAPI");
    for (auto _ : state) {
        WaitForSingleObject(mutex, 5000);
        ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
}
BENCHMARK(BM_NamedMutexWaitRelease);

void BM_CriticalSectionEnterLeave(benchmark::State& state) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}
BENCHMARK(BM_CriticalSectionEnterLeave);

// With `range(0)` other named objects alive, each create scans and prunes them.
void BM_NamedMutexCreateClose(benchmark::State& state) {
    Device device;
    std::vector<HANDLE> others;
    for (int i = 0; i < state.range(0); ++i) {
        others.push_back(
            CreateMutexW(nullptr, FALSE, (u"Other" + std::u16string(1, char16_t(u'A' + i))).c_str()));
    }
    for (auto _ : state)
        CloseHandle(CreateMutexW(nullptr, FALSE, u"QuendarKRMSetting_Mutex"));
    for (HANDLE h : others)
        CloseHandle(h);
}
BENCHMARK(BM_NamedMutexCreateClose)->Arg(0)->Arg(16);

void BM_NamedEventPingPong(benchmark::State& state) {
    Device device;
    const HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, u"Ping");
    const HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, u"Pong");
    bool stop = false;
    std::thread partner([&] {
        for (;;) {
            WaitForSingleObject(ping, INFINITE);
            if (stop)
                break;
            SetEvent(pong);
        }
    });
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    SetEvent(ping);
    partner.join();
    CloseHandle(ping);
    CloseHandle(pong);
}
BENCHMARK(BM_NamedEventPingPong);

}  // namespace

BENCHMARK_MAIN();
