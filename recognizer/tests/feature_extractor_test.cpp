/*
 * Checks the path from PCM samples to feature vectors: constant tables, extractor set-up, framing,
 * cepstral mean normalisation and the final vectors. Most tests cut a real recording into
 * 160-sample frames that advance by 80, push them through one extractor and compare the recorded
 * outputs. The extractor carries state between frames and between utterances, so frame order and
 * the position of the reset flag matter throughout. Framing is tested separately with a callback
 * that records what it is handed. The last test compares whole recordings with stored reference
 * vectors.
 */
#include "recognizer/feature_extractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>
#include <vector>

#include "recognizer/front_end_tables.h"
#include "recognizer/tests/search_support.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

// Pins single table entries whose values can be worked out by hand, so a change of scale, sign or
// rounding shows up at a known index. The expected numbers are truncated, not rounded: 256 cos(2
// pi / 256) is 255.9 and is stored as 255.
TEST(FrontEndTablesTest, SpotValues) {
    const FrontEndTables& t = GetFrontEndTables();
    EXPECT_EQ(std::vector<std::int32_t>(t.window160.begin(), t.window160.begin() + 4),
              (std::vector<std::int32_t>{20, 20, 20, 21}));
    EXPECT_EQ(*std::max_element(t.window160.begin(), t.window160.end()), 255);
    // The window peaks in the middle, and its last entry mirrors the first, 20.
    EXPECT_EQ(t.window160[79], 255);
    EXPECT_EQ(t.window160[159], 20);
    EXPECT_TRUE(std::equal(t.window256.begin(), t.window256.end(), t.window256.rbegin()));  // symmetric
    for (int n : {128, 160, 200, 256})
        EXPECT_EQ(AnalysisWindow(n).size(), static_cast<std::size_t>(n));
    // A length without a table gives an empty window instead of a neighbouring size.
    EXPECT_TRUE(AnalysisWindow(100).empty());

    struct Twiddle {
        int t, cos, sin;
    };
    // Entry t holds 256 cos(2 pi t / 256) and the negated sine. At t = 32 the angle is 45 degrees,
    // so both magnitudes are 181, and the sine's minus sign fixes the direction of the transform.
    for (const Twiddle& w : {Twiddle{0, 256, 0},
                             {1, 255, -6},
                             {32, 181, -181},
                             {64, 0, -256},
                             {96, -181, -181},
                             {128, -256, 0}}) {
        EXPECT_EQ(t.cos_q8[w.t], w.cos) << w.t;
        EXPECT_EQ(t.sin_q8[w.t], w.sin) << w.t;
    }
    EXPECT_EQ(t.log2_q9[0], 0);
    EXPECT_EQ(t.log2_q9[1], 0);
    EXPECT_EQ(t.log2_q9[512], 299);  // 512 log2(1.5) = 299.5
    // Entry i is 512 log2(1 + i / 1024), so the last one is 511.6 cut to 511 and stays below a
    // full octave of 512.
    EXPECT_EQ(t.log2_q9[1023], 511);

    for (int j = 0; j < kFilterBands; ++j)
        EXPECT_EQ(t.dct_q10[0][j], 1024);
    EXPECT_EQ(t.dct_q10[1][0], 1021);  // trunc(1024 cos(pi / 46))
    // Column 11 is the centre of the 23 bands, where the cosine's angle is i * pi / 2. Odd rows
    // are therefore 0, and even rows alternate in sign: row 2 is negative, row 4 positive. The
    // stored magnitude there is 1023, one below the full scale of 1024.
    EXPECT_EQ(t.dct_q10[1][11], 0);
    for (int i = 2; i <= 12; i += 2)
        EXPECT_EQ(t.dct_q10[i][11], i % 4 == 0 ? 1023 : -1023) << i;
    EXPECT_EQ(t.dct_q10[12][22], 698);  // trunc(1024 cos(12 pi 22.5 / 23))

    // Triangular bands: weights rise and fall, and each divisor is the band's weight sum.
    EXPECT_EQ(std::vector<std::int32_t>(t.band_weight[0].begin(), t.band_weight[0].begin() + 4),
              (std::vector<std::int32_t>{1, 2, 2, 1}));
    EXPECT_EQ(std::vector<std::int32_t>(t.band_weight[4].begin(), t.band_weight[4].begin() + 5),
              (std::vector<std::int32_t>{1, 2, 3, 2, 1}));
    for (int b = 0; b < kFilterBands; ++b) {
        // Band b runs from edge b to edge b + 2, so it overlaps the next band, which starts at
        // edge b + 1. Only the weights inside that width are summed.
        const int width = t.band_edge[b + 2] - t.band_edge[b];
        EXPECT_EQ(std::accumulate(t.band_weight[b].begin(), t.band_weight[b].begin() + width, 0),
                  t.band_divisor[b])
            << b;
    }
}

