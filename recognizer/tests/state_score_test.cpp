/*
 * Checks the scoring of a feature vector against a Gaussian state, from hand-built states up to
 * the vectorised kernels. The first tests fix the arithmetic with states whose scores can be
 * worked out by hand, and WrappedScore repeats it independently for the overflowing corners. The
 * next group ties the built-in background models to their component table and checks the penalty
 * of the non-speech model. The last test takes StateScore as the reference for every kernel the
 * processor supports, so a failure in the earlier tests should be resolved first.
 */
#include "recognizer/state_score.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/background_models.h"
#include "recognizer/template_search.h"
#include "recognizer/tests/search_support.h"

namespace vsd {
namespace {

// A one-component state from gconst and 24 (mean, precision) pairs.
std::vector<std::uint8_t> SingleState(int gconst, const std::array<int, 24>& means,
                                      const std::array<int, 24>& precisions) {
    // Layout: component count, gconst, then interleaved mean and precision bytes, the last pair (j
    // = 23) at bytes 48 and 49. Means are signed and stored in two's complement, so -128 becomes
    // 0x80; precisions are unsigned, 0 to 255.
    std::vector<std::uint8_t> s(kSingleStateBytes);
    s[0] = 1;
    s[1] = static_cast<std::uint8_t>(gconst);
    for (int j = 0; j < 24; ++j) {
        s[2 + 2 * j] = static_cast<std::uint8_t>(means[j] & 0xFF);
        s[3 + 2 * j] = static_cast<std::uint8_t>(precisions[j]);
    }
    return s;
}

// Puts a count byte of 1 before a built-in component's bytes, so that StateScore can score that
// component alone.
std::vector<std::uint8_t> FromComponent(int index) {
    const auto c = BackgroundComponent(index);
    std::vector<std::uint8_t> s{1};
    s.insert(s.end(), c.begin(), c.end());
    return s;
}

TEST(StateScoreTest, EmptyStatesAreUnreachable) {
    const FeatureVector x{};
    // The count is read as a signed byte: -1 is stored as 0xFF and -128 as 0x80, and both must
    // count as empty rather than as 255 or 128 components. The array holds nothing but the count,
    // so scoring must return before it touches a component. The expected value is 2^30 - 1, which
    // is INT32_MAX >> 1.
    for (int count : {0, -1, -128}) {
        const std::uint8_t state[1] = {static_cast<std::uint8_t>(count)};
        EXPECT_EQ(StateScore(state, x), 1073741823) << count;
    }
}

TEST(StateScoreTest, FeatureAtEveryMeanScoresGconstTimes32768) {
    // Means in the scaled domain: feature value v in a dimension with scale shift s sits at mean v << s.
    const std::array<int, 24> shift = {0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 4,
                                       0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4};
    FeatureVector x;
    std::array<int, 24> means, precisions;
    for (int j = 0; j < 24; ++j) {
        // Features run from -3 to 3, so even with the largest shift a mean stays within 3 << 4 =
        // 48 and fits its signed byte.
        x[j] = static_cast<std::int8_t>(j % 7 - 3);
        means[j] = x[j] * (1 << shift[j]);
        // Precisions differ per dimension (1 to 231) but must not matter, since every distance is
        // zero.
        precisions[j] = 1 + 10 * j;
    }
    for (int gconst : {0, 1, 77, 255}) {
        // Only gconst is left: it enters as gconst << 16 and the final halving makes that gconst
        // << 15, so 77 gives 2523136.
        EXPECT_EQ(StateScore(SingleState(gconst, means, precisions).data(), x), gconst * 32768) << gconst;
    }
}

// One dimension at a time: precision 3, mean 0, feature 5 in that dimension only, gconst 0. The term is
// 3 * (5 << shift)^2 weighted, and the score is the term >> 1.
TEST(StateScoreTest, EachDimensionHasItsScaleAndWeight) {
    // Written out from the scale and weight tables: d = 5 << shift, term = weight(3 * d * d), score = term
    // >> 1.
    const std::array<std::int32_t, 24> expected = {
        37,  150, 150, 300, 300, 300, 300, 300, 300, 300, 600,  600,    // cepstra
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 1200, 1200};  // deltas
    for (int j = 0; j < 24; ++j) {
        std::array<int, 24> means{}, precisions{};
        // The other dimensions keep precision 0 and add nothing, so the score isolates dimension
        // j. For j = 0, d = 5 and 3 * 25 = 75, halved to 37. For j = 8, d = 5 << 3 = 40, the
        // product 4800 is weighted by >> 3 to 600, and the score is 300.
        precisions[j] = 3;
        FeatureVector x{};
        x[j] = 5;
        EXPECT_EQ(StateScore(SingleState(0, means, precisions).data(), x), expected[j]) << "dimension " << j;
    }
}

// Plain 32-bit arithmetic written with 64-bit values and reduced modulo 2^32 at every step.
std::int32_t WrappedScore(const std::vector<std::uint8_t>& state, const FeatureVector& x) {
    const std::array<int, 24> shift = {0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 4,
                                       0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4};
    // A weight is a power of two: zero or positive shifts the term left, negative shifts it right
    // by that many bits, so -3 divides by 8 and rounds down.
    const std::array<int, 24> weight = {0, 2, 2, 1, -1, -1, -1, -1, -3, -3, -2, -4,
                                        4, 4, 2, 2, 0,  0,  -2, -2, -2, -2, -1, -3};
    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    std::int32_t p = state[1] << 16;
    for (int j = 0; j < 24; ++j) {
        // The feature is scaled up to the domain of the mean before subtracting. The largest
        // distance is 128 * 16 + 127 = 2175, and 255 * 2175^2 = 1206309375 still fits in 32 bits,
        // so it is the running sum that overflows.
        const std::int64_t d = (x[j] * (1 << shift[j])) - static_cast<std::int8_t>(state[2 + 2 * j]);
        std::int32_t t = wrap(state[3 + 2 * j] * d * d);
        t = weight[j] >= 0 ? wrap(std::int64_t{t} << weight[j]) : t >> -weight[j];
        p = wrap(std::int64_t{p} + t);
    }
    // The shift acts on the signed, already wrapped sum, so a sum past 2^31 gives a negative
    // score.
    return p >> 1;
}

TEST(StateScoreTest, ExtremeValuesWrapAroundIn32Bits) {
    std::array<int, 24> high, low, full;
    high.fill(127);
    low.fill(-128);
    full.fill(255);
    FeatureVector most, least;
    most.fill(127);
    least.fill(-128);
    bool wrapped = false;
    // Pairs both extreme means with both extreme features. With mean 127 and feature -128 the sum
    // reaches about 2.39 billion, above 2^31 but below 2^32, so it wraps to a negative number.
    for (const auto& means : {high, low}) {
        const auto state = SingleState(255, means, full);
        for (const FeatureVector& x : {most, least}) {
            EXPECT_EQ(StateScore(state.data(), x), WrappedScore(state, x));
            wrapped |= StateScore(state.data(), x) < 0;
        }
    }
    EXPECT_TRUE(wrapped);  // the far corner overflows 32 bits and comes out negative
}

// FNV-1a of each built-in component's 49 bytes, computed once from the published table.
TEST(BackgroundModelsTest, ComponentsMatchTheirChecksums) {
    const std::uint32_t expected[kBackgroundComponents] = {0x3c4add70, 0x1480c8f0, 0xfba1dfe6, 0x3af3d96e,
                                                           0x142d6afa, 0x67d2dd6b, 0xa87c7122, 0x551e46e7,
                                                           0x726f53cc, 0xc47dd62a, 0xc455992b};
    for (int i = 0; i < kBackgroundComponents; ++i) {
        // The hash restarts for each component, so a mismatch names the one that changed. The
        // unsigned product wraps modulo 2^32, as the hash requires.
        std::uint32_t h = 0x811c9dc5u;
        for (std::uint8_t b : BackgroundComponent(i))
            h = (h ^ b) * 0x01000193u;
        EXPECT_EQ(h, expected[i]) << "component " << i;
    }
    // Spot values: gconst and the first and last pairs.
    EXPECT_EQ(BackgroundComponent(0)[0], 107);
    // Within a component, byte 0 is gconst, byte 1 + 2j a signed mean and byte 2 + 2j an unsigned
    // precision. Index 47 is therefore the last mean and 48 the last precision.
    EXPECT_EQ(static_cast<std::int8_t>(BackgroundComponent(0)[1]), -25);
    EXPECT_EQ(BackgroundComponent(2)[48], 149);
    EXPECT_EQ(static_cast<std::int8_t>(BackgroundComponent(10)[47]), 19);
}

TEST(BackgroundModelsTest, ModelsAreDrawnFromTheSet) {
    struct Case {
        const std::uint8_t* model;
        std::vector<int> components;
    };
    const Case cases[] = {{BackgroundSet(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                          {SilenceModel(), {0, 1, 2, 3}},
                          {NonSpeechModel(), {0, 1, 2, 3, 4, 6}},
                          {SpeechFillerModel(), {7, 8, 9, 10}}};
    for (const Case& c : cases) {
        // A fatal check, because the loop below reads as many components from the model as the
        // list names.
        ASSERT_EQ(c.model[0], c.components.size());
        for (std::size_t i = 0; i < c.components.size(); ++i) {
            const auto expected = BackgroundComponent(c.components[i]);
            // Components follow the count byte back to back, in the listed order.
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c.model + 1 + i * kComponentBytes));
        }
    }
    const Template& filler = SpeechFillerTemplate();
    // Byte 0 of a template is its state count. The single state starts at byte 1 with its own
    // component count, followed by four components of 49 bytes, so it ends at byte 197 and the
    // rest from byte 198 must be zero.
    EXPECT_EQ(filler[0], 1);
    EXPECT_TRUE(
        std::equal(SpeechFillerModel(), SpeechFillerModel() + 1 + 4 * kComponentBytes, filler.begin() + 1));
    EXPECT_TRUE(
        std::all_of(filler.begin() + 2 + 4 * kComponentBytes, filler.end(), [](auto b) { return b == 0; }));
}

// The NonSpeechModel scores its fifth and sixth components (built-in 4 and 6) with gconst + 5; the same
// components inside BackgroundSet, or a copy of the model's bytes, score without it.
TEST(BackgroundModelsTest, NonSpeechPenaltyOnlyForItsLastTwoComponents) {
    const std::array<int, 24> shift = {0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 3, 4,
                                       0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4};
    // Features at each component's means, and far-off ones that the wide components 4 and 6 explain best.
    std::vector<FeatureVector> features;
    for (int i = 0; i < kBackgroundComponents; ++i) {
        FeatureVector x;
        const auto c = BackgroundComponent(i);
        for (int j = 0; j < 24; ++j)
            x[j] = static_cast<std::int8_t>(static_cast<std::int8_t>(c[1 + 2 * j]) >> shift[j]);
        features.push_back(x);
    }
    for (int v : {-40, -10, 10, 40}) {
        FeatureVector x;
        x.fill(static_cast<std::int8_t>(v));
        features.push_back(x);
    }
    bool penalised_winner = false;
    for (std::size_t near = 0; near < features.size(); ++near) {
        const FeatureVector& x = features[near];
        std::int32_t p[kBackgroundComponents];
        for (int i = 0; i < kBackgroundComponents; ++i)
            p[i] = StateScore(FromComponent(i).data(), x) * 2;
        const std::int32_t best = std::min({p[0], p[1], p[2], p[3], p[4], p[6]});
        // Notes whether component 4 or 6 wins before any penalty; without such a feature the
        // penalty might never show in a score.
        penalised_winner |= best == p[4] || best == p[6];

        // Five gconst units before the halving, which is 163840 in the final score.
        const std::int32_t penalty = 5 << 16;
        const std::int32_t non_speech =
            std::min({p[0], p[1], p[2], p[3], p[4] + penalty, p[6] + penalty}) >> 1;
        EXPECT_EQ(StateScore(NonSpeechModel(), x), non_speech) << near;
        // The same bytes at another address must score without the penalty: it belongs to the
        // built-in model itself and is not encoded in its data.
        std::vector<std::uint8_t> copy(NonSpeechModel(), NonSpeechModel() + 1 + 6 * kComponentBytes);
        EXPECT_EQ(StateScore(copy.data(), x), std::min({p[0], p[1], p[2], p[3], p[4], p[6]}) >> 1) << near;
        EXPECT_EQ(StateScore(BackgroundSet(), x), *std::min_element(p, p + kBackgroundComponents) >> 1)
            << near;
    }
    EXPECT_TRUE(penalised_winner);  // some feature was closest to a penalised component
}

// The search's lane kernels against StateScore, on real templates and frames and on the extreme corners.
TEST(LaneKernelTest, EveryFormEqualsStateScore) {
    const testing::SearchCorpus corpus = testing::MakeSearchCorpus(12, 2);
    std::vector<std::vector<std::uint8_t>> states;
    for (const Template& t : corpus.templates) {
        for (int k = 0; k < TemplateStateCount(t); ++k) {
            // Each copy starts at the state's count byte and has the size of a one-component
            // state, which suits these single-Gaussian templates.
            states.emplace_back(TemplateState(t, k), TemplateState(t, k) + kSingleStateBytes);
        }
    }
    std::array<int, 24> high, low, full;
    high.fill(127);
    low.fill(-128);
    full.fill(255);
    // With the two corner frames added below, these states bring wrapped, negative scores into the
    // comparison.
    states.push_back(SingleState(255, high, full));
    states.push_back(SingleState(255, low, full));
    std::vector<FeatureVector> frames(corpus.stream.begin(), corpus.stream.begin() + 60);
    FeatureVector corner;
    corner.fill(-128);
    frames.push_back(corner);
    corner.fill(127);
    frames.push_back(corner);

    constexpr int lanes = search_detail::kLanes;
    // Rounds up so that a partly filled last block is counted: 242 states in blocks of 16 lanes
    // would need (242 + 15) / 16 = 16 blocks.
    std::vector<search_detail::LaneBlock> blocks((states.size() + lanes - 1) / lanes);
    for (std::size_t i = 0; i < states.size(); ++i)
        search_detail::FillLane(blocks[i / lanes], i % lanes, states[i].data() + 1);
    // The outputs have room for whole blocks, including lanes of the last block that hold no
    // state; only the first states.size() values are compared.
    std::vector<std::int32_t> out(blocks.size() * lanes), first(out.size()), second(out.size());
    for (const search_detail::Kernel kernel : search_detail::kAllKernels) {
        // A kernel the processor lacks is skipped, because running its instructions would crash
        // the test.
        if (!search_detail::KernelSupported(kernel))
            continue;
        SCOPED_TRACE(static_cast<int>(kernel));
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const FeatureVector& x = frames[f];
            // Pairs each frame with its successor, and the last one with frame 0, so every frame
            // is tried in both positions of the pair form.
            const FeatureVector& y = frames[(f + 1) % frames.size()];
            search_detail::KernelFunction(kernel)(blocks.data(), blocks.size(),
                                                  search_detail::MakeFrameWords(x), out.data());
            // The pair form: two frames in one pass.
            search_detail::PairFunction(kernel)(
                blocks.data(), blocks.size(), search_detail::MakeFrameWords(x),
                search_detail::MakeFrameWords(y), first.data(), second.data());
            for (std::size_t i = 0; i < states.size(); ++i) {
                // Kernels deliver scores with the low 10 bits dropped. The shift is arithmetic, so
                // negative scores round down and must match as well.
                const std::int32_t expected = StateScore(states[i].data(), x) >> 10;
                ASSERT_EQ(out[i], expected) << "state " << i;
                ASSERT_EQ(first[i], expected) << "pair, state " << i;
                ASSERT_EQ(second[i], StateScore(states[i].data(), y) >> 10) << "pair, state " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vsd
