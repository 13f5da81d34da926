#pragma once
// Frame-synchronous search over a set of voice-tag templates. Each template is a left-to-right chain of
// single-Gaussian states; beside them run a background path before the word (model 1), the exit path after
// each word (model 1) and a reference path that takes the better of the two background models every frame.
// A word score says how much better a tag explains its stretch of speech than the reference path. The search
// also detects speech by itself and decides once a word has been followed by enough background.
//
// All scores are distances (smaller is better) in units of StateScore >> 10, 32-bit two's complement.
// For speed the template states are copied at AddTemplate into a lane-major layout that scores eight
// components per vector operation; the results equal StateScore exactly.

#include <cstdint>
#include <span>
#include <vector>

#include "recognizer/types.h"

namespace vsd {

namespace search_detail {
// Lane-major copy of template components: kLanes components per block, dimension-major inside a block, so
// one vector operation handles kLanes components of one dimension.
inline constexpr int kLanes = 8;
struct LaneBlock {
    std::int32_t mean[kFeatureDims][kLanes];
    std::int32_t precision[kFeatureDims][kLanes];  // left-shift weights folded in
    std::int32_t gconstQ16[kLanes];
};
}  // namespace search_detail

class TemplateSearch {
  public:
    static constexpr std::int32_t kUnreached = 30000000;
    static constexpr std::int32_t kAliveLimit = 1000000;  // scores at or above count as unreached
    // Earliest frame (the Start frame counts as 1) at which a decision can be made.
    static constexpr std::int32_t kMinDecisionFrames = 100;
    static constexpr int kExitHoldFrames = 30;
    static constexpr std::int32_t kWordInProgressMargin = 7680;
    // Word score of an entry whose word never ended.
    static constexpr std::int32_t kNoWordScore = -kUnreached;

    // Step / Start results besides a template index (>= 0).
    static constexpr int kNoSpeech = -1;
    static constexpr int kSpeechNoDecision = -2;
    static constexpr int kNoEntries = -3;

    // An empty search with model 1 = NonSpeechModel and model 2 = SpeechFillerModel.
    TemplateSearch();

    // Appends an entry for `templ`, which must outlive the search, with the caller's number `index`. Returns
    // index, or -1 when the entry cannot be added (out of memory, or a state count outside 1..20, or states
    // that do not fit the template's bytes).
    int AddTemplate(const Template& templ, int index);
    // Replaces model 1 (state bytes valid for the life of the search).
    void SetBackground(const std::uint8_t* model) { model1_ = model; }
    // Only -1 (the gap test disabled) is used by the system; the level is kept and otherwise ignored.
    void SetGapLevel(int level) { gapLevel_ = level; }

    int Start(const FeatureVector& x);
    int Step(const FeatureVector& x);

    // Word score of the entry at position `entry` (the order of AddTemplate), or -1 when out of range.
    std::int32_t WordScore(int entry) const;
    // The caller's index of the entry with the largest word score above -3000000 (first on ties), or -3.
    int ForceDecision() const;

    bool SpeechStarted() const { return speechStarted_; }
    bool SpeechEnded() const { return speechEnded_; }
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    std::int32_t FrameCount() const { return frameCount_; }
    std::int32_t PreScore() const { return preScore_; }
    std::int32_t FillerScore() const { return fillerScore_; }

    // Per-entry path state, exposed for inspection by tests and tools.
    struct Entry {
        int states = 0;                   // S
        int index = 0;                    // the caller's number
        std::vector<std::int32_t> score;  // S + 1: states 0..S-1, then the exit
        std::vector<std::int16_t> entryRef;
        std::vector<std::uint16_t> pathLen;
        std::int32_t wordScore = kNoWordScore;
        std::uint16_t exitHold = 0;
        int firstState = 0;  // position of its state 0 among all scored states
    };
    const Entry& EntryAt(int entry) const { return entries_[entry]; }

  private:
    struct StateLanes {
        int firstLane;
        int laneCount;  // 0 for an empty state
    };

    void ScoreAllStates(const FeatureVector& x);
    int Decide() const;
    void UpdateSpeechDetector(std::int32_t a, std::int32_t b);

    std::vector<Entry> entries_;
    std::vector<search_detail::LaneBlock> lanes_;
    int laneCount_ = 0;
    std::vector<StateLanes> states_;        // every state of every entry, in entry order
    std::vector<std::int32_t> laneScore_;   // per lane, this frame
    std::vector<std::int32_t> stateScore_;  // per state, StateScore >> 10 for this frame

    const std::uint8_t* model1_;
    const std::uint8_t* model2_;
    int gapLevel_ = -1;
    std::int32_t preScore_ = 0;
    std::int32_t fillerScore_ = 0;
    std::int32_t frameCount_ = 0;
    std::int32_t quietPath_ = 0;
    std::int32_t speechPath_ = 0;
    std::int32_t runLength_ = 0;
    bool speechStarted_ = false;
    bool speechEnded_ = false;
};

// Runs a private search over stored frames (training checks): templates get indexes 0.., the search starts
// with frames[0] and steps through the rest; while speech runs undecided at the end, the last frame is
// stepped again up to 20 times. Returns the decided index (wordScore = its word score; 0 without a
// decision), -12 for fewer than two frames or no speech, -21 when there are no templates, -13 when speech
// ran but no decision came.
std::int32_t ScoreUtterance(std::span<const FeatureVector> frames, std::span<const Template> templates,
                            std::int32_t& wordScore);

}  // namespace vsd
