// Speech detection and template training: the detector's limits and result codes, the training tables,
// state counts by word length, Viterbi alignment, convergence and two-utterance training.
#include <gtest/gtest.h>

#include <numeric>

#include "recognizer/background_models.h"
#include "recognizer/feature_dims.h"
#include "recognizer/speech_detector.h"
#include "recognizer/state_score.h"
#include "recognizer/template_trainer.h"
#include "recognizer/tests/speech_fixture.h"
#include "recognizer/training_tables.h"

namespace vsd {
namespace {

// The feature vector closest to built-in component c (its means brought back from the scaled domain),
// optionally moved `factor` times as far from the origin.
FeatureVector VectorOfComponent(int c, int factor = 1) {
    const auto component = BackgroundComponent(c);
    FeatureVector x{};
    for (int j = 0; j < kFeatureDims; ++j) {
        x[j] = static_cast<std::int8_t>(factor *
                                        (static_cast<std::int8_t>(component[1 + 2 * j]) >> kScaleShift[j]));
    }
    return x;
}

class DetectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The detector's own frame decision: speech when the speech filler scores strictly better.
        ASSERT_LT(StateScore(SpeechFillerModel(), speech_), StateScore(SilenceModel(), speech_));
        ASSERT_GT(StateScore(SpeechFillerModel(), silence_), StateScore(SilenceModel(), silence_));
    }
    // Frames 0.. of silence, speech for frames [speech_from, speech_to), silence after.
    FeatureVector Frame(int i, int speech_from, int speech_to) const {
        return (i >= speech_from && i < speech_to) ? speech_ : silence_;
    }

    const FeatureVector silence_ = VectorOfComponent(2);
    // Far out on the side of a speech component: only the broad speech filler explains it.
    const FeatureVector speech_ = VectorOfComponent(8, 2);
};

TEST_F(DetectorTest, GivesUpWithoutStartOnceMoreThan200FramesSeen) {
    SpeechDetector detector(silence_);
    std::int32_t start = -1;
    std::int32_t end = -1;
    for (int i = 1; i <= 200; ++i) {
        ASSERT_EQ(detector.Step(silence_, start, end), SpeechDetector::kNothingNew) << "frame " << i;
    }
    EXPECT_EQ(detector.Step(silence_, start, end), SpeechDetector::kLimitWithoutStart);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
}

TEST_F(DetectorTest, StartNeeds19SpeechFramesOf24AndExtendsTheLimit) {
    // Speech from frame 31: the window of frames 26..49 is the first with 19 speech frames, and the start is
    // reported one frame before its first speech frame.
    SpeechDetector detector(silence_);
    std::int32_t start = -1;
    std::int32_t end = -1;
    for (int i = 1; i < 49; ++i) {
        ASSERT_EQ(detector.Step(Frame(i, 31, 10000), start, end), SpeechDetector::kNothingNew)
            << "frame " << i;
    }
    ASSERT_EQ(detector.Step(Frame(49, 31, 10000), start, end), SpeechDetector::kStartFound);
    EXPECT_EQ(start, 30);
    EXPECT_EQ(detector.limit(), 262);
    // Speech that never ends: the detector gives up once more than 262 frames have been seen.
    for (int i = 50; i <= 262; ++i) {
        ASSERT_EQ(detector.Step(speech_, start, end), SpeechDetector::kNothingNew) << "frame " << i;
    }
    EXPECT_EQ(detector.Step(speech_, start, end), SpeechDetector::kLimitAfterStart);
    EXPECT_EQ(start, 30);
    EXPECT_EQ(end, -1);
}

TEST_F(DetectorTest, EndComes32FramesAfterSpeechStopsBeingTheBetterPath) {
    SpeechDetector detector(silence_);
    std::int32_t start = -1;
    std::int32_t end = -1;
    int complete_at = -1;
    for (int i = 1; i < 300 && complete_at < 0; ++i) {
        if (detector.Step(Frame(i, 31, 91), start, end) == SpeechDetector::kComplete) {
            complete_at = i;
        }
    }
    // The speech path is last the better one after frame 90, the last speech frame; 32 frames on the quiet
    // side later the utterance is complete.
    EXPECT_EQ(start, 30);
    EXPECT_EQ(end, 90);
    EXPECT_EQ(complete_at, 90 + 32);
    // Once complete it stays complete with the same boundaries.
    EXPECT_EQ(detector.Step(silence_, start, end), SpeechDetector::kComplete);
    EXPECT_EQ(end, 90);
}

