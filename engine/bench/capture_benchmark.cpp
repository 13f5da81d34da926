// What the capture path costs: the 33-tap resampler alone, the capture stages (noise suppression and gain)
// alone, and the whole path at 44100 Hz through the
// device's virtual microphone (driver thread, queueing, resampling), in CPU time per second of audio; and, in
// real time, how long after a block is complete at the driver it reaches the reader.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/capture_stages.h"
#include "engine/wave_capture.h"
#include "platform/audio/audio_config.h"
#include "platform/core/device.h"
#include "platform/device/device_setup.h"
#include "platform/testing/temp_device.h"

namespace vsd::engine {
namespace {

constexpr double kBlockSeconds = 0.080;

// A throw-away device with the given pacing, for the length of one benchmark.
class BenchDevice {
  public:
    explicit BenchDevice(vsd::audio::Pacing pacing) {
        vsd::audio::AudioConfig config;
        config.pacing = pacing;
        vsd::audio::SaveAudioConfig(config);
    }

  private:
    vsd::testing::CreatedTempDevice device_{"bench"};
};

// CPU time of this process, all threads (the driver thread included).
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU share of one core that `blocks` of 80 ms cost in real time, from the CPU seconds they took.
void ReportShare(benchmark::State& state, double blocks, double cpu_seconds) {
    state.counters["audio_s"] = blocks * kBlockSeconds;
    state.counters["cpu_us_per_audio_s"] = cpu_seconds * 1e6 / (blocks * kBlockSeconds);
    state.counters["core_pct"] = cpu_seconds * 100 / (blocks * kBlockSeconds);
}

void BM_Resample(benchmark::State& state) {
    const auto rate = static_cast<DWORD>(state.range(0));
    const int n = static_cast<int>(rate * kBlockMs / 1000);
    std::vector<std::int16_t> buffer(kResampleHistory + n);
    std::uint32_t seed = 12345;
    for (auto& s : buffer) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(seed >> 16);
    }
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        ResampleBlock(buffer.data(), n, rate, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    ReportShare(state, static_cast<double>(state.iterations()), ProcessCpuSeconds() - cpu_start);
}
BENCHMARK(BM_Resample)->Arg(11025)->Arg(16000)->Arg(22050)->Arg(44100);

// The capture stages on one 80 ms block at 8000 Hz: the noise suppressor (Arg: its most suppression in dB,
// -1 for "off") followed by the installed input gain.
void BM_CaptureStages(benchmark::State& state) {
    const NoiseSuppression suppression =
        state.range(0) < 0 ? NoiseSuppression{} : NoiseSuppression{true, static_cast<int>(state.range(0))};
    CaptureStages stages(suppression, InstalledInputGain());
    std::array<std::int16_t, kCaptureBlockSamples> block{};
    std::uint32_t seed = 12345;
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        for (auto& s : block) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768) / 16;
        }
        stages.Apply(block);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    ReportShare(state, static_cast<double>(state.iterations()), ProcessCpuSeconds() - cpu_start);
}
BENCHMARK(BM_CaptureStages)->Arg(-1)->Arg(15);

// The whole path in fast pacing: every block is ready as soon as the reader wants it, so the time measured is
// what the driver thread, the queue and the resampler cost (plus the virtual microphone's noise source).
void BM_CapturePath(benchmark::State& state) {
    BenchDevice device(vsd::audio::Pacing::kFast);
    ResamplingCapture capture;
    if (capture.OpenAtRate(kCaptureBuffers, nullptr, static_cast<DWORD>(state.range(0))) != 0 ||
        capture.Start() != 0) {
        state.SkipWithError("capture could not be started");
        return;
    }
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        if (capture.Read8k(out.data(), kCaptureBlockSamples) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double cpu = ProcessCpuSeconds() - cpu_start;
    capture.Close();
    ReportShare(state, static_cast<double>(state.iterations()), cpu);
}
BENCHMARK(BM_CapturePath)->Arg(8000)->Arg(44100)->MeasureProcessCPUTime()->UseRealTime();

// Real time: the delay from the moment a block is complete at the driver (start + (k + 1) x 80 ms) until
// Read8k returns it, over 4 s of audio at 44100 Hz, and the CPU the whole path takes meanwhile.
void BM_DeliveryDelay(benchmark::State& state) {
    BenchDevice device(vsd::audio::Pacing::kRealTime);
    constexpr int kBlocks = 50;
    double total_ms = 0, max_ms = 0;
    int lost = 0;
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        ResamplingCapture capture;
        if (capture.OpenAtRate(kCaptureBuffers, nullptr, 44100) != 0) {
            state.SkipWithError("capture could not be opened");
            return;
        }
        if (capture.Start() != 0) {
            state.SkipWithError("capture could not be started");
            return;
        }
        // Start returns once the driver runs (waveInStart is its last step).
        const auto start = std::chrono::steady_clock::now();
        std::array<std::int16_t, kCaptureBlockSamples> out{};
        for (int k = 0; k < kBlocks; ++k) {
            if (capture.Read8k(out.data(), kCaptureBlockSamples) != 0) {
                ++lost;
                continue;
            }
            const auto due = start + std::chrono::microseconds((k + 1) * 80000);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
            total_ms += ms;
            max_ms = std::max(max_ms, ms);
        }
        capture.Close();
    }
    const double reads = static_cast<double>(state.iterations()) * kBlocks;
    ReportShare(state, reads, ProcessCpuSeconds() - cpu_start);
    state.counters["mean_delay_ms"] = total_ms / reads;
    state.counters["max_delay_ms"] = max_ms;
    state.counters["failed_reads"] = lost;
}
BENCHMARK(BM_DeliveryDelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Real time with a busy reader: the engine thread does nothing for `busy` ms, then reads what the driver
// kept. Every block must still arrive (50 buffers hold 4 s).
void BM_BusyReader(benchmark::State& state) {
    BenchDevice device(vsd::audio::Pacing::kRealTime);
    const auto busy_ms = static_cast<DWORD>(state.range(0));
    int lost = 0, blocks = 0;
    for (auto _ : state) {
        ResamplingCapture capture;
        if (capture.OpenAtRate(kCaptureBuffers, nullptr, 44100) != 0 || capture.Start() != 0) {
            state.SkipWithError("capture could not be started");
            return;
        }
        Sleep(busy_ms);
        const LONG waiting = capture.blocks_captured();
        std::array<std::int16_t, kCaptureBlockSamples> out{};
        for (LONG k = 0; k < waiting; ++k) {
            lost += capture.Read8k(out.data(), kCaptureBlockSamples) != 0;
        }
        blocks += waiting;
        capture.Close();
    }
    state.counters["blocks_waiting"] = blocks;
    state.counters["failed_reads"] = lost;
}
BENCHMARK(BM_BusyReader)->Arg(3900)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vsd::engine

BENCHMARK_MAIN();
