// The engine as programs meet it: creating and initializing it through COM on an existing model of the
// default size, and the tag count query that the dialer and the sync service make.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/com_ptr.h"
#include "contracts/engine_interface.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"

namespace vsd::engine {
namespace {

// A device with the suite installed and a model file created by a first engine.
class InstalledEngineDevice {
  public:
    InstalledEngineDevice() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vsd-engine-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        std::string error;
        ok_ = vsd::CreateDevice(root_, true, &error);
        vsd::SetDeviceRootForProcess(root_);
        const std::string install =
            "VSD_DEVICE='" + root_.string() + "' " VSD_BINARY_DIR "/bin/vsd-device install >/dev/null";
        ok_ = ok_ && std::system(install.c_str()) == 0 &&
              SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const bool created =
            static_cast<bool>(Create());  // released at once, it leaves the model file behind
        ok_ = ok_ && created;
    }
    ~InstalledEngineDevice() {
        CoUninitialize();
        vsd::SetDeviceRootForProcess({});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }

    // A created and initialized engine, or null.
    static vsd::ComPtr<IVoiceTagEngine> Create() {
        vsd::ComPtr<IVoiceTagEngine> engine;
        if (FAILED(CoCreateInstance(CLSID_VoiceTagEngine, nullptr, CLSCTX_INPROC_SERVER, IID_IVoiceTagEngine,
                                    engine.PutVoid())) ||
            engine->Initialize(0) != S_OK) {
            return {};
        }
        return engine;
    }

  private:
    std::filesystem::path root_;
    bool ok_ = false;
};

void BM_CreateAndInitialize(benchmark::State& state) {
    InstalledEngineDevice device;
    if (!device.ok()) {
        state.SkipWithError("no device with the suite installed");
        return;
    }
    for (auto _ : state) {
        vsd::ComPtr<IVoiceTagEngine> engine = InstalledEngineDevice::Create();
        if (!engine) {
            state.SkipWithError("the engine did not start");
            break;
        }
        state.PauseTiming();
        engine.Reset();  // saves the model and writes the system records: not part of the start-up
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateAndInitialize)->Unit(benchmark::kMillisecond);

void BM_GetInfoTagCount(benchmark::State& state) {
    InstalledEngineDevice device;
    const vsd::ComPtr<IVoiceTagEngine> engine =
        device.ok() ? InstalledEngineDevice::Create() : vsd::ComPtr<IVoiceTagEngine>();
    if (!engine) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) {
        InfoRequest request;
        request.code = kInfoTagCount;
        engine->GetInfo(&request);
        benchmark::DoNotOptimize(request.value);
    }
}
BENCHMARK(BM_GetInfoTagCount)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vsd::engine

BENCHMARK_MAIN();