// The tables the compiler computed are those the library's long double functions give at run time.
TEST(FrontEndTablesTest, CompiledTablesEqualTheFormulasAtRunTime) {
    EXPECT_TRUE(ComputeFrontEndTablesAtRunTime() == GetFrontEndTables());
}

// The result is 512 times the position of the highest set bit plus a table value for the bits
// below it. For 3 << 20 the highest bit is 21 and the remainder is 1.5, so 21 * 512 + 299 = 11051.
// Zero and negative inputs have no logarithm and share the value -32.
TEST(FrontEndTablesTest, Log2InQ9) {
    struct Case {
        std::int32_t v, expected;
    };
    const Case cases[] = {{std::numeric_limits<std::int32_t>::min(), -32},
                          {-1, -32},
                          {0, -32},
                          {1, 0},
                          {2, 512},
                          {3, 811},
                          {1024, 5120},
                          {2047, 5631},
                          {2048, 5632},
                          {3 << 20, 11051},                                    // normalised by a right shift
                          {std::numeric_limits<std::int32_t>::max(), 15871}};  // 30 * 512 + 511
    for (const Case& c : cases)
        EXPECT_EQ(Log2Q9(c.v), c.expected) << c.v;
}

// The set-up most tests share: 160-sample frames, a shift of 80, 12 cepstra and a normalisation
// weight of at most 1. Expected counts and vector positions elsewhere in these tests depend on
// these four numbers.
FeatureExtractor Standard() {
    FeatureExtractor fx;
    EXPECT_TRUE(fx.Configure(160, 80, 12, 1));
    return fx;
}

TEST(FeatureExtractorTest, ConfigureAcceptsOnlySupportedShapes) {
    struct Case {
        int length, shift, cepstra, norm;
        bool ok;
    };
    // The refused rows each break one limit: a length without a window, a shift longer than the
    // frame, a shift of 0, and 3 or 14 cepstra where 4 and 13 are accepted. A shift equal to the
    // length is still allowed.
    const Case cases[] = {{160, 80, 12, 1, true},  {128, 128, 4, 0, true},  {256, 1, 13, 9, true},
                          {200, 100, 12, 1, true}, {100, 80, 12, 1, false}, {160, 200, 12, 1, false},
                          {160, 0, 12, 1, false},  {160, 80, 3, 1, false},  {160, 80, 14, 1, false}};
    for (const Case& c : cases) {
        FeatureExtractor fx;
        EXPECT_EQ(fx.Configure(c.length, c.shift, c.cepstra, c.norm), c.ok) << c.length << " " << c.shift;
        EXPECT_EQ(fx.configured(), c.ok);
    }
    FeatureExtractor wide;
    ASSERT_TRUE(wide.Configure(160, 80, 12, 9));  // the weight count is capped at 7
    std::array<std::int32_t, 13> zeros{};
    wide.SetNormState(100, zeros, zeros, 13);
    EXPECT_EQ(wide.norm_state().count, 7);
}

