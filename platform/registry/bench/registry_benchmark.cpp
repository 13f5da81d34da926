// Costs of the registry calls the engine makes on every Initialize and after every operation: open the key,
// read a value, close; and a value written (one transaction).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/testing/child_process.h"

namespace {

// A fresh device with the engine's settings key.
class Device {
  public:
    Device() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr);
        const DWORD size = 409600;
        RegSetValueExW(key, u"ModelSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
        RegCloseKey(key);
    }

  private:
    vsd::testing::ScopedTempDevice device_;
};

void BM_OpenQueryClose(benchmark::State& state) {
    Device device;
    for (auto _ : state) {
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_READ, &key);
        DWORD value = 0, size = sizeof value;
        RegQueryValueExW(key, u"ModelSize", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_OpenQueryClose);

void BM_SetValue(benchmark::State& state) {
    Device device;
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_ALL_ACCESS, &key);
    DWORD count = 0;
    for (auto _ : state) {
        ++count;
        RegSetValueExW(key, u"TotalTrainedCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                       sizeof count);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_SetValue);

}  // namespace

BENCHMARK_MAIN();
