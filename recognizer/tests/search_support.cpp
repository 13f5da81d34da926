/*
 * Builds templates and a feature stream from the spoken-digit recordings and provides a plain,
 * state-by-state word search to run over them. Sorted file names are turned into feature vectors,
 * which are either condensed into templates or joined into one stream. The search takes its
 * templates first, then Start with the first vector and Step for each later one; Step advances the
 * template paths, a speech start and end detector and two background scores, then asks Decide for
 * a result. Path scores are costs, so the lowest wins, while the detector keeps negated costs, so
 * there the highest wins.
 */
#include "recognizer/tests/search_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "recognizer/background_models.h"
#include "recognizer/background_noise.h"
#include "recognizer/feature_dims.h"
#include "recognizer/feature_extractor.h"
#include "recognizer/state_score.h"
#include "recognizer/wav_io.h"

namespace vsd::testing {

std::vector<std::string> SpokenDigitFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(VSD_SPEECH_DIR)) {
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path().string());
    }
    // Directory iteration has no defined order; sorting makes an index pick the same file on each
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// Seed 0 leaves the recording unpadded. An unreadable file gives an empty result and its error
// text is dropped.
std::vector<FeatureVector> FileFeatures(const std::string& path, std::uint32_t noise_seed) {
    std::vector<std::int16_t> pcm;
    std::string error;
    if (!ReadPcmWav(path, pcm, error))
        return {};
    if (noise_seed != 0)
        pcm = PadWithNoise(pcm, kQuietRoomRms, noise_seed);
    std::vector<FeatureVector> out;
    for (const FeatureFrame& f : UtteranceFeatures(pcm))
        out.push_back(f.vector);
    return out;
}

// Splits the frames evenly over the states: with 30 frames and 12 states, state 0 takes frames 0
// and 1, state 1 takes frames 2 to 4. With fewer frames than states, neighbours share a frame,
// since each state takes at least one.
Template TrainedLikeTemplate(std::span<const FeatureVector> frames, int states) {
    Template t{};
    t[0] = static_cast<std::uint8_t>(states);
    const int n = static_cast<int>(frames.size());
    for (int k = 0; k < states; ++k) {
        const int first = k * n / states;
        const int last = std::max(first + 1, (k + 1) * n / states);
        std::uint8_t* state = TemplateState(t, k);
        state[0] = 1;
        double log_det = 0;
        for (int j = 0; j < kFeatureDims; ++j) {
            double sum = 0, sum2 = 0;
            for (int f = first; f < last; ++f) {
                const double x = frames[std::min(f, n - 1)][j] * double(1 << kScaleShift[j]);
                sum += x;
                sum2 += x * x;
            }
            const double count = last - first;
            const int mean = std::clamp(static_cast<int>(std::lround(sum / count)), -128, 127);
            // The spread is taken around the rounded mean, so it can come out negative: values 100
            // and 101 give 10100.5 - 101 * 101 + 4 = -96.5, which is raised to 1.
            const double variance = std::max(1.0, sum2 / count - double(mean) * mean + 4.0);
            // The lower bound of 1 keeps the logarithm below finite; the upper one fits the byte.
            const int precision = std::clamp(static_cast<int>(kPrecisionNumerator[j] / variance), 1, 255);
            state[2 + 2 * j] = static_cast<std::uint8_t>(mean & 0xFF);
            state[3 + 2 * j] = static_cast<std::uint8_t>(precision);
            log_det += std::floor(8192 * std::log(precision));
        }
        // log_det is in units of 1/8192, which the shift by 13 removes. With each precision at 1
        // it is 0 and the byte is 1724212 >> 13 = 210; higher precisions lower it.
        state[1] = static_cast<std::uint8_t>(std::clamp((1724212 - static_cast<int>(log_det)) >> 13, 0, 255));
    }
    return t;
}

SearchCorpus MakeSearchCorpus(int template_count, int utterances) {
    const std::vector<std::string> files = SpokenDigitFiles();
    SearchCorpus corpus;
    // Spread the picks over speakers and digits.
    const std::size_t stride = files.size() / static_cast<std::size_t>(template_count + utterances);
    std::size_t pick = 0;
    for (int i = 0; i < template_count; ++i, pick += stride) {
        corpus.templates.push_back(TrainedLikeTemplate(FileFeatures(files[pick]), kTemplateSlots));
    }
    // pick runs on from the templates, so with a stride of at least 1 no utterance reuses a
    // template's file. The seeds start at 1000 because 0 would switch the noise off.
    for (int i = 0; i < utterances; ++i, pick += stride) {
        const std::vector<FeatureVector> f = FileFeatures(files[pick], 1000 + i);
        corpus.stream.insert(corpus.stream.end(), f.begin(), f.end());
    }
    return corpus;
}

