// The same job for this recognizer and for PocketSphinx: ten spoken digits enrolled (one utterance each for
// this recognizer; a grammar of the ten words for PocketSphinx with its US English model), then 200 other
// repetitions of them recognized. What is compared is the CPU time of the recognition inside the process
// (reading files and resampling excluded), per utterance; the share recognized correctly is reported beside
// it, so that neither side is timed doing something else than the job.

#include <benchmark/benchmark.h>
#include <pocketsphinx.h>
#include <soxr.h>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recognizer/background_noise.h"
#include "recognizer/bench/bench_main.h"
#include "recognizer/recognizer.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

constexpr const char* kSpeaker = "lucas";
// Tests take repetitions 10 to 29 while enrolment below takes repetition 0 of the same speaker, so
// no test recording has been enrolled.
constexpr int kFirstTest = 10, kTestRepetitions = 20;  // 10 digits x 20 = 200 utterances
// The index is the digit: the grammar is built from this table and a hypothesis is compared with
// the entry of the expected digit, so the order must stay zero to nine.
constexpr const char* kWords[] = {"zero", "one", "two",   "three", "four",
                                  "five", "six", "seven", "eight", "nine"};

// Counts only the calling thread, so time spent waiting for the processor is left out, and so
// would be work handed to another thread.
double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A digit recording surrounded by the quiet room's noise, as the recognizer hears one.
std::vector<std::int16_t> Utterance(int digit, int repetition) {
    std::vector<std::int16_t> pcm;
    std::string error;
    ReadPcmWav(std::string(VSD_SPEECH_DIR) + "/" + std::to_string(digit) + "_" + kSpeaker + "_" +
                   std::to_string(repetition) + ".wav",
               pcm, error);
    // The seed differs for each digit and repetition below 100 (digit 3, repetition 12 gives 312)
    // and is the same in every run, which keeps the noise repeatable.
    return PadWithNoise(pcm, kQuietRoomRms, static_cast<std::uint32_t>(digit * 100 + repetition));
}

// 8000 Hz to the 16000 Hz the English model was trained at.
std::vector<std::int16_t> To16k(const std::vector<std::int16_t>& pcm) {
    // Doubling the rate gives about two samples out for each one in; the 64 extra are headroom,
    // and the resize below cuts the buffer to the count really written.
    std::vector<std::int16_t> out(pcm.size() * 2 + 64);
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_oneshot(8000, 16000, 1, pcm.data(), pcm.size(), nullptr, out.data(), out.size(), &done, &io,
                 &quality, nullptr);
    out.resize(done);
    return out;
}

// Parallel arrays: one index means the same utterance in all three.
struct TestSet {
    std::vector<int> digits;
    std::vector<std::vector<std::int16_t>> at8k, at16k;
};

// Built once, on the first call, which comes before the timed loop and so keeps file reading and
// resampling out of the measurement.
const TestSet& Tests() {
    static const TestSet set = [] {
        TestSet s;
        // Entry i is digit i % 10 of repetition 10 + i / 10; entry 37 is digit 7 of repetition 13.
        for (int rep = kFirstTest; rep < kFirstTest + kTestRepetitions; ++rep) {
            for (int d = 0; d < 10; ++d) {
                s.digits.push_back(d);
                s.at8k.push_back(Utterance(d, rep));
                // Resampled from the padded recording, so both sides hear the same noise around
                // the word.
                s.at16k.push_back(To16k(s.at8k.back()));
            }
        }
        return s;
    }();
    return set;
}

