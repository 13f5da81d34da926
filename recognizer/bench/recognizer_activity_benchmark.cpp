// Speed and memory of the recognizer's activities on real speech: building a template from a 1 s utterance,
// a whole training from PCM to the stored tag, recognising 3 s of audio against 10 to 250 trained tags (with
// the heap memory the recognizer holds while it recognises), and the CPU time of a whole `vtag recognize`
// process.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

#include "recognizer/background_noise.h"
#include "recognizer/bench/bench_main.h"
#include "recognizer/feature_extractor.h"
#include "recognizer/recognizer.h"
#include "recognizer/speech_detector.h"
#include "recognizer/template_trainer.h"
#include "recognizer/wav_io.h"

// Live heap bytes of the process, to measure what the recognizer holds.
namespace {
std::atomic<std::int64_t> g_liveBytes{0};
}

// The replacements below allocate with malloc and free with free; GCC, once it inlines a replaced delete
// into a caller of new, takes that pair for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    void* p = std::malloc(size + sizeof(std::max_align_t));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(p) = size;
    g_liveBytes += static_cast<std::int64_t>(size);
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    if (p != nullptr) {
        char* base = static_cast<char*>(p) - sizeof(std::max_align_t);
        g_liveBytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base));
        std::free(base);
    }
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}
// Over-aligned types (the search's lane tables): the size sits in a header of one alignment unit.
void* operator new(std::size_t size, std::align_val_t align) {
    const std::size_t unit = std::max(static_cast<std::size_t>(align), sizeof(std::size_t));
    void* p = std::aligned_alloc(unit, (size + 2 * unit - 1) / unit * unit);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(p) = size;
    g_liveBytes += static_cast<std::int64_t>(size);
    return static_cast<char*>(p) + unit;
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return operator new(size, align);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, std::align_val_t align) noexcept {
    if (p != nullptr) {
        const std::size_t unit = std::max(static_cast<std::size_t>(align), sizeof(std::size_t));
        char* base = static_cast<char*>(p) - unit;
        g_liveBytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base));
        std::free(base);
    }
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
    operator delete(p, align);
}
void operator delete(void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
    operator delete(p, align);
}