TEST(TrainingTablesTest, MatchTheirFormulasAtKnownPoints) {
    const TrainingTables& t = GetTrainingTables();
    EXPECT_EQ(t.ln[1], 0);
    EXPECT_EQ(t.ln[2], 5678);
    EXPECT_EQ(t.ln[255], 45394);
    EXPECT_EQ(t.weight[0], 16384);
    EXPECT_EQ(t.weight[1], 16256);
    EXPECT_EQ(t.weight[128], 6027);  // 16384 / e
    EXPECT_EQ(t.weight[1283], 0);
    EXPECT_EQ(t.mean_adapt[0], 0);
    EXPECT_EQ(t.mean_adapt[1], 292);
    EXPECT_EQ(t.mean_adapt[150], 1024);
    EXPECT_EQ(t.mean_adapt[159], 1039);
    EXPECT_EQ(t.variance_adapt[0], 0);
    EXPECT_EQ(t.variance_adapt[1], 257);
    EXPECT_EQ(t.variance_adapt[250], 1024);
    EXPECT_EQ(t.variance_adapt[255], 1029);
    EXPECT_TRUE(std::is_sorted(t.mean_adapt.begin(), t.mean_adapt.end()));
    EXPECT_TRUE(std::is_sorted(t.weight.rbegin(), t.weight.rend()));
}

TEST(StateCountTest, FollowsTheWordLength) {
    const struct {
        int length;
        int states;
    } cases[] = {{0, -1},  {24, -1}, {25, 12}, {40, 12}, {44, 12}, {45, 13},
                 {49, 13}, {50, 14}, {79, 19}, {80, 20}, {200, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(StateCountForLength(c.length), c.states) << "length " << c.length;
    }
}

// A template of S states with exact means, one distinct pattern per state, and the frames of those patterns.
struct PatternWord {
    static FeatureVector Pattern(int k) {
        FeatureVector x{};
        for (int j = 0; j < kFeatureDims; ++j) {
            const int scaled = (j + k) % 3 == 0 ? 96 : -96;  // multiples of 16 survive every scale shift
            x[j] = static_cast<std::int8_t>(scaled >> kScaleShift[j]);
        }
        return x;
    }
    static Template Make(int states) {
        Template t{};
        t[0] = static_cast<std::uint8_t>(states);
        for (int k = 0; k < states; ++k) {
            std::uint8_t* s = TemplateState(t, k);
            s[0] = 1;
            s[1] = 0;
            const FeatureVector x = Pattern(k);
            for (int j = 0; j < kFeatureDims; ++j) {
                s[2 + 2 * j] = static_cast<std::uint8_t>((x[j] * (1 << kScaleShift[j])) & 0xFF);
                s[3 + 2 * j] = 255;
            }
        }
        return t;
    }
};

TEST(AlignmentTest, FindsTheStateBoundariesOfAWord) {
    const Template t = PatternWord::Make(12);
    const FeatureVector background = VectorOfComponent(2);
    std::vector<FeatureVector> frames(10, background);
    StateBounds expected{};
    for (int k = 0; k < 12; ++k) {
        expected[k] = static_cast<std::int32_t>(frames.size());
        frames.insert(frames.end(), 2 + k % 3, PatternWord::Pattern(k));
    }
    expected[12] = static_cast<std::int32_t>(frames.size());
    frames.insert(frames.end(), 10, background);

    StateBounds bounds{};
    ASSERT_TRUE(AlignToTemplate(frames, t, bounds));
    for (int j = 0; j <= 12; ++j) {
        EXPECT_EQ(bounds[j], expected[j]) << "bound " << j;
    }
}

TEST(AlignmentTest, FourFramesOrFewerKeepThePreviousBoundaries) {
    const Template t = PatternWord::Make(12);
    StateBounds bounds;
    std::iota(bounds.begin(), bounds.end(), 100);
    const StateBounds before = bounds;
    const std::vector<FeatureVector> frames(4, PatternWord::Pattern(0));
    EXPECT_FALSE(AlignToTemplate(frames, t, bounds));
    EXPECT_EQ(bounds, before);
}

TEST(TrainTemplateTest, RefusesWordsOf24FramesOrFewer) {
    const std::vector<FeatureVector> frames(60, VectorOfComponent(7));
    Template t;
    t.fill(0xAB);
    const Template before = t;
    TrainingUtterance u{frames, 10, 34};
    EXPECT_EQ(TrainTemplate(std::span(&u, 1), t), -1);
    EXPECT_EQ(t, before);
    // The shorter of two utterances decides.
    std::array<TrainingUtterance, 2> two = {TrainingUtterance{frames, 10, 50},
                                            TrainingUtterance{frames, 5, 29}};
    EXPECT_EQ(TrainTemplate(two, t), -1);
}

TEST(TrainTemplateTest, UnchangedTemplateStopsAfterOneIteration) {
    // Identical frames give identical smoothed statistics wherever the boundaries fall, so the first
    // alignment pass cannot change the template.
    const std::vector<FeatureVector> frames(80, VectorOfComponent(8));
    Template t{};
    TrainingUtterance u{frames, 20, 60};
    int iterations = 0;
    ASSERT_EQ(TrainTemplate(std::span(&u, 1), t, &iterations), 12 * 50 + 1);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(TemplateStateCount(t), 12);
}

class RealSpeechTrainingTest : public ::testing::Test {
  protected:
    struct Word {
        std::vector<FeatureVector> frames;
        std::int32_t start;
        std::int32_t end;
        TrainingUtterance Utterance() const { return {frames, start, end}; }
    };
    static Word Load(int digit, int repetition) {
        Word w;
        w.frames = testing::Features(testing::PaddedDigit(digit, "jackson", repetition));
        std::tie(w.start, w.end) = testing::DetectWord(w.frames);
        return w;
    }
};

TEST_F(RealSpeechTrainingTest, BuildsAValidTemplateAndMovesTheBoundariesToTheAlignment) {
    const Word w = Load(3, 0);
    ASSERT_GE(w.start, 0);
    ASSERT_GT(w.end - w.start, 24);
    Template t{};
    TrainingUtterance u = w.Utterance();
    int iterations = 0;
    const int length = TrainTemplate(std::span(&u, 1), t, &iterations);
    const int states = StateCountForLength(w.end - w.start);
    ASSERT_EQ(length, states * 50 + 1);
    EXPECT_EQ(TemplateStateCount(t), states);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 15);
    for (int k = 0; k < states; ++k) {
        const std::uint8_t* s = TemplateState(t, k);
        EXPECT_EQ(s[0], 1) << "state " << k;
        for (int j = 0; j < kFeatureDims; ++j) {
            EXPECT_GE(s[3 + 2 * j], 1) << "state " << k << " dim " << j;
        }
    }
    // The boundaries now come from the final alignment: they stay inside the recording and keep a word of
    // at least one frame per state.
    EXPECT_GE(u.start, 0);
    EXPECT_LE(u.end, static_cast<std::int32_t>(w.frames.size()));
    EXPECT_GE(u.end - u.start, states);
    // The trained word explains its own frames better than the background does.
    StateBounds bounds{};
    ASSERT_TRUE(AlignToTemplate(w.frames, t, bounds));
}

