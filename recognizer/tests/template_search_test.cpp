#include "recognizer/template_search.h"

#include <gtest/gtest.h>

#include "recognizer/background_models.h"
#include "recognizer/background_noise.h"
#include "recognizer/feature_dims.h"
#include "recognizer/feature_extractor.h"
#include "recognizer/state_score.h"
#include "recognizer/tests/search_support.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

using testing::ReferenceSearch;

// The optimised search with each kernel the processor runs against the plain one over real utterances: every
// result and every path value after every frame. Frames go one at a time, or in pairs as the recognizer feeds
// a block (the first frame announces the second, which is then stepped from the scores of the shared pass;
// every tenth announcement names a frame that does not follow, whose scores must not be used).
TEST(TemplateSearchTest, MatchesPlainSearchBitForBitOnRealSpeech) {
    const testing::SearchCorpus corpus = testing::MakeSearchCorpus(40, 6);
    ASSERT_EQ(corpus.templates.size(), 40u);
    ASSERT_GT(corpus.stream.size(), 400u);
    std::vector<Template> templates = corpus.templates;
    // Entries of other shapes: a short template, the four-component filler state, an empty state.
    templates.push_back(testing::TrainedLikeTemplate(std::span(corpus.stream).subspan(100, 40), 12));
    templates.push_back(SpeechFillerTemplate());
    Template with_empty_state = corpus.templates[3];
    TemplateState(with_empty_state, 5)[0] = 0;
    templates.push_back(with_empty_state);

    for (const auto& [kernel, paired] : {std::pair{search_detail::Kernel::kPortable, false},
                                         {search_detail::Kernel::kPortable, true},
                                         {search_detail::Kernel::kAvx2, false},
                                         {search_detail::Kernel::kAvx2, true},
                                         {search_detail::Kernel::kAvx512, false},
                                         {search_detail::Kernel::kAvx512, true}}) {
        if (!search_detail::KernelSupported(kernel))
            continue;
        SCOPED_TRACE(::testing::Message()
                     << "kernel " << static_cast<int>(kernel) << (paired ? " paired" : ""));
        TemplateSearch search(kernel);
        ReferenceSearch reference;
        for (std::size_t i = 0; i < templates.size(); ++i) {
            ASSERT_EQ(search.AddTemplate(templates[i], static_cast<int>(i) + 100), static_cast<int>(i) + 100);
            reference.AddTemplate(templates[i], static_cast<int>(i) + 100);
        }
        search.Start(corpus.stream[0]);
        reference.Start(corpus.stream[0]);
        int decisions = 0;
        for (std::size_t t = 1; t < corpus.stream.size(); ++t) {
            SCOPED_TRACE(t);
            const std::size_t announced = t % 20 == 1 ? t + 2 : t + 1;
            const bool announce = paired && t % 2 == 1 && announced < corpus.stream.size();
            const int r = announce ? search.Step(corpus.stream[t], corpus.stream[announced])
                                   : search.Step(corpus.stream[t]);
            ASSERT_EQ(r, reference.Step(corpus.stream[t]));
            decisions += r >= 0;
            ASSERT_EQ(search.pre_score(), reference.pre_score);
            ASSERT_EQ(search.filler_score(), reference.filler_score);
            ASSERT_EQ(search.speech_started(), reference.speech_started);
            ASSERT_EQ(search.speech_ended(), reference.speech_ended);
            for (int e = 0; e < search.entry_count(); ++e) {
                const ReferenceSearch::Entry& expected = reference.entries[e];
                ASSERT_EQ(std::vector<std::int32_t>(search.Scores(e).begin(), search.Scores(e).end()),
                          expected.score);
                ASSERT_TRUE(std::equal(expected.entry_ref.begin(), expected.entry_ref.end(),
                                       search.EntryRefs(e).begin()));
                ASSERT_TRUE(std::equal(expected.path_len.begin(), expected.path_len.end(),
                                       search.PathLengths(e).begin()));
                ASSERT_EQ(search.WordScore(e), expected.word_score);
                ASSERT_EQ(search.exit_hold(e), expected.exit_hold);
            }
        }
        EXPECT_GT(decisions, 0);  // the stream exercised the decision rules
    }
}