TEST(FeatureExtractorTest, SetNormStateClampsCountAndCopiesCepstrumCountWords) {
    struct Case {
        std::int32_t count, stored;
    };
    std::array<std::int32_t, 13> long_term, utterance;
    std::iota(long_term.begin(), long_term.end(), 100);
    std::iota(utterance.begin(), utterance.end(), -50);
    // With a weight limit of 1 the count is held to -1..1, so 5 becomes 1 and -7 becomes -1. The
    // values -1 and 0 must stay distinct, because they select different starts for the long-term
    // mean.
    for (const Case& c : {Case{5, 1}, {-7, -1}, {-1, -1}, {0, 0}, {1, 1}}) {
        FeatureExtractor fx = Standard();
        fx.SetNormState(c.count, long_term, utterance, 13);
        EXPECT_EQ(fx.norm_state().count, c.stored) << c.count;
        std::int32_t count;
        std::array<std::int32_t, 13> lt, ut;
        EXPECT_EQ(fx.GetNormState(count, lt, ut), 12);
        EXPECT_EQ(count, c.stored);
        EXPECT_TRUE(std::equal(lt.begin(), lt.begin() + 12, long_term.begin()));
        EXPECT_EQ(lt[12], 0);  // only the cepstrum count of words is taken
        EXPECT_TRUE(std::equal(ut.begin(), ut.begin() + 12, utterance.begin()));
    }
    FeatureExtractor fx = Standard();
    // Three words are offered for 12 cepstra: index 2 takes the value 102 and index 3 stays 0.
    fx.SetNormState(1, long_term, utterance, 3);
    EXPECT_EQ(fx.norm_state().long_term_mean[2], 102);
    EXPECT_EQ(fx.norm_state().long_term_mean[3], 0);
}

// Real speech, cut into the overlapping 160-sample frames the recognizer analyses.
std::vector<std::vector<std::int16_t>> SpeechFrames() {
    std::vector<std::int16_t> pcm;
    std::string error;
    EXPECT_TRUE(ReadPcmWav(testing::SpokenDigitFiles()[40], pcm, error)) << error;
    std::vector<std::vector<std::int16_t>> frames;
    // Samples at the end that don't fill a frame are dropped. A recording of 400 samples gives
    // four frames, starting at 0, 80, 160 and 240.
    for (std::size_t pos = 0; pos + 160 <= pcm.size(); pos += 80)
        frames.emplace_back(pcm.begin() + pos, pcm.begin() + pos + 160);
    return frames;
}

// The defaulted comparison covers result, vector and energy together, so two whole runs can be
// compared as vectors of outputs.
struct Output {
    int result;
    FeatureVector v;
    std::int32_t energy;
    bool operator==(const Output&) const = default;
};

// Feeds the frames in order and raises the reset flag at one index only, by default the first. The
// extractor keeps its state after the call, so running the same frames again on it acts as a
// second utterance.
std::vector<Output> RunFrames(FeatureExtractor& fx, const std::vector<std::vector<std::int16_t>>& frames,
                              std::size_t reset_at = 0) {
    std::vector<Output> out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The energy starts at a marker value, which lets a test tell a frame that wrote its
        // energy from one that did not.
        Output o{0, {}, -999999};
        o.result = fx.ProcessFrame(frames[i], i == reset_at, o.v, o.energy);
        out.push_back(o);
    }
    return out;
}

