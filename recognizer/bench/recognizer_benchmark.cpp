// Speed of the recognizer's inner loops on real speech: state scoring, the front end and one search step over
// 250 trained-like 20-state templates (the largest set the model file holds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "recognizer/background_models.h"
#include "recognizer/background_noise.h"
#include "recognizer/bench/bench_main.h"
#include "recognizer/feature_extractor.h"
#include "recognizer/fft.h"
#include "recognizer/state_score.h"
#include "recognizer/template_search.h"
#include "recognizer/tests/search_support.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

constexpr int kTemplates = 250;
constexpr int kStreamUtterances = 12;

const testing::SearchCorpus& Corpus() {
    static const testing::SearchCorpus corpus = testing::MakeSearchCorpus(kTemplates, kStreamUtterances);
    return corpus;
}

void BM_StateScoreSingleGaussian(benchmark::State& state) {
    const auto& corpus = Corpus();
    const std::uint8_t* s = TemplateState(corpus.templates[0], 7);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StateScore(s, corpus.stream[i]));
        if (++i == corpus.stream.size())
            i = 0;
    }
}
BENCHMARK(BM_StateScoreSingleGaussian);

void BM_StateScoreNonSpeechModel(benchmark::State& state) {
    const auto& corpus = Corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StateScore(NonSpeechModel(), corpus.stream[i]));
        if (++i == corpus.stream.size())
            i = 0;
    }
}
BENCHMARK(BM_StateScoreNonSpeechModel);

void BM_ProcessFrame(benchmark::State& state) {
    std::vector<std::int16_t> pcm;
    std::string error;
    ReadPcmWav(testing::SpokenDigitFiles()[0], pcm, error);
    pcm = PadWithNoise(pcm, kQuietRoomRms, 7);
    FeatureExtractor extractor;
    extractor.Configure(160, 80, 12, 1);
    FeatureVector v;
    std::int32_t energy;
    std::size_t pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractor.ProcessFrame(std::span<const std::int16_t>(pcm.data() + pos, 160),
                                                        pos == 0, v, energy));
        pos += 80;
        if (pos + 160 > pcm.size())
            pos = 0;
    }
}
BENCHMARK(BM_ProcessFrame);

// The front end's FFT on a windowed frame of speech, as used and as defined butterfly by butterfly.
template <void (*Transform)(FftBuffer&, FftBuffer&)>
void BM_Fft(benchmark::State& state) {
    std::vector<std::int16_t> pcm;
    std::string error;
    ReadPcmWav(testing::SpokenDigitFiles()[0], pcm, error);
    FftBuffer frame{};
    for (int i = 0; i < 160 && i < static_cast<int>(pcm.size()); ++i)
        frame[static_cast<std::size_t>(i)] = pcm[static_cast<std::size_t>(i) + pcm.size() / 2] >> 4;
    for (auto _ : state) {
        FftBuffer re = frame, im{};
        Transform(re, im);
        benchmark::DoNotOptimize(re);
        benchmark::DoNotOptimize(im);
    }
}
BENCHMARK(BM_Fft<Fft256>)->Name("BM_Fft256");
BENCHMARK(BM_Fft<Fft256Plain>)->Name("BM_Fft256Plain");

// One Step of a search holding 250 templates, on the next frame of a stream of real utterances.
template <typename Search>
void RunSteps(benchmark::State& state, Search& search) {
    const auto& corpus = Corpus();
    search.Start(corpus.stream[0]);
    std::size_t i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(search.Step(corpus.stream[i]));
        if (++i == corpus.stream.size())
            i = 0;
    }
}

void AddTemplates(TemplateSearch& search, int count) {
    for (int i = 0; i < count; ++i)
        search.AddTemplate(Corpus().templates[i], i);
}

void BM_Step250Templates(benchmark::State& state) {
    TemplateSearch search;
    AddTemplates(search, kTemplates);
    RunSteps(state, search);
}
BENCHMARK(BM_Step250Templates)->Repetitions(5)->ReportAggregatesOnly(true);