// A search reset after an utterance continues exactly as a fresh one with the same templates.
TEST(TemplateSearchTest, ResetSearchEqualsAFreshOne) {
    const testing::SearchCorpus corpus = testing::MakeSearchCorpus(8, 3);
    TemplateSearch used, fresh;
    ASSERT_TRUE(used.Reserve(corpus.templates));
    for (std::size_t i = 0; i < corpus.templates.size(); ++i) {
        used.AddTemplate(corpus.templates[i], static_cast<int>(i));
        fresh.AddTemplate(corpus.templates[i], static_cast<int>(i));
    }
    const std::size_t half = corpus.stream.size() / 2;
    used.Start(corpus.stream[0]);
    for (std::size_t t = 1; t < half; ++t)
        used.Step(corpus.stream[t], corpus.stream[t + 1]);  // leaves announced scores behind too
    used.Reset();
    used.Start(corpus.stream[half]);
    fresh.Start(corpus.stream[half]);
    for (std::size_t t = half + 1; t < corpus.stream.size(); ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(used.Step(corpus.stream[t]), fresh.Step(corpus.stream[t]));
        ASSERT_EQ(used.pre_score(), fresh.pre_score());
        ASSERT_EQ(used.speech_started(), fresh.speech_started());
        for (int e = 0; e < used.entry_count(); ++e) {
            for (const auto& [a, b] : {std::pair{used.Scores(e), fresh.Scores(e)},
                                       {used.EntryRefs(e), fresh.EntryRefs(e)},
                                       {used.PathLengths(e), fresh.PathLengths(e)}})
                ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "entry " << e;
            ASSERT_EQ(used.WordScore(e), fresh.WordScore(e));
            ASSERT_EQ(used.exit_hold(e), fresh.exit_hold(e));
        }
    }
}

// A word and room noise as feature vectors: noise (`before` frames), the word, noise (`after` frames), all
// through one front end as a recording would be.
struct Utterance {
    std::vector<FeatureVector> frames;
    int word_start = 0, word_end = 0;  // frame range of the word
};

Utterance WordInNoise(const std::string& path, int before, int after, std::uint32_t seed = 5) {
    std::vector<std::int16_t> word;
    std::string error;
    EXPECT_TRUE(ReadPcmWav(path, word, error)) << error;
    std::vector<std::int16_t> pcm =
        MakeBackgroundNoise(static_cast<std::size_t>(before) * 80, kQuietRoomRms, seed);
    pcm.insert(pcm.end(), word.begin(), word.end());
    const std::vector<std::int16_t> tail =
        MakeBackgroundNoise(static_cast<std::size_t>(after) * 80, kQuietRoomRms, seed + 1);
    pcm.insert(pcm.end(), tail.begin(), tail.end());
    Utterance u;
    for (const FeatureFrame& f : UtteranceFeatures(pcm))
        u.frames.push_back(f.vector);
    u.word_start = before;
    u.word_end = before + static_cast<int>(word.size()) / 80;
    return u;
}

std::string Digit(const std::string& name) {
    return VSD_SPEECH_DIR "/" + name + ".wav";
}

// The template of a word, shaped like one trained from that very recording.
Template TemplateOf(const std::string& name, int states = 20) {
    return testing::TrainedLikeTemplate(testing::FileFeatures(Digit(name)), states);
}

// Steps through frames 1.. and returns the step results (index t for frame t; entry 0 is Start's result).
std::vector<int> StepAll(TemplateSearch& search, const std::vector<FeatureVector>& frames) {
    std::vector<int> results{search.Start(frames[0])};
    for (std::size_t t = 1; t < frames.size(); ++t)
        results.push_back(search.Step(frames[t]));
    return results;
}

int FirstDecisionFrame(const std::vector<int>& results) {
    for (std::size_t t = 1; t < results.size(); ++t) {
        if (results[t] >= 0)
            return static_cast<int>(t);
    }
    return -1;
}

TEST(TemplateSearchTest, EmptySearchAndBadTemplates) {
    TemplateSearch search;
    const FeatureVector x{};
    EXPECT_EQ(search.Start(x), -3);
    EXPECT_EQ(search.Step(x), -3);
    EXPECT_EQ(search.ForceDecision(), -3);
    EXPECT_EQ(search.WordScore(0), -1);
    Template t = TemplateOf("3_jackson_0");
    for (int states : {0, -1, 21}) {
        t[0] = static_cast<std::uint8_t>(states);
        EXPECT_EQ(search.AddTemplate(t, 4), -1) << states;
    }
    t[0] = 20;
    TemplateState(t, 19)[0] = 5;  // components past the end of the template
    EXPECT_EQ(search.AddTemplate(t, 4), -1);
    EXPECT_EQ(search.AddTemplate(TemplateOf("3_jackson_0"), 4), 4);
    EXPECT_EQ(search.entry_count(), 1);
    EXPECT_EQ(search.WordScore(0), TemplateSearch::kNoWordScore);
    EXPECT_EQ(search.WordScore(1), -1);
}

