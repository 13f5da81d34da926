// What creating an object through COM costs once its server is loaded: the registry look-up, the factory and
// the object, as every program of the suite does for the engine.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/com/tests/test_device.h"

namespace {

void BM_CoCreateInstanceAndRelease(benchmark::State& state) {
    static const auto root = vsd::com::testing::InstallTestDevice(VSD_BINARY_DIR);
    if (root.empty()) {
        state.SkipWithError("no test device");
        return;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (auto _ : state) {
        ICounter* counter = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                                    reinterpret_cast<void**>(&counter)))) {
            state.SkipWithError("CoCreateInstance failed");
            break;
        }
        counter->Release();
    }
    CoUninitialize();
}
BENCHMARK(BM_CoCreateInstanceAndRelease);

void BM_BstrAllocateAndFree(benchmark::State& state) {
    for (auto _ : state) {
        BSTR text = SysAllocString(u"Quendar Voice Speed Dial");
        benchmark::DoNotOptimize(text);
        SysFreeString(text);
    }
}
BENCHMARK(BM_BstrAllocateAndFree);

}  // namespace

BENCHMARK_MAIN();
