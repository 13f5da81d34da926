// Looking up texts: a program asks for dozens of keys and the file is read once, so a look-up costs a
// write-time check and a scan of the cached text. Measured on a text file of 3 language sections of 200 keys
// each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"
#include "platform/fs/files.h"
#include "platform/testing/child_process.h"

using vsd::TextResourceFile;

namespace vsd {
namespace {

constexpr LPCWSTR kText = u"\\Windows\\Halvo_COM.ini";

class BenchDevice {
  public:
    BenchDevice() {
        std::string error;
        vsd::CreateDevice(device_.root(), false, &error);
        vsd::SetDeviceRootForProcess(device_.root());
        vsd::WString text(1, 0xFEFF);
        for (const char16_t* section : {u"0x09", u"0x04, 0x02", u"0x07"}) {
            text.append(u"[").append(section).append(u"]\r\n");
            for (int i = 0; i < 200; ++i) {
                const vsd::WString number = vsd::FromUtf8(std::to_string(i));
                text.append(u"Key").append(number).append(u"=Text number ").append(number);
                text.append(u" of the voice dialer\r\n");
            }
            text += u"\r\n";
        }
        const vsd::UniqueFileHandle file(
            CreateFileW(kText, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size() * 2), &written, nullptr);
    }
    ~BenchDevice() { vsd::SetDeviceRootForProcess({}); }

  private:
    vsd::testing::TempDevice device_;
};

BenchDevice& Device() {
    static BenchDevice device;
    return device;
}

// The last key of the English section: the longest scan in a cached file.
void BM_GetValueCached(benchmark::State& state) {
    Device();
    TextResourceFile file;
    file.SetPath(kText);
    WCHAR value[128];
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.GetValue(u"0x09", u"Key199", nullptr, value, 128, FALSE, FALSE));
    }
}
BENCHMARK(BM_GetValueCached);

// The UI language's section lacks the key: three more sections are tried, the unnamed one last.
void BM_GetLocalizedValueFallingBack(benchmark::State& state) {
    Device();
    TextResourceFile file;
    file.SetPath(kText);
    WCHAR value[128];
    for (auto _ : state) {
        file.GetLocalizedValue(u"Missing", value, 128);
        benchmark::DoNotOptimize(value[0]);
    }
}
BENCHMARK(BM_GetLocalizedValueFallingBack);

// A fresh object per look-up: what a program pays when it does not keep its TextResourceFile.
void BM_GetValueFirstRead(benchmark::State& state) {
    Device();
    WCHAR value[128];
    for (auto _ : state) {
        TextResourceFile file;
        file.SetPath(kText);
        benchmark::DoNotOptimize(file.GetValue(u"0x09", u"Key100", nullptr, value, 128, FALSE, FALSE));
    }
}
BENCHMARK(BM_GetValueFirstRead);

void BM_SetValueReplacing(benchmark::State& state) {
    Device();
    TextResourceFile file;
    file.SetPath(kText);
    for (auto _ : state) {
        benchmark::DoNotOptimize(file.SetValue(u"0x07", u"Key100", u"Replaced text of the voice dialer"));
    }
}
BENCHMARK(BM_SetValueReplacing);

}  // namespace
}  // namespace vsd

BENCHMARK_MAIN();