namespace vsd {
namespace {

constexpr int kTags = 250;
const char* const kSpeakers[] = {"george", "jackson", "lucas"};

std::vector<std::int16_t> Digit(int digit, const char* speaker, int repetition) {
    std::vector<std::int16_t> pcm;
    std::string error;
    ReadPcmWav(std::string(VSD_SPEECH_DIR) + "/" + std::to_string(digit) + "_" + speaker + "_" +
                   std::to_string(repetition) + ".wav",
               pcm, error);
    return pcm;
}

std::filesystem::path ModelDir(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string("vsd-bench-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// TrainTemplate on 1 s of features (100 frames) holding a word of about half a second.
void BM_TrainTemplateOneSecond(benchmark::State& state) {
    const auto pcm = PadWithNoise(Digit(7, "lucas", 0), kQuietRoomRms, 3, 1200, 3200);
    std::vector<FeatureVector> frames;
    for (const FeatureFrame& f : UtteranceFeatures(pcm)) {
        frames.push_back(f.vector);
    }
    frames.resize(std::min<std::size_t>(frames.size(), 100));
    SpeechDetector detector(frames[0]);
    std::int32_t start = -1, end = -1;
    for (std::size_t i = 1;
         i < frames.size() && detector.Step(frames[i], start, end) < SpeechDetector::kComplete; ++i) {
    }
    if (end < 0) {
        end = static_cast<std::int32_t>(frames.size()) - 10;  // the word still fills the second
    }
    Template t{};
    for (auto _ : state) {
        TrainingUtterance u{frames, start, end};
        benchmark::DoNotOptimize(TrainTemplate(std::span(&u, 1), t));
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["word_frames"] = end - start;
}
BENCHMARK(BM_TrainTemplateOneSecond)->Unit(benchmark::kMillisecond);

// A whole single-utterance training from PCM: front end, end-pointing, the search against 10 existing tags,
// template training, the self-check and storing the tag with its GSM recording in the model file.
void BM_TrainTagFromPcm(benchmark::State& state) {
    const auto dir = ModelDir("train");
    auto recognizer = Recognizer::Create(dir.string(), kDefaultModelSize, 1);
    recognizer->SetThresholds(-1, -1, 0);
    for (int d = 0; d < 10; ++d) {
        recognizer->BeginTraining(TagId{10, static_cast<std::uint32_t>(d)});
        TrainFromPcm(*recognizer, PadWithNoise(Digit(d, "george", 0), kQuietRoomRms, d));
    }
    const auto pcm = PadWithNoise(Digit(7, "lucas", 0), kQuietRoomRms, 3);
    std::int32_t result = 0;
    for (auto _ : state) {
        recognizer->BeginTraining(TagId{1, 1});
        result = TrainFromPcm(*recognizer, pcm);
    }
    state.SetLabel("status " + std::to_string(result));
    recognizer.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TrainTagFromPcm)->Unit(benchmark::kMillisecond);

// A model of `tags` real tags: every digit of every speaker, repetitions 0 to 8, in that order.
struct TagModel {
    std::filesystem::path dir;
    std::int32_t size = kMaxModelSize;
    int trained = 0;

    explicit TagModel(int tags) : dir(ModelDir(("tags" + std::to_string(tags)).c_str())) {
        auto r = Recognizer::Create(dir.string(), size, 1);
        r->SetThresholds(-1, -1, 0);
        for (int rep = 0; rep < 9 && trained < tags; ++rep) {
            for (int s = 0; s < 3; ++s) {
                for (int d = 0; d < 10 && trained < tags; ++d) {
                    const char* speaker = kSpeakers[s];
                    r->BeginTraining(
                        TagId{static_cast<std::uint32_t>(rep * 3 + s), static_cast<std::uint32_t>(d)});
                    const std::uint32_t seed = static_cast<std::uint32_t>(rep * 100 + d);
                    if (TrainFromPcm(*r, PadWithNoise(Digit(d, speaker, rep), kQuietRoomRms, seed)) == 0) {
                        trained += 1;
                    }
                }
            }
        }
        r.reset();
        // A recognizer keeps its laid-out templates only for a model file that was written more than two
        // seconds before it read it (time stamps are coarse); a phone's model file is that old.
        MakeOld();
    }
    ~TagModel() { std::filesystem::remove_all(dir); }
    std::filesystem::path File() const { return dir / "CommandModel1.bin"; }
    void MakeOld() const {
        std::filesystem::last_write_time(
            File(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
};

TagModel& Model(int tags) {
    static std::map<int, std::unique_ptr<TagModel>> models;
    auto& model = models[tags];
    if (!model)
        model = std::make_unique<TagModel>(tags);
    return *model;
}

std::vector<std::int16_t> ThreeSeconds() {
    auto pcm = PadWithNoise(Digit(4, "jackson", 30), kQuietRoomRms, 9, 4000, 24000);
    pcm.resize(3 * 8000, 1);
    return pcm;
}

// Recognising 3 s of audio (150 blocks) against N enabled tags, including finding them in the file. With
// `reload` the model file's time stamp moves before every recognition, so each one reads and lays out the
// templates again; otherwise the recognizer keeps them (the model file unchanged since the last one).
void RecognizeThreeSeconds(benchmark::State& state, int tags, bool reload) {
    TagModel& model = Model(tags);
    auto recognizer = Recognizer::Create(model.dir.string(), model.size, 1);
    const auto pcm = ThreeSeconds();
    std::int64_t held = 0;
    for (auto _ : state) {
        if (reload) {
            state.PauseTiming();
            model.MakeOld();  // a new time stamp, and an old one
            state.ResumeTiming();
        }
        const std::int64_t before = g_liveBytes.load();
        recognizer->BeginRecognition(false);
        TagId id;
        for (std::size_t at = 0; at + kBlockSamples <= pcm.size(); at += kBlockSamples) {
            benchmark::DoNotOptimize(
                recognizer->RecognizeBlock(PcmBlock(pcm.data() + at, kBlockSamples), id));
        }
        held = std::max(held, g_liveBytes.load() - before);
        recognizer->EndRecognition();
    }
    state.counters["tags"] = recognizer->CountEnabled();
    state.counters["x_realtime"] =
        benchmark::Counter(3.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["held_KiB"] = static_cast<double>(held) / 1024.0;
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

void BM_Recognize3s(benchmark::State& state) {
    RecognizeThreeSeconds(state, static_cast<int>(state.range(0)), false);
}
BENCHMARK(BM_Recognize3s)
    ->ArgName("tags")
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(kTags)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

void BM_Recognize3sReloadingTemplates(benchmark::State& state) {
    RecognizeThreeSeconds(state, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_Recognize3sReloadingTemplates)
    ->ArgName("tags")
    ->Arg(kTags)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

// CPU time (user + system, from the child's resource usage) of a whole `vtag recognize` process on a 1 s
// recording against 10 tags: start-up, reading the WAV file and the model, recognition, exit.
void BM_VtagRecognizeProcess(benchmark::State& state) {
    TagModel& model = Model(10);
    const std::filesystem::path wav = model.dir / "one_second.wav";
    auto pcm = PadWithNoise(Digit(3, "lucas", 5), kQuietRoomRms, 11, 800, 3600);
    pcm.resize(8000, 1);
    std::string error;
    WritePcmWav(wav.string(), pcm, error);
    const std::string vtag = VSD_BINARY_DIR "/bin/vtag";
    const std::string model_dir = model.dir.string(), wav_path = wav.string(),
                      size = std::to_string(model.size);
    const char* const args[] = {vtag.c_str(), "recognize",  "--model",       model_dir.c_str(),
                                "--size",     size.c_str(), wav_path.c_str()};
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double cpu_ms = 0;
    int failures = 0;
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, vtag.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start vtag");
            break;
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        failures += !WIFEXITED(status) || WEXITSTATUS(status) > 1;
        cpu_ms += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["cpu_ms"] = cpu_ms / static_cast<double>(state.iterations());
    state.counters["failures"] = failures;
}
BENCHMARK(BM_VtagRecognizeProcess)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace vsd

VSD_BENCHMARK_MAIN()