void BM_SameJobAsPocketSphinx(benchmark::State& state) {
    const TestSet& tests = Tests();
    const auto dir =
        std::filesystem::temp_directory_path() / ("vsd-bench-sphinx-" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same id would otherwise bring its old tags
    // into this run.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto recognizer = Recognizer::Create(dir.string(), 409600, 1);
    int enrolled = 0;
    for (int d = 0; d < 10; ++d) {
        recognizer->BeginTraining(TagId{1, static_cast<std::uint32_t>(d)});
        // Counts trainings that returned 0; fewer than 10 in ours_enrolled means some digits could
        // not be recognized at all.
        enrolled += TrainFromPcm(*recognizer, Utterance(d, 0)) == 0;
        recognizer->EndTraining();
    }

    const std::string model = POCKETSPHINX_MODEL_DIR;
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (model + "/en-us/en-us").c_str(), "-dict",
                    (model + "/en-us/cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t* sphinx = config != nullptr ? ps_init(config) : nullptr;
    std::string grammar = "#JSGF V1.0;\ngrammar digits;\npublic <digit> = ";
    for (int d = 0; d < 10; ++d)
        grammar += std::string(d == 0 ? "" : " | ") + kWords[d];
    grammar += ";\n";
    // The order matters: a null decoder stops the chain first, and the grammar must be registered
    // as "digits" before the search of that name can be selected.
    if (sphinx == nullptr || ps_set_jsgf_string(sphinx, "digits", grammar.c_str()) != 0 ||
        ps_set_search(sphinx, "digits") != 0) {
        state.SkipWithError("PocketSphinx or its English model is not usable");
        std::filesystem::remove_all(dir);
        return;
    }

    double ours_cpu = 0, sphinx_cpu = 0;
    int ours_correct = 0, sphinx_correct = 0, rounds = 0;
    for (auto _ : state) {
        ++rounds;
        for (std::size_t i = 0; i < tests.digits.size(); ++i) {
            // Fresh for each utterance, so an earlier match cannot be counted again.
            TagId id{};
            double t0 = ThreadCpuSeconds();
            std::int32_t result = recognizer->BeginRecognition(false);
            // A failed start skips the audio and leaves result nonzero, which counts as a wrong
            // answer.
            if (result == 0)
                result = RecognizeFromPcm(*recognizer, tests.at8k[i], id);
            recognizer->EndRecognition();
            ours_cpu += ThreadCpuSeconds() - t0;
            ours_correct += result == 0 && id.target == static_cast<std::uint32_t>(tests.digits[i]);

            const auto& pcm = tests.at16k[i];
            t0 = ThreadCpuSeconds();
            ps_start_utt(sphinx);
            // FALSE keeps the search inside this call, where it is timed, and TRUE says that the
            // block is the whole utterance.
            ps_process_raw(sphinx, pcm.data(), pcm.size(), FALSE, TRUE);
            ps_end_utt(sphinx);
            std::int32_t score = 0;
            const char* hyp = ps_get_hyp(sphinx, &score);
            sphinx_cpu += ThreadCpuSeconds() - t0;
            // No hypothesis counts as wrong, and the null test must come before the string is
            // built.
            sphinx_correct += hyp != nullptr && std::string(hyp) == kWords[tests.digits[i]];
        }
    }
    // Times and correct counts add up over all rounds, so three rounds divide by 600: 0.6 s of CPU
    // time becomes 1000 us, and 594 correct become 0.99.
    const double utterances = static_cast<double>(rounds) * static_cast<double>(tests.digits.size());
    state.counters["utterances"] = static_cast<double>(tests.digits.size());
    state.counters["ours_enrolled"] = enrolled;
    state.counters["ours_us"] = ours_cpu / utterances * 1e6;
    state.counters["sphinx_us"] = sphinx_cpu / utterances * 1e6;
    state.counters["sphinx_over_ours"] = sphinx_cpu / ours_cpu;
    state.counters["ours_correct"] = ours_correct / utterances;
    state.counters["sphinx_correct"] = sphinx_correct / utterances;
    ps_free(sphinx);
    cmd_ln_free_r(config);
    std::filesystem::remove_all(dir);
}
// Each iteration runs all 200 utterances through both recognizers, so the time the library reports
// is their sum; the comparison is in the counters.
BENCHMARK(BM_SameJobAsPocketSphinx)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsd

VSD_BENCHMARK_MAIN()