// The first three frames only fill the delay and return -1. From the fourth on, each frame returns
// 24, the vector's length: 12 normalised cepstra followed by 12 further values. The normalisation
// zeroes just the first half of the first vector.
TEST(FeatureExtractorTest, ThreeFrameDelayAndFirstVectorHasZeroCepstra) {
    const auto frames = SpeechFrames();
    FeatureExtractor fx = Standard();
    const std::vector<Output> out = RunFrames(fx, frames);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].result, -1) << i;
        EXPECT_NE(out[i].energy, -999999) << "energy is written while the delay fills";
    }
    for (std::size_t i = 3; i < out.size(); ++i)
        EXPECT_EQ(out[i].result, 24) << i;
    // A fresh extractor (count -1) starts its mean from the first vector: its cepstra normalise to 0.
    EXPECT_TRUE(std::all_of(out[3].v.begin(), out[3].v.begin() + 12, [](std::int8_t c) { return c == 0; }));
    EXPECT_TRUE(std::any_of(out[3].v.begin() + 12, out[3].v.end(), [](std::int8_t c) { return c != 0; }));
    EXPECT_TRUE(std::any_of(out[4].v.begin(), out[4].v.begin() + 12, [](std::int8_t c) { return c != 0; }));
    EXPECT_EQ(fx.norm_state().count, 0);
}

// A frame whose first 80 samples are zero is skipped and changes nothing but the reset of the frame counter.
TEST(FeatureExtractorTest, SilenceSkipLeavesStateUntouched) {
    const auto frames = SpeechFrames();
    std::vector<std::int16_t> half_silent = frames[10];
    std::fill(half_silent.begin(), half_silent.begin() + 80, 0);

    FeatureExtractor plain = Standard();
    const std::vector<Output> expected = RunFrames(plain, frames);

    auto with_skip = frames;
    // Two runs are compared, one of them with an extra half-silent frame at index 6. Once that
    // frame's output is erased, the remaining outputs must be equal; had the skipped frame touched
    // the delay or a running mean, later vectors would differ.
    with_skip.insert(with_skip.begin() + 6, half_silent);
    FeatureExtractor skipping = Standard();
    std::vector<Output> got = RunFrames(skipping, with_skip);
    EXPECT_EQ(got[6].result, -1);
    EXPECT_EQ(got[6].energy, -999999) << "a skipped frame writes no energy";
    got.erase(got.begin() + 6);
    EXPECT_EQ(got, expected);

    // With the reset flag on the skipped frame the utterance restarts at the next analysed frame.
    FeatureExtractor resetting = Standard();
    // The reset arrives on a frame that is not analysed, yet it still takes effect: frames 7, 8
    // and 9 refill the three-frame delay and frame 10 gives the first vector of the new utterance.
    auto reset_run = RunFrames(resetting, with_skip, 6);
    EXPECT_EQ(reset_run[7].result, -1);
    EXPECT_EQ(reset_run[8].result, -1);
    EXPECT_EQ(reset_run[9].result, -1);
    EXPECT_EQ(reset_run[10].result, 24);
}

TEST(FeatureExtractorTest, NewUtteranceFoldsTheLastUtteranceMeanIntoTheLongTermMean) {
    const auto frames = SpeechFrames();
    FeatureExtractor fx = Standard();
    RunFrames(fx, frames);
    const CepstralNormState first = fx.norm_state();
    ASSERT_EQ(first.count, 0);
    // With count -1 the long-term mean comes from the first vector, so these constants depend on
    // the chosen recording and on the whole arithmetic before normalisation. Changing either
    // changes them.
    EXPECT_EQ(std::vector<std::int32_t>(first.long_term_mean.begin(), first.long_term_mean.begin() + 12),
              (std::vector<std::int32_t>{-26, -26, 0, 4, 1, -2, 2, 5, 4, 2, 1, 2}));
    RunFrames(fx, frames);  // reset on the first frame: a second utterance
    const CepstralNormState second = fx.norm_state();
    EXPECT_EQ(second.count, 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(second.long_term_mean[i], first.utterance_mean[i]) << i;  // (u + 0 * lt) / 1
    RunFrames(fx, frames);
    const CepstralNormState third = fx.norm_state();
    EXPECT_EQ(third.count, 1);  // at most M = 1
    // With count 1 the old mean and the last utterance weigh the same. The integer division
    // truncates toward zero, so 5 and -8 give -3 / 2 = -1.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(third.long_term_mean[i], (second.utterance_mean[i] + second.long_term_mean[i]) / 2) << i;
    }
}