// Frames as the recognizer feeds them: the first frame of each 160-sample block is stepped together with the
// second (one pass over the templates scores both), then the second. Time per iteration = per frame.
void StepPair(TemplateSearch& search, std::size_t& i) {
    const auto& stream = Corpus().stream;
    const std::size_t next = i + 1 == stream.size() ? 1 : i + 1;
    benchmark::DoNotOptimize(search.Step(stream[i], stream[next]));
    benchmark::DoNotOptimize(search.Step(stream[next]));
    i = next + 1 == stream.size() ? 1 : next + 1;
}

void BM_Step250TemplatesPaired(benchmark::State& state) {
    TemplateSearch search;
    AddTemplates(search, kTemplates);
    search.Start(Corpus().stream[0]);
    std::size_t i = 1;
    for (auto _ : state)
        StepPair(search, i);
    state.SetItemsProcessed(2 * state.iterations());
    state.counters["ns_per_frame"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Step250TemplatesPaired)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor a Step cannot beat on this machine: reading as many bytes as a Step reads (the lane table and the
// path arrays), once, in address order with the widest loads the processor has.
// Four independent 64-byte accumulators keep the loads, not the dependency chain, the limit.
using Words64 = std::uint64_t __attribute__((vector_size(64)));
[[gnu::target_clones("avx512f", "avx2", "default")]] std::uint64_t ReadOnce(const Words64* lines,
                                                                            std::size_t count) {
    Words64 x0{}, x1{}, x2{}, x3{};
    for (std::size_t k = 0; k + 4 <= count; k += 4) {
        x0 ^= lines[k];
        x1 ^= lines[k + 1];
        x2 ^= lines[k + 2];
        x3 ^= lines[k + 3];
    }
    const Words64 x = x0 ^ x1 ^ x2 ^ x3;
    return x[0] ^ x[7];
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A Step (paired frames as the recognizer feeds them) against that floor, measured in alternating rounds on
// the same core so that both see the same load: medians of the rounds with the fastest and slowest Step.
void BM_Step250TemplatesAgainstFloor(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    TemplateSearch search;
    AddTemplates(search, kTemplates);
    search.Start(Corpus().stream[0]);
    const std::size_t bytes = search.StepBytes();
    std::vector<Words64> memory(bytes / sizeof(Words64), Words64{} + 0x9E3779B97F4A7C15u);
    constexpr int kRounds = 41, kFramesPerRound = 400;
    std::vector<double> step, floor, ratio;
    std::size_t i = 1;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            for (int f = 0; f < kFramesPerRound; f += 2)
                StepPair(search, i);
            const auto t1 = Clock::now();
            for (int f = 0; f < kFramesPerRound; ++f) {
                benchmark::DoNotOptimize(ReadOnce(memory.data(), memory.size()));
                benchmark::ClobberMemory();
            }
            const auto t2 = Clock::now();
            step.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kFramesPerRound);
            floor.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / kFramesPerRound);
            ratio.push_back(step.back() / floor.back());
        }
    }
    state.counters["step_us"] = Median(step);
    state.counters["step_min_us"] = *std::min_element(step.begin(), step.end());
    state.counters["step_max_us"] = *std::max_element(step.begin(), step.end());
    state.counters["floor_us"] = Median(floor);
    state.counters["ratio"] = Median(ratio);
    state.counters["step_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_Step250TemplatesAgainstFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same with fewer templates: how the cost of a Step grows with the set.
void BM_StepTemplates(benchmark::State& state) {
    TemplateSearch search;
    AddTemplates(search, static_cast<int>(state.range(0)));
    RunSteps(state, search);
}
BENCHMARK(BM_StepTemplates)->Arg(10)->Arg(50)->Arg(100)->Arg(150)->Arg(200);

void BM_Step250TemplatesPlainReference(benchmark::State& state) {
    testing::ReferenceSearch search;
    for (int i = 0; i < kTemplates; ++i)
        search.AddTemplate(Corpus().templates[i], i);
    RunSteps(state, search);
}
BENCHMARK(BM_Step250TemplatesPlainReference)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AddTemplate250(benchmark::State& state) {
    for (auto _ : state) {
        TemplateSearch search;
        for (int i = 0; i < kTemplates; ++i)
            search.AddTemplate(Corpus().templates[i], i);
        benchmark::DoNotOptimize(search.entry_count());
    }
}
BENCHMARK(BM_AddTemplate250);

}  // namespace
}  // namespace vsd

VSD_BENCHMARK_MAIN()
