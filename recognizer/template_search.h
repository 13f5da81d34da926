#pragma once
// Frame-synchronous search over a set of voice-tag templates. Each template is a left-to-right chain of
// states; beside them run a background path before the word (model 1), the exit path after each word
// (model 1) and a reference path that takes the better of the two background models every frame. A word
// score says how much better a tag explains its stretch of speech than the reference path does. The search
// also detects speech by itself and decides once a word has been followed by enough background.
//
// All scores are distances (smaller is better) in units of StateScore >> 10, 32-bit two's complement.
//
// Layout for speed: the path values of all entries live in flat arrays, entry after entry (S states, then the
// exit), and AddTemplate copies every state into a lane-major table, one lane per flat position, so a frame's
// state scores come from one vectorised pass and the path update is branch-free.
// Results equal the plain algorithm (one StateScore per live state) bit for bit.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "recognizer/types.h"

namespace vsd {

namespace search_detail {
// kLanes components per block, dimension-major inside a block, so one vector operation handles kLanes
// components of one dimension. With the feature byte x0 of a dimension of scale shift s, d = (x0 << s) - mean
// and precision * d * d = (precision * 4^s) x0^2 + (precision * mean)(-2^(s+1) x0) + precision * mean^2.
// With the dimension's weight 2^w (w from -4 to 4) folded in, the first two products are 16-bit by 16-bit:
// one multiply-add instruction of a component's words against the frame's words. For w < 0 the weight divides
// exactly: both products are multiples of 2^(s+1), and s + 1 >= -w in every dimension, so the floor of the
// weighted term only concerns the third product, a per-component constant.
inline constexpr int kLanes = 16;
// Aligned to the cache line (1600 bytes, 25 lines of 64 bytes), so no load of a kernel splits a line.
struct alignas(64) LaneBlock {
    std::int32_t constant[kLanes];              // gconst << 16 plus the weighted precision * mean^2 terms
    std::uint32_t words[kFeatureDims][kLanes];  // low: precision * 4^s * 2^w, high: precision * mean
};

// Per-frame operands of the lane kernels: the words (x0^2, -2^(s+1+w) x0) of each dimension.
struct FrameWords {
    std::uint32_t words[kFeatureDims];
};
FrameWords MakeFrameWords(const FeatureVector& x);

// StateScore >> 10 of every lane of `block_count` blocks against a frame, one value per lane into out. Three
// forms with equal results: 512-bit multiply-adds (AVX-512 VNNI), 256-bit ones (AVX2) and portable code; the
// search uses the best one the processor has unless told otherwise.
using ScoreLanesFunction = void (*)(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                                    std::int32_t* out);
void ScoreLanesPortable(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                        std::int32_t* out);
void ScoreLanesAvx2(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                    std::int32_t* out);
void ScoreLanesAvx512(const LaneBlock* blocks, std::size_t block_count, const FrameWords& frame,
                      std::int32_t* out);
enum class Kernel { kPortable, kAvx2, kAvx512 };
inline constexpr Kernel kAllKernels[] = {Kernel::kPortable, Kernel::kAvx2, Kernel::kAvx512};
bool KernelSupported(Kernel kernel);
Kernel BestKernel();  // the fastest kernel this processor runs
ScoreLanesFunction KernelFunction(Kernel kernel);
// Two frames against every lane in one pass over the blocks (the 512-bit form reads each vector of the table
// once for both; the others make two passes).
using ScorePairFunction = void (*)(const LaneBlock* blocks, std::size_t block_count, const FrameWords& a,
                                   const FrameWords& b, std::int32_t* out_a, std::int32_t* out_b);
void ScorePairAvx512(const LaneBlock* blocks, std::size_t block_count, const FrameWords& a,
                     const FrameWords& b, std::int32_t* out_a, std::int32_t* out_b);
ScorePairFunction PairFunction(Kernel kernel);
// Arrays the kernels read and write in whole vectors start on a cache line.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{64}); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};
using AlignedInts = std::vector<std::int32_t, CacheLineAllocator<std::int32_t>>;

// Copies one 49-byte component into a lane.
void FillLane(LaneBlock& block, int lane, const std::uint8_t* component);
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

    // An empty search with model 1 = NonSpeechModel and model 2 = SpeechFillerModel, scoring with `kernel`
    // (which the processor must run).
    explicit TemplateSearch(search_detail::Kernel kernel = search_detail::BestKernel());

    // Appends an entry for `templ` with the caller's number `index`. Returns index, or -1 when the entry
    // cannot be added (out of memory, a state count outside 1..20, or states that overrun the 1001 bytes).
    // The search keeps its own copy of the states.
    int AddTemplate(const Template& templ, int index);
    // Sizes the tables once for these templates, so that adding them reallocates nothing; false when out of
    // memory (nothing changes then).
    bool Reserve(std::span<const Template> templates);
    // Back to the state right after the templates were added (no frame seen), keeping the tables.
    void Reset();
    // Replaces model 1 (state bytes that stay valid for the life of the search).
    void SetBackground(const std::uint8_t* model);
    // Only -1 (the gap test disabled) is used by the system; the level is kept and otherwise ignored.
    void SetGapLevel(int level) { gap_level_ = level; }

    int Start(const FeatureVector& x);
    int Step(const FeatureVector& x);
    // Steps x and scores the states against `next` in the same pass over the templates, so that a Step(next)
    // right after this one starts with its state scores (the second frame of a block costs half the memory
    // traffic). Results are those of Step(x).
    int Step(const FeatureVector& x, const FeatureVector& next);

    // Word score of the entry at position `entry` (the order of AddTemplate), or -1 when out of range.
    std::int32_t WordScore(int entry) const;
    // The caller's index of the entry with the largest word score above -3000000 (first on ties), or -3.
    int ForceDecision() const;