TEST(FeatureExtractorTest, LoudInputSaturatesFeaturesButNotEnergy) {
    // Full-scale spectral flips every 4 frames: a Nyquist-rate square wave against a 100 Hz sine.
    std::vector<std::vector<std::int16_t>> frames;
    std::vector<std::int16_t> pcm;
    // 60 hops of 80 samples give 59 overlapping frames. The signal changes kind every 320 samples:
    // samples 0 to 319 are the sine, 320 to 639 alternate between the two 16-bit extremes.
    for (int i = 0; i < 80 * 60; ++i) {
        const bool high = (i / 80 / 4) % 2 == 1;
        pcm.push_back(
            high ? (i % 2 ? 32767 : -32768)
                 : static_cast<std::int16_t>(32767 * std::sin(2 * 3.14159265358979 * 100 * i / 8000)));
    }
    for (std::size_t pos = 0; pos + 160 <= pcm.size(); pos += 80)
        frames.emplace_back(pcm.begin() + pos, pcm.begin() + pos + 160);
    FeatureExtractor fx = Standard();
    const std::vector<Output> out = RunFrames(fx, frames);
    bool top = false, bottom = false;
    std::int32_t max_energy = 0;
    for (const Output& o : out) {
        // Energies count from the first frame on, while the vectors are only looked at once the
        // delay is filled.
        max_energy = std::max(max_energy, o.energy);
        if (o.result != 24)
            continue;
        top |= std::find(o.v.begin(), o.v.end(), 127) != o.v.end();
        bottom |= std::find(o.v.begin(), o.v.end(), -128) != o.v.end();
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
    // The energy must exceed the 16-bit range, which shows it is not clamped as the 8-bit features
    // are.
    EXPECT_GT(max_energy, 32767);
}

// The same audio given in one piece or in odd pieces gives the same features.
TEST(FeatureExtractorTest, ChunkingDoesNotChangeFeatures) {
    std::vector<std::int16_t> pcm;
    std::string error;
    ASSERT_TRUE(ReadPcmWav(testing::SpokenDigitFiles()[700], pcm, error)) << error;
    const std::vector<FeatureFrame> whole = UtteranceFeatures(pcm);
    // Each whole block of 160 samples gives two frames. The very first frame starts with the
    // blocker's 80 zeros and is skipped, and three more fill the delay, hence the 4. For 8000
    // samples that is 2 * 50 - 4 = 96 vectors.
    ASSERT_EQ(whole.size(), 2 * (pcm.size() / 160) - 4);
    for (std::size_t chunk : {1u, 7u, 80u, 159u, 160u, 161u, 333u, 1000u}) {
        FeatureExtractor fx = Standard();
        FrameBlocker blocker;
        BlockAssembler assembler;
        bool reset = true;
        std::vector<FeatureFrame> pieces;
        // The reset flag is raised for the first frame only. Returning "need more audio" makes the
        // blocker go on to the second frame of the block; another result would drop half of the
        // vectors.
        auto frame_step = [&](std::span<const std::int16_t> frame) {
            FeatureFrame f;
            if (fx.ProcessFrame(frame, reset, f.vector, f.energy) == 24)
                pieces.push_back(f);
            reset = false;
            return status::kNeedMoreAudio;
        };
        for (std::size_t pos = 0; pos < pcm.size(); pos += chunk) {
            const std::size_t n = std::min(chunk, pcm.size() - pos);
            // A chunk may complete no block, one block or several, so the callback runs as often
            // as 160 samples have been gathered. Samples left at the end never form a block.
            assembler.Push(std::span(pcm.data() + pos, n), [&](std::span<const std::int16_t, 160> block) {
                blocker.Feed(block, frame_step);
            });
        }
        ASSERT_EQ(pieces.size(), whole.size()) << chunk;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(pieces[i].vector, whole[i].vector) << chunk << " frame " << i;
            ASSERT_EQ(pieces[i].energy, whole[i].energy) << chunk << " frame " << i;
        }
    }
}