namespace {
constexpr std::int32_t kUnreached = 30000000;
constexpr std::int32_t kAlive = 1000000;
// Reduces a 64-bit sum modulo 2^32, avoiding signed overflow.
std::int32_t Wrap(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
}  // namespace

// Keeps a pointer to the template, which must outlive the search. The extra score after the word's
// states is the exit, the silence following the word. The index must not be negative, or Step
// would not take it for a decision.
void ReferenceSearch::AddTemplate(const Template& templ, int index) {
    const int s = TemplateStateCount(templ);
    entries.push_back({&templ, s, index, std::vector<std::int32_t>(s + 1, kUnreached),
                       std::vector<std::int16_t>(s + 1, 0), std::vector<std::uint16_t>(s + 1, 0), -kUnreached,
                       0});
}

void ReferenceSearch::Start(const FeatureVector& x) {
    const std::int32_t a = StateScore(NonSpeechModel(), x) >> 10;
    const std::int32_t b = StateScore(SpeechFillerModel(), x) >> 10;
    pre_score = a;
    filler_score = std::min(a, b);
    for (Entry& e : entries)
        std::fill(e.score.begin(), e.score.end(), kUnreached);
    speech_started = speech_ended = false;
    run_length = 0;
    quiet_path = -a;
    speech_path = -b;
    frame_count = 1;
}

int ReferenceSearch::Step(const FeatureVector& x) {
    const std::int32_t a = StateScore(NonSpeechModel(), x) >> 10;
    const std::int32_t b = StateScore(SpeechFillerModel(), x) >> 10;
    for (Entry& e : entries) {
        const int S = e.states;
        auto& s = e.score;
        auto& E = e.entry_ref;
        auto& L = e.path_len;
        if (s[S] >= kAlive && s[S - 1] >= kAlive) {
            e.exit_hold = 0;
        } else if (s[S] < s[S - 1]) {
            s[S] = Wrap(std::int64_t{s[S]} + a);
            ++e.exit_hold;
        } else {
            // Filler cost growth since the word was entered, minus the word's own. Entered at
            // pre_score 120 and filler_score 100, the reference is 20; leaving at 580 with the
            // filler at 700 gives 20 + 700 - 580 = 140, that is 600 - 460.
            e.word_score = Wrap(std::int64_t{E[S - 1]} + filler_score - s[S - 1]);
            s[S] = Wrap(std::int64_t{s[S - 1]} + a);
            E[S] = E[S - 1];
            L[S] = L[S - 1];
            e.exit_hold = 1;
        }
        // Runs downward, after the exit, so that s[k - 1] still holds the previous frame's score;
        // upward, a path could cross several states in one frame.
        for (int k = S - 1; k >= 1; --k) {
            if (s[k] >= kAlive && s[k - 1] >= kAlive)
                continue;
            const std::int32_t score = StateScore(TemplateState(*e.templ, k), x) >> 10;
            if (s[k] > s[k - 1]) {
                s[k] = Wrap(std::int64_t{s[k - 1]} + score);
                E[k] = E[k - 1];
            } else {
                s[k] = Wrap(std::int64_t{s[k]} + score);
            }
            ++L[k];
        }
        const std::int32_t score0 = StateScore(TemplateState(*e.templ, 0), x) >> 10;
        if (s[0] > pre_score) {
            s[0] = Wrap(std::int64_t{pre_score} + score0);
            E[0] = static_cast<std::int16_t>(pre_score - filler_score);
            L[0] = 1;
        } else {
            s[0] = Wrap(std::int64_t{s[0]} + score0);
            ++L[0];
        }
    }
    // Added only after the loop, because a word entered at this frame continues from the silence
    // before it.
    pre_score += a;
    if (!speech_started) {
        // Speech must stay ahead of the quiet path it branched from for 25 frames in a row;
        // falling level or behind restarts the branch and the count.
        if (speech_path <= quiet_path) {
            speech_path = quiet_path - b;
            run_length = 1;
        } else {
            speech_path -= b;
            ++run_length;
        }
        quiet_path -= a;
        if (run_length > 24)
            speech_started = true;
    } else if (!speech_ended) {
        if (quiet_path <= speech_path) {
            quiet_path = speech_path - a;
            run_length = 1;
        } else {
            quiet_path -= a;
            ++run_length;
        }
        speech_path -= b;
        if (run_length >= 32)
            speech_ended = true;
    }
    filler_score += std::min(a, b);
    std::int32_t m = std::min(pre_score, filler_score);
    for (const Entry& e : entries) {
        for (std::int32_t v : e.score)
            m = std::min(m, v);
    }
    // Subtracting the same minimum keeps the scores small without changing their differences, on
    // which the comparisons and word_score rest.
    pre_score -= m;
    filler_score -= m;
    for (Entry& e : entries) {
        for (std::int32_t& v : e.score) {
            v -= m;
            // Drops hopeless paths and also restores the marker after the subtraction: 30000000 -
            // 500 goes back to 30000000.
            if (v > kAlive)
                v = kUnreached;
        }
    }
    ++frame_count;
    const int d = Decide();
    if (d >= 0)
        return d;
    // Decide's reasons for waiting are folded into whether speech has started.
    return speech_started ? -2 : -1;
}

int ReferenceSearch::Decide() const {
    if (frame_count < 100)
        return -1;
    const Entry* best = nullptr;
    for (const Entry& e : entries) {
        // On equal exit scores the template added first wins.
        if (e.score[e.states] < kUnreached && (!best || e.score[e.states] < best->score[best->states]))
            best = &e;
    }
    if (!best)
        return -2;
    const std::int32_t exit = best->score[best->states];
    std::int32_t m = std::numeric_limits<std::int32_t>::max();
    for (const Entry& e : entries) {
        for (int k = 0; k < e.states; ++k)
            m = std::min(m, e.score[k]);
    }
    if (exit > pre_score)
        return -3;
    if (best->exit_hold < 30 || best->path_len[best->states] < (5 * best->states) / 2)
        return -4;
    // A path still inside a word may lead the exit by at most 7680: with an exit of 9000, a lowest
    // score of 1320 passes and 1319 does not.
    if (exit - 7680 > m)
        return -5;
    return best->index;
}

}  // namespace vsd::testing