TEST(TemplateSearchTest, StartScoresBothBackgroundModels) {
    const Utterance u = WordInNoise(Digit("5_lucas_3"), 20, 20);
    for (const std::uint8_t* model1 : {NonSpeechModel(), SilenceModel()}) {
        TemplateSearch search;
        search.AddTemplate(TemplateOf("5_lucas_3"), 0);
        search.SetBackground(model1);
        search.SetGapLevel(-1);
        // Every frame of noise and word, so that each component of both models wins somewhere.
        for (const FeatureVector& x : u.frames) {
            ASSERT_EQ(search.Start(x), 0);
            const std::int32_t a = StateScore(model1, x) >> 10;
            const std::int32_t b = StateScore(SpeechFillerModel(), x) >> 10;
            ASSERT_EQ(search.pre_score(), a);
            ASSERT_EQ(search.filler_score(), std::min(a, b));
        }
        ASSERT_EQ(search.Start(u.frames[30]), 0);
        EXPECT_EQ(search.frame_count(), 1);
        EXPECT_TRUE(std::all_of(search.Scores(0).begin(), search.Scores(0).end(),
                                [](std::int32_t v) { return v == TemplateSearch::kUnreached; }));
    }
}

// Speech is declared after 25 frames on the speech side and ended after 32 frames back on the quiet side.
TEST(TemplateSearchTest, DetectsSpeechStartAndEnd) {
    const Utterance u = WordInNoise(Digit("7_george_2"), 40, 80);
    TemplateSearch search;
    search.AddTemplate(TemplateOf("1_jackson_4"), 0);
    search.Start(u.frames[0]);
    int started = -1, ended = -1;
    for (std::size_t t = 1; t < u.frames.size(); ++t) {
        const int r = search.Step(u.frames[t]);
        if (started < 0 && search.speech_started())
            started = static_cast<int>(t);
        if (ended < 0 && search.speech_ended())
            ended = static_cast<int>(t);
        if (r < 0) {
            EXPECT_EQ(r, search.speech_started() ? -2 : -1);
        }
    }
    EXPECT_GE(started, u.word_start);
    EXPECT_LT(started, u.word_end + 10);
    EXPECT_GE(ended, started + 32);
    EXPECT_LT(ended, u.word_end + 50);
}

// However early the word ends, the first decision is made by the 99th Step (frame count 100).
TEST(TemplateSearchTest, EarliestDecisionAtFrameHundred) {
    const Utterance u = WordInNoise(Digit("2_george_7"), 20, 150);
    ASSERT_LT(u.word_end + 30, 100);
    TemplateSearch search;
    search.AddTemplate(TemplateOf("2_george_7", 12), 9);
    const std::vector<int> results = StepAll(search, u.frames);
    EXPECT_EQ(FirstDecisionFrame(results), 99);
    EXPECT_EQ(results[99], 9);
}

// The path-length rule: the last state's counter, copied to the exit when the word ends, must reach 5 S / 2.
// Each state's counter grows by one for every frame the state is live, so a word that ends soon after the
// start of a 20-state search (the last state live for fewer than 50 frames) is never chosen, however long
// the background after it lasts.
TEST(TemplateSearchTest, WordEndingTooSoonAfterTheStartIsNotChosen) {
    const Utterance u = WordInNoise(Digit("2_george_7"), 4, 150);
    TemplateSearch search;
    search.AddTemplate(TemplateOf("2_george_7"), 0);
    const std::vector<int> results = StepAll(search, u.frames);
    EXPECT_EQ(FirstDecisionFrame(results), -1);
    EXPECT_GE(search.exit_hold(0), 100);
    EXPECT_LT(search.PathLengths(0)[20], 50);
    EXPECT_GT(search.WordScore(0), 0);
    EXPECT_EQ(search.ForceDecision(), 0);
}

