// What the device's capture costs: CPU time of the driver thread per second of captured audio (virtual
// microphone at 44100 Hz, speech resampled from 8 kHz files, room noise), and the delay from the moment a
// block is complete at the driver to its callback.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio/audio_config.h"
#include "platform/audio/microphone.h"
#include "platform/audio/mmsystem.h"
#include "platform/core/device.h"

namespace {

using namespace vsd::audio;
using Clock = std::chrono::steady_clock;

constexpr DWORD kRate = 44100;
constexpr std::size_t kBlockFrames = kRate * 80 / 1000;  // 3528
constexpr int kBuffers = 50;

class BenchDevice {
  public:
    explicit BenchDevice(Pacing pacing) {
        root_ = std::filesystem::temp_directory_path() / ("vsd-audio-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        vsd::SetDeviceRootForProcess(root_);
        AudioConfig config;
        config.pacing = pacing;
        SaveAudioConfig(config);
    }
    ~BenchDevice() {
        vsd::SetDeviceRootForProcess({});
        std::filesystem::remove_all(root_);
    }

  private:
    std::filesystem::path root_;
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Session {
    std::atomic<int> blocks{0};
    int wanted = 0;
    double cpu_first = 0, cpu_last = 0;
    Clock::time_point start;
    std::vector<double> delays_us;
    std::atomic<bool> done{false};
};

// Runs on the driver thread; recycles each buffer at once so the driver is the only work measured.
void RecordBlock(HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != WIM_DATA)
        return;
    auto* session = reinterpret_cast<Session*>(instance);
    if (session->done)
        return;
    const int block = ++session->blocks;
    const auto arrival = session->start + std::chrono::microseconds(80'000LL * block);
    session->delays_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - arrival).count());
    if (block == 1)
        session->cpu_first = ThreadCpuSeconds();
    session->cpu_last = ThreadCpuSeconds();
    if (block >= session->wanted) {
        session->done = true;
        return;
    }
    waveInAddBuffer(handle, reinterpret_cast<WAVEHDR*>(param1), sizeof(WAVEHDR));
}

// Captures `blocks` blocks; the utterances queued beforehand are resampled from 8 kHz on the driver thread.
void Capture(Session& session, int blocks) {
    session.wanted = blocks;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
    HWAVEIN in = nullptr;
    if (waveInOpen(&in, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&RecordBlock),
                   reinterpret_cast<DWORD_PTR>(&session), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        return;
    }
    std::vector<std::vector<BYTE>> data(kBuffers, std::vector<BYTE>(kBlockFrames * 2));
    std::vector<WAVEHDR> headers(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(data[i].data());
        headers[i].dwBufferLength = static_cast<DWORD>(data[i].size());
        waveInPrepareHeader(in, &headers[i], sizeof(WAVEHDR));
        waveInAddBuffer(in, &headers[i], sizeof(WAVEHDR));
    }
    session.start = Clock::now();
    waveInStart(in);
    while (!session.done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    waveInReset(in);
    for (auto& header : headers)
        waveInUnprepareHeader(in, &header, sizeof(WAVEHDR));
    waveInClose(in);
}

// Queues a spoken digit (8 kHz) `count` times; false when the recordings are missing.
bool QueueSpeech(int count) {
    const std::filesystem::path speech = VSD_SPEECH_DIR "/3_george_0.wav";
    for (int i = 0; i < count; ++i) {
        if (!QueueUtterance(speech).empty())
            return false;
    }
    return true;
}

// Driver thread CPU per second of audio, as fast as the reader takes it. Arg: utterances queued per 10 s.
void BM_CaptureDriverCpu(benchmark::State& state) {
    BenchDevice device(Pacing::kFast);
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!QueueSpeech(static_cast<int>(state.range(0))))
            return state.SkipWithError("no speech recordings");
        state.ResumeTiming();
        Session session;
        Capture(session, 125);  // 10 s of audio
        cpu += session.cpu_last - session.cpu_first;
        audio += (session.blocks - 1) * 0.08;
    }
    state.counters["driver_cpu_percent_of_core"] = 100.0 * cpu / audio;
    state.counters["audio_seconds"] = audio;
}
BENCHMARK(BM_CaptureDriverCpu)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

// Real time: how late each callback comes after its block's last sample was due.
void BM_BlockDeliveryDelay(benchmark::State& state) {
    BenchDevice device(Pacing::kRealTime);
    std::vector<double> delays;
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        if (!QueueSpeech(2))
            return state.SkipWithError("no speech recordings");
        Session session;
        Capture(session, 25);  // 2 s
        delays.insert(delays.end(), session.delays_us.begin(), session.delays_us.end());
        cpu += session.cpu_last - session.cpu_first;
        audio += (session.blocks - 1) * 0.08;
    }
    std::sort(delays.begin(), delays.end());
    double sum = 0;
    for (double d : delays)
        sum += d;
    state.counters["delay_mean_us"] = delays.empty() ? 0 : sum / static_cast<double>(delays.size());
    state.counters["delay_median_us"] = delays.empty() ? 0 : delays[delays.size() / 2];
    state.counters["delay_p99_us"] = delays.empty() ? 0 : delays[delays.size() * 99 / 100];
    state.counters["delay_max_us"] = delays.empty() ? 0 : delays.back();
    state.counters["driver_cpu_percent_of_core"] = audio > 0 ? 100.0 * cpu / audio : 0;
}
BENCHMARK(BM_BlockDeliveryDelay)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
