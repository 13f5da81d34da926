// Speed of the recognizer's inner loops on real speech: state scoring, the front end and one search step over
// 250 trained-like 20-state templates (the largest set the model file holds).

#include <benchmark/benchmark.h>

#include "recognizer/background_models.h"
#include "recognizer/background_noise.h"
#include "recognizer/feature_extractor.h"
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

void BM_Step250Templates(benchmark::State& state) {
    TemplateSearch search;
    for (int i = 0; i < kTemplates; ++i)
        search.AddTemplate(Corpus().templates[i], i);
    RunSteps(state, search);
}
BENCHMARK(BM_Step250Templates)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with fewer templates: how the cost of a Step grows with the set.
void BM_StepTemplates(benchmark::State& state) {
    TemplateSearch search;
    for (int i = 0; i < state.range(0); ++i)
        search.AddTemplate(Corpus().templates[i], i);
    RunSteps(state, search);
}
BENCHMARK(BM_StepTemplates)->Arg(25)->Arg(50)->Arg(100)->Arg(150)->Arg(200);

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
        benchmark::DoNotOptimize(search.EntryCount());
    }
}
BENCHMARK(BM_AddTemplate250);

}  // namespace
}  // namespace vsd

BENCHMARK_MAIN();