    bool speech_started() const { return speech_started_; }
    bool speech_ended() const { return speech_ended_; }
    int entry_count() const { return static_cast<int>(entries_.size()); }
    std::int32_t frame_count() const { return frame_count_; }
    std::int32_t pre_score() const { return pre_score_; }
    std::int32_t filler_score() const { return filler_score_; }
    // Bytes of the tables a Step reads: the lane table and the path arrays.
    std::size_t StepBytes() const;

    // Path state of one entry, S + 1 values each (states 0..S-1, then the exit): for inspection.
    std::span<const std::int32_t> Scores(int entry) const;
    std::span<const std::int32_t> EntryRefs(int entry) const;    // values of a signed 16-bit field
    std::span<const std::int32_t> PathLengths(int entry) const;  // values of an unsigned 16-bit counter
    std::uint16_t exit_hold(int entry) const { return entries_[entry].exit_hold; }

  private:
    struct Entry {
        int states;  // S
        int index;   // the caller's number
        int offset;  // flat position of state 0; the exit is at offset + S
        std::int32_t word_score = kNoWordScore;
        std::uint16_t exit_hold = 0;
    };
    // A flat position whose score is not the plain lane result: an empty state or one with several
    // components.
    struct StateFixup {
        int position;
        int first_extra_lane;
        int extra_lanes;  // components beyond the first; -1 for an empty state
    };

    // This frame's state scores into state_score_, and the next frame's into next_state_score_ when given.
    void ScoreAllStates(const search_detail::FrameWords& frame, const search_detail::FrameWords* next);
    void ApplyFixups(std::int32_t* scores, const std::int32_t* extra_scores) const;
    // The rest of a Step once state_score_ holds the frame's state scores.
    int Move(const search_detail::FrameWords& frame, const FeatureVector& x);
    int Decide() const;
    void UpdateSpeechDetector(std::int32_t a, std::int32_t b);

    std::vector<Entry> entries_;
    // Flat path arrays (one value per state and exit of every entry) and the previous frame's copies.
    // Path scores and entry references of the current frame and the next one, swapped every Step; position p
    // is at index p + 1 (index 0 is a sentinel), so index p is the left neighbour of position p.
    // Position p is at index p + kLead (index kLead - 1 is position 0's left neighbour, a sentinel), so that
    // positions start on a cache line.
    static constexpr int kLead = 16;
    search_detail::AlignedInts score_buffer_[2], entry_ref_buffer_[2];
    int current_ = 0;
    search_detail::AlignedInts path_len_;
    std::int32_t* ScoreValues() { return score_buffer_[current_].data() + kLead; }
    const std::int32_t* ScoreValues() const { return score_buffer_[current_].data() + kLead; }
    const std::int32_t* EntryRefValues() const { return entry_ref_buffer_[current_].data() + kLead; }
    std::size_t positions_ = 0;               // used flat positions; the arrays are padded
    search_detail::AlignedInts inner_state_;  // -1 at states 1..S-1 of an entry, else 0
    std::vector<std::uint16_t> inner_bits_;   // the same as one bit per position, 16 positions a word
    search_detail::AlignedInts exit_mask_;    // -1 at the exit of an entry, else 0
    search_detail::AlignedInts state_score_;  // this frame's StateScore >> 10 per flat position

    std::vector<search_detail::LaneBlock> lanes_;        // one lane per flat position: the first component
    std::vector<search_detail::LaneBlock> extra_lanes_;  // further components of multi-component states
    int extra_lane_count_ = 0;
    std::vector<std::int32_t> extra_score_;
    // State scores of the frame announced by Step(x, next), for the Step that follows it.
    search_detail::AlignedInts next_state_score_;
    std::vector<std::int32_t> next_extra_score_;
    FeatureVector next_frame_{};
    bool have_next_ = false;
    std::vector<StateFixup> fixups_;

    // A background model's components as lanes, so a frame scores them in one kernel call; models with more
    // components than the lanes hold are scored with StateScore.
    struct ModelLanes {
        const std::uint8_t* model = nullptr;
        int components = 0;  // 0: use StateScore
        static constexpr int kBlocks = 1;
        search_detail::LaneBlock blocks[kBlocks];
    };
    static void MakeModelLanes(const std::uint8_t* model, ModelLanes& lanes);
    // StateScore(model, x) >> 10.
    std::int32_t ModelScore(const ModelLanes& lanes, const search_detail::FrameWords& frame,
                            const FeatureVector& x) const;

    search_detail::Kernel kernel_;
    search_detail::ScoreLanesFunction score_lanes_;
    search_detail::ScorePairFunction score_pair_;
    const std::uint8_t* model1_;
    const std::uint8_t* model2_;
    ModelLanes model1_lanes_, model2_lanes_;
    int gap_level_ = -1;
    std::int32_t pre_score_ = 0;
    std::int32_t filler_score_ = 0;
    std::int32_t frame_count_ = 0;
    std::int32_t quiet_path_ = 0;
    std::int32_t speech_path_ = 0;
    std::int32_t run_length_ = 0;
    bool speech_started_ = false;
    bool speech_ended_ = false;
};

// Runs a private search over stored frames (training checks): templates get indexes 0.., the search starts
// with frames[0] and steps through the rest; while speech runs undecided at the end, the last frame is
// stepped again up to 20 times. Returns the decided index (word_score = its word score; 0 without a
// decision), -12 for fewer than two frames or no speech, -21 when there are no templates, -13 when speech
// ran but no decision came.
std::int32_t ScoreUtterance(std::span<const FeatureVector> frames, std::span<const Template> templates,
                            std::int32_t& word_score);

}  // namespace vsd