// A word followed by fewer than 30 frames of background is never chosen; the decision comes once the exit
// has been held for 30 frames.
TEST(TemplateSearchTest, DecidesOnlyAfterThirtyFramesOfBackground) {
    const Utterance u = WordInNoise(Digit("6_lucas_1"), 110, 120);
    TemplateSearch search;
    search.AddTemplate(TemplateOf("6_lucas_1"), 0);
    const std::vector<int> results = StepAll(search, u.frames);
    const int decided = FirstDecisionFrame(results);
    ASSERT_GT(decided, u.word_end);
    // Replay up to the decision: the exit hold reaches 30 exactly then, and was below it one frame before.
    TemplateSearch replay;
    replay.AddTemplate(TemplateOf("6_lucas_1"), 0);
    replay.Start(u.frames[0]);
    for (int t = 1; t < decided; ++t)
        EXPECT_LT(replay.Step(u.frames[t]), 0);
    EXPECT_LT(replay.exit_hold(0), 30);
    EXPECT_EQ(replay.Step(u.frames[decided]), 0);
    EXPECT_GE(replay.exit_hold(0), 30);
    EXPECT_GT(replay.WordScore(0), 0);  // the tag explains its stretch better than the background

    // Cut the trailing background short: no decision, the search reports speech without a decision.
    const std::vector<FeatureVector> cut(u.frames.begin(), u.frames.begin() + decided);
    TemplateSearch shortened;
    shortened.AddTemplate(TemplateOf("6_lucas_1"), 0);
    const std::vector<int> short_results = StepAll(shortened, cut);
    EXPECT_EQ(FirstDecisionFrame(short_results), -1);
    EXPECT_EQ(short_results.back(), -2);
}

// Two templates whose exits score the same: the one added first wins, whatever its index.
TEST(TemplateSearchTest, TiesGoToTheTemplateAddedFirst) {
    const Utterance u = WordInNoise(Digit("4_jackson_9"), 60, 120);
    const Template t = TemplateOf("4_jackson_9");
    TemplateSearch search;
    search.AddTemplate(t, 7);
    search.AddTemplate(t, 3);
    const std::vector<int> results = StepAll(search, u.frames);
    const int decided = FirstDecisionFrame(results);
    ASSERT_GT(decided, 0);
    EXPECT_EQ(results[decided], 7);
    EXPECT_EQ(search.ForceDecision(), 7);
    EXPECT_EQ(search.WordScore(0), search.WordScore(1));
}

TEST(TemplateSearchTest, ForceDecisionTakesTheBestWordScoreAboveTheFloor) {
    const Utterance u = WordInNoise(Digit("8_lucas_2"), 30, 60);
    TemplateSearch search;
    search.AddTemplate(TemplateOf("0_george_5"), 0);
    search.AddTemplate(TemplateOf("8_lucas_2"), 1);
    search.AddTemplate(TemplateOf("9_george_1"), 2);
    search.Start(u.frames[0]);
    EXPECT_EQ(search.ForceDecision(), -3);  // no word has ended yet
    for (std::size_t t = 1; t < u.frames.size(); ++t)
        search.Step(u.frames[t]);
    int best = -1;
    for (int e = 0; e < 3; ++e) {
        if (search.WordScore(e) > -3000000 && (best < 0 || search.WordScore(e) > search.WordScore(best)))
            best = e;
    }
    ASSERT_GE(best, 0);
    EXPECT_EQ(search.ForceDecision(), best);
    EXPECT_EQ(best, 1);  // the spoken word
}

TEST(ScoreUtteranceTest, ResultCodes) {
    const Template word = TemplateOf("1_jackson_6");
    const Utterance full = WordInNoise(Digit("1_jackson_6"), 30, 120);
    const Utterance noise = WordInNoise(Digit("1_jackson_6"), 150, 0);
    const std::vector<FeatureVector> noise_only(noise.frames.begin(), noise.frames.begin() + 140);
    const std::vector<FeatureVector> speech_to_the_end(full.frames.begin(),
                                                       full.frames.begin() + full.word_end - 2);
    const std::vector<Template> one = {word};
    const std::vector<Template> none;

    struct Case {
        const char* name;
        std::span<const FeatureVector> frames;
        std::span<const Template> templates;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"a single frame", std::span(full.frames).first(1), one, -12},
        {"no frames", {}, one, -12},
        {"background only", noise_only, one, -12},
        {"no templates", full.frames, none, -21},
        {"speech never followed by background", speech_to_the_end, one, -13},
        {"word in background", full.frames, one, 0},
    };
    for (const Case& c : cases) {
        std::int32_t word_score = 12345;
        EXPECT_EQ(ScoreUtterance(c.frames, c.templates, word_score), c.expected) << c.name;
        if (c.expected >= 0) {
            EXPECT_GT(word_score, 0) << c.name;
        } else {
            EXPECT_EQ(word_score, 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace vsd