// FNV-1a of a template's bytes.
std::uint32_t Checksum(const Template& t) {
    std::uint32_t h = 2166136261u;
    for (const std::uint8_t b : t) {
        h = (h ^ b) * 16777619u;
    }
    return h;
}

TEST_F(RealSpeechTrainingTest, TemplatesAreBitExact) {
    // Pinned results of the integer arithmetic: they change only with the front end, the committed
    // codebook or the training rules.
    const Word a = Load(3, 0);
    const Word b = Load(3, 1);
    Template one{};
    TrainingUtterance u = a.Utterance();
    ASSERT_GT(TrainTemplate(std::span(&u, 1), one), 0);
    Template two{};
    std::array<TrainingUtterance, 2> both = {a.Utterance(), b.Utterance()};
    ASSERT_GT(TrainTemplate(both, two), 0);
    EXPECT_EQ(Checksum(one), 73450247u);
    EXPECT_EQ(Checksum(two), 3939386865u);
}

TEST_F(RealSpeechTrainingTest, TwoUtterancesBothContributeWhateverTheirOrder) {
    const Word a = Load(5, 0);
    const Word b = Load(5, 1);
    auto train = [](std::vector<TrainingUtterance> utterances) {
        Template t{};
        EXPECT_GT(TrainTemplate(utterances, t), 0);
        return t;
    };
    const Template ab = train({a.Utterance(), b.Utterance()});
    const Template ba = train({b.Utterance(), a.Utterance()});
    const Template only_a = train({a.Utterance()});
    const Template only_b = train({b.Utterance()});
    EXPECT_EQ(ab, ba);
    EXPECT_NE(ab, only_a);
    EXPECT_NE(ab, only_b);
    EXPECT_EQ(TemplateStateCount(ab), StateCountForLength(std::min(a.end - a.start, b.end - b.start)));
}

TEST(TrainTemplateTest, StatesLongerThanTheWeightTablesTakeTheLastEntries) {
    // Two utterances of 399 frames of one pattern that no background model explains: the alignment runs
    // the last state to the end of each, 379 frames apiece, far beyond both adaptation tables. With the
    // last variance weight (1029 > 1024) the adapted variance of identical frames is not positive, so every
    // precision of that state saturates.
    const std::vector<FeatureVector> frames(399, PatternWord::Pattern(0));
    std::array<TrainingUtterance, 2> two = {TrainingUtterance{frames, 0, 399},
                                            TrainingUtterance{frames, 0, 399}};
    Template t{};
    ASSERT_EQ(TrainTemplate(two, t), 20 * 50 + 1);
    ASSERT_EQ(two[0].end, 398);
    ASSERT_EQ(two[1].end, 398);
    const std::uint8_t* last = TemplateState(t, 19);
    for (int j = 0; j < kFeatureDims; ++j) {
        EXPECT_EQ(last[3 + 2 * j], 255) << "dim " << j;
    }
}

}  // namespace
}  // namespace vsd
