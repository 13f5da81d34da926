#include "recognizer/template_search.h"

#include <gtest/gtest.h>

#include "recognizer/background_models.h"
#include "recognizer/feature_dims.h"
#include "recognizer/state_score.h"
#include "recognizer/tests/search_support.h"

namespace vsd {
namespace {

using testing::ReferenceSearch;

// The optimised search against the plain one over real utterances: every result and every path value after
// every frame.
TEST(TemplateSearchTest, MatchesPlainSearchBitForBitOnRealSpeech) {
    const testing::SearchCorpus corpus = testing::MakeSearchCorpus(40, 6);
    ASSERT_EQ(corpus.templates.size(), 40u);
    ASSERT_GT(corpus.stream.size(), 400u);
    std::vector<Template> templates = corpus.templates;
    // Entries of other shapes: a short template, the four-component filler state, an empty state.
    templates.push_back(testing::TrainedLikeTemplate(std::span(corpus.stream).subspan(100, 40), 12));
    templates.push_back(SpeechFillerTemplate());
    Template withEmptyState = corpus.templates[3];
    TemplateState(withEmptyState, 5)[0] = 0;
    templates.push_back(withEmptyState);

    TemplateSearch search;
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
        const int r = search.Step(corpus.stream[t]);
        ASSERT_EQ(r, reference.Step(corpus.stream[t]));
        decisions += r >= 0;
        ASSERT_EQ(search.PreScore(), reference.preScore);
        ASSERT_EQ(search.FillerScore(), reference.fillerScore);
        ASSERT_EQ(search.SpeechStarted(), reference.speechStarted);
        ASSERT_EQ(search.SpeechEnded(), reference.speechEnded);
        for (int e = 0; e < search.EntryCount(); ++e) {
            const ReferenceSearch::Entry& expected = reference.entries[e];
            ASSERT_EQ(std::vector<std::int32_t>(search.Scores(e).begin(), search.Scores(e).end()),
                      expected.score);
            ASSERT_TRUE(
                std::equal(expected.entryRef.begin(), expected.entryRef.end(), search.EntryRefs(e).begin()));
            ASSERT_TRUE(
                std::equal(expected.pathLen.begin(), expected.pathLen.end(), search.PathLengths(e).begin()));
            ASSERT_EQ(search.WordScore(e), expected.wordScore);
            ASSERT_EQ(search.ExitHold(e), expected.exitHold);
        }
    }
    EXPECT_GT(decisions, 0);  // the stream exercised the decision rules
}

}  // namespace
}  // namespace vsd