// FrameBlocker stops after the first frame when that frame's step reports anything but "need more audio".
TEST(FrameBlockerTest, SecondFrameOnlyWhileMoreAudioIsNeeded) {
    std::array<std::int16_t, 160> block;
    // The samples are numbered 1 to 160, so the first sample of a frame tells where that frame
    // begins, and a leading 0 can only come from the zeroed carry.
    std::iota(block.begin(), block.end(), 1);
    FrameBlocker blocker;
    std::vector<std::int16_t> first_samples;
    auto record = [&](std::int32_t result) {
        return [&, result](std::span<const std::int16_t> frame) {
            first_samples.push_back(frame[0]);
            return result;
        };
    };
    EXPECT_EQ(blocker.Feed(block, record(status::kNeedMoreAudio)), status::kNeedMoreAudio);
    EXPECT_EQ(first_samples, (std::vector<std::int16_t>{0, 1}));  // zeros kept at the start, then the block
    first_samples.clear();
    EXPECT_EQ(blocker.Feed(block, record(status::kOk)), status::kOk);
    EXPECT_EQ(first_samples, (std::vector<std::int16_t>{81}));  // the previous block's last 80 samples lead
    // Without the clear, the next frame would again start with 81, the carry of the last block.
    blocker.Clear();
    first_samples.clear();
    blocker.Feed(block, record(-12));
    EXPECT_EQ(first_samples, (std::vector<std::int16_t>{0}));
}

// Features of real recordings (one joined recording runs long enough for the decaying DC estimate and
// running sums) against those of an independent reference written from the same rules
// (front_end_reference.py, which regenerates data/front_end_golden.txt).
TEST(FeatureExtractorTest, MatchesIndependentReference) {
    std::ifstream golden(VSD_SOURCE_DIR "/recognizer/tests/data/front_end_golden.txt");
    ASSERT_TRUE(golden) << "missing golden file";
    std::vector<FeatureFrame> actual;
    std::size_t next = 0, recordings = 0, compared = 0;
    // A line starting with "# " names one or more recordings joined by "+"; the lines after it
    // each hold an energy and the values of one vector.
    for (std::string line; std::getline(golden, line);) {
        if (line.rfind("# ", 0) == 0) {
            // At the first header both sides are 0, so the check passes before anything has been
            // read.
            EXPECT_EQ(next, actual.size()) << "vector count of the previous recording";
            std::vector<std::int16_t> pcm;
            std::stringstream names(line.substr(2));
            for (std::string name; std::getline(names, name, '+');) {
                std::vector<std::int16_t> part;
                std::string error;
                ASSERT_TRUE(ReadPcmWav(VSD_SPEECH_DIR "/" + name, part, error)) << name << error;
                pcm.insert(pcm.end(), part.begin(), part.end());
            }
            actual = UtteranceFeatures(pcm);
            next = 0;
            ++recordings;
            continue;
        }
        std::istringstream in(line);
        std::int32_t energy;
        in >> energy;
        FeatureVector expected;
        for (std::int8_t& v : expected) {
            // Reading goes through an int because extracting into an 8-bit type would take a
            // single character, not a number.
            int x;
            in >> x;
            v = static_cast<std::int8_t>(x);
        }
        ASSERT_LT(next, actual.size()) << "recording " << recordings;
        EXPECT_EQ(actual[next].energy, energy) << "recording " << recordings << " vector " << next;
        ASSERT_EQ(actual[next].vector, expected) << "recording " << recordings << " vector " << next;
        ++next;
        ++compared;
    }
    // No header follows the last recording, so its vector count is checked here.
    EXPECT_EQ(next, actual.size());
    // These totals keep a truncated golden file from passing with few or no comparisons.
    EXPECT_EQ(recordings, 4u);
    EXPECT_GT(compared, 1000u);
}

}  // namespace
}  // namespace vsd
