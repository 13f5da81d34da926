#include "recognizer/template_search.h"

#include <algorithm>
#include <limits>
#include <new>

#include "recognizer/background_models.h"
#include "recognizer/feature_dims.h"
#include "recognizer/fixed_point.h"
#include "recognizer/state_score.h"

namespace vsd {
namespace {

using search_detail::kLanes;
using search_detail::LaneBlock;

constexpr int kInitialCapacity = 20;
constexpr int kCapacityStep = 10;
constexpr std::int32_t kForceDecisionFloor = -3000000;

// Component sums P of kLanes components per block against the scaled features xs. Equal to StateScore's
// 32-bit arithmetic: for dimensions weighted by a left shift the shift is folded into the precision
// (multiplication is the same modulo 2^32); for right-shifted dimensions precision * d * d is below 2^31
// (|d| <= 2175, precision <= 255), so the unsigned shift equals the arithmetic one.
[[gnu::target_clones("avx2", "default")]] void ScoreLanes(const LaneBlock* blocks, int blockCount,
                                                          const std::int32_t* xs, std::int32_t* out) {
    for (int b = 0; b < blockCount; ++b) {
        const LaneBlock& block = blocks[b];
        std::uint32_t acc[kLanes];
        for (int l = 0; l < kLanes; ++l)
            acc[l] = static_cast<std::uint32_t>(block.gconstQ16[l]);
        for (int j = 0; j < kFeatureDims; ++j) {
            const std::uint32_t x = static_cast<std::uint32_t>(xs[j]);
            const int rightShift = kWeightLog2[j] < 0 ? -kWeightLog2[j] : 0;
            for (int l = 0; l < kLanes; ++l) {
                const std::uint32_t d = x - static_cast<std::uint32_t>(block.mean[j][l]);
                acc[l] += (static_cast<std::uint32_t>(block.precision[j][l]) * (d * d)) >> rightShift;
            }
        }
        for (int l = 0; l < kLanes; ++l)
            out[b * kLanes + l] = static_cast<std::int32_t>(acc[l]);
    }
}

}  // namespace

TemplateSearch::TemplateSearch() : model1_(NonSpeechModel()), model2_(SpeechFillerModel()) {
    entries_.reserve(kInitialCapacity);
}

int TemplateSearch::AddTemplate(const Template& templ, int index) {
    const int s = TemplateStateCount(templ);
    if (s < 1 || s > kTemplateSlots)
        return -1;
    // Every state's components must lie inside the template's bytes.
    int components = 0;
    for (int k = 0; k < s; ++k) {
        const int count = static_cast<std::int8_t>(*TemplateState(templ, k));
        const std::ptrdiff_t end =
            (TemplateState(templ, k) - templ.data()) + 1 + std::max(count, 0) * kComponentBytes;
        if (end > kTemplateBytes)
            return -1;
        components += std::max(count, 0);
    }
    const std::size_t oldBlocks = lanes_.size();
    const std::size_t oldStates = states_.size();
    try {
        if (entries_.size() == entries_.capacity())
            entries_.reserve(entries_.capacity() + kCapacityStep);
        Entry entry;
        entry.states = s;
        entry.index = index;
        entry.score.assign(s + 1, kUnreached);
        entry.entryRef.assign(s + 1, 0);
        entry.pathLen.assign(s + 1, 0);
        entry.firstState = static_cast<int>(oldStates);

        const std::size_t blocks = (laneCount_ + components + kLanes - 1) / kLanes;
        lanes_.resize(blocks, LaneBlock{});
        laneScore_.resize(blocks * kLanes);
        stateScore_.resize(oldStates + s);
        states_.reserve(oldStates + s);
        int lane = laneCount_;
        for (int k = 0; k < s; ++k) {
            const std::uint8_t* state = TemplateState(templ, k);
            const int count = std::max<int>(static_cast<std::int8_t>(state[0]), 0);
            states_.push_back({lane, count});
            for (int i = 0; i < count; ++i, ++lane) {
                const std::uint8_t* c = state + 1 + i * kComponentBytes;
                LaneBlock& block = lanes_[lane / kLanes];
                const int l = lane % kLanes;
                block.gconstQ16[l] = fx::WrapShl32(c[0], 16);
                for (int j = 0; j < kFeatureDims; ++j) {
                    block.mean[j][l] = static_cast<std::int8_t>(c[1 + 2 * j]);
                    block.precision[j][l] = fx::WrapShl32(c[2 + 2 * j], std::max(kWeightLog2[j], 0));
                }
            }
        }
        entries_.push_back(std::move(entry));
        laneCount_ = lane;
    } catch (const std::bad_alloc&) {
        // Shrinking never throws: drop what was added for this template.
        lanes_.resize(oldBlocks);
        states_.resize(oldStates);
        return -1;
    }
    return index;
}

void TemplateSearch::ScoreAllStates(const FeatureVector& x) {
    std::int32_t xs[kFeatureDims];
    for (int j = 0; j < kFeatureDims; ++j)
        xs[j] = fx::WrapShl32(x[j], kScaleShift[j]);
    ScoreLanes(lanes_.data(), static_cast<int>(lanes_.size()), xs, laneScore_.data());
    for (std::size_t k = 0; k < states_.size(); ++k) {
        const StateLanes& st = states_[k];
        if (st.laneCount == 0) {
            stateScore_[k] = fx::Sar32(kEmptyStateScore, 10);
            continue;
        }
        std::int32_t best = std::numeric_limits<std::int32_t>::max();
        for (int i = 0; i < st.laneCount; ++i)
            best = std::min(best, laneScore_[st.firstLane + i]);
        stateScore_[k] = fx::Sar32(best, 11);  // StateScore's >> 1, then the search's >> 10
    }
}

int TemplateSearch::Start(const FeatureVector& x) {
    if (entries_.empty())
        return kNoEntries;
    const std::int32_t a = fx::Sar32(StateScore(model1_, x), 10);
    const std::int32_t b = fx::Sar32(StateScore(model2_, x), 10);
    preScore_ = fillerScore_ = a;
    if (b < fillerScore_)
        fillerScore_ = b;
    for (Entry& e : entries_)
        std::fill(e.score.begin(), e.score.end(), kUnreached);
    speechStarted_ = speechEnded_ = false;
    runLength_ = 0;
    quietPath_ = fx::WrapNeg32(a);
    speechPath_ = fx::WrapNeg32(b);
    frameCount_ = 1;
    return 0;
}

void TemplateSearch::UpdateSpeechDetector(std::int32_t a, std::int32_t b) {
    // The two paths hold negated scores (larger is better).
    if (!speechStarted_) {
        if (speechPath_ <= quietPath_) {
            speechPath_ = fx::WrapSub32(quietPath_, b);
            runLength_ = 1;
        } else {
            speechPath_ = fx::WrapSub32(speechPath_, b);
            ++runLength_;
        }
        quietPath_ = fx::WrapSub32(quietPath_, a);
        if (runLength_ > 24)
            speechStarted_ = true;
    } else if (!speechEnded_) {
        if (quietPath_ <= speechPath_) {
            quietPath_ = fx::WrapSub32(speechPath_, a);
            runLength_ = 1;
        } else {
            quietPath_ = fx::WrapSub32(quietPath_, a);
            ++runLength_;
        }
        speechPath_ = fx::WrapSub32(speechPath_, b);
        if (runLength_ >= 32)
            speechEnded_ = true;
    }
}

int TemplateSearch::Step(const FeatureVector& x) {
    if (entries_.empty())
        return kNoEntries;
    const std::int32_t a = fx::Sar32(StateScore(model1_, x), 10);
    const std::int32_t b = fx::Sar32(StateScore(model2_, x), 10);
    ScoreAllStates(x);

    for (Entry& entry : entries_) {
        const int S = entry.states;
        std::int32_t* s = entry.score.data();
        std::int16_t* E = entry.entryRef.data();
        std::uint16_t* L = entry.pathLen.data();
        const std::int32_t* score = stateScore_.data() + entry.firstState;

        if (s[S] >= kAliveLimit && s[S - 1] >= kAliveLimit) {
            entry.exitHold = 0;
        } else if (s[S] < s[S - 1]) {
            s[S] = fx::WrapAdd32(s[S], a);
            ++entry.exitHold;
        } else {
            entry.wordScore = fx::WrapSub32(fx::WrapAdd32(E[S - 1], fillerScore_), s[S - 1]);
            s[S] = fx::WrapAdd32(s[S - 1], a);
            E[S] = E[S - 1];
            L[S] = L[S - 1];
            entry.exitHold = 1;
        }
        for (int k = S - 1; k >= 1; --k) {
            if (s[k] >= kAliveLimit && s[k - 1] >= kAliveLimit)
                continue;
            if (s[k] > s[k - 1]) {
                s[k] = fx::WrapAdd32(s[k - 1], score[k]);
                E[k] = E[k - 1];
            } else {
                s[k] = fx::WrapAdd32(s[k], score[k]);
            }
            ++L[k];
        }
        if (s[0] > preScore_) {
            s[0] = fx::WrapAdd32(preScore_, score[0]);
            E[0] = static_cast<std::int16_t>(fx::WrapSub32(preScore_, fillerScore_));
            L[0] = 1;
        } else {
            s[0] = fx::WrapAdd32(s[0], score[0]);
            ++L[0];
        }
    }
    preScore_ = fx::WrapAdd32(preScore_, a);
    UpdateSpeechDetector(a, b);
    fillerScore_ = fx::WrapAdd32(fillerScore_, std::min(a, b));

    // Normalise against the best path; paths far behind it are dropped.
    std::int32_t m = std::min(preScore_, fillerScore_);
    for (const Entry& entry : entries_)
        m = std::min(m, *std::min_element(entry.score.begin(), entry.score.end()));
    preScore_ = fx::WrapSub32(preScore_, m);
    fillerScore_ = fx::WrapSub32(fillerScore_, m);
    for (Entry& entry : entries_) {
        for (std::int32_t& v : entry.score) {
            v = fx::WrapSub32(v, m);
            if (v > kAliveLimit)
                v = kUnreached;
        }
    }

    if (frameCount_ < std::numeric_limits<std::int32_t>::max())
        ++frameCount_;
    const int decision = Decide();
    if (decision >= 0)
        return decision;
    return speechStarted_ ? kSpeechNoDecision : kNoSpeech;
}

int TemplateSearch::Decide() const {
    if (frameCount_ < kMinDecisionFrames)
        return -1;
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        const std::int32_t exit = entry.score[entry.states];
        if (exit < kUnreached && (best == nullptr || exit < best->score[best->states]))
            best = &entry;
    }
    if (best == nullptr)
        return -2;
    const std::int32_t e = best->score[best->states];
    std::int32_t m = std::numeric_limits<std::int32_t>::max();
    for (const Entry& entry : entries_) {
        m = std::min(m, *std::min_element(entry.score.begin(), entry.score.begin() + entry.states));
    }
    if (e > preScore_)
        return -3;
    if (best->exitHold < kExitHoldFrames || best->pathLen[best->states] < 5 * best->states / 2)
        return -4;
    if (fx::WrapSub32(e, kWordInProgressMargin) > m)
        return -5;
    return best->index;
}

std::int32_t TemplateSearch::WordScore(int entry) const {
    if (entry < 0 || entry >= EntryCount())
        return -1;
    return entries_[entry].wordScore;
}

int TemplateSearch::ForceDecision() const {
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.wordScore > kForceDecisionFloor && (best == nullptr || entry.wordScore > best->wordScore)) {
            best = &entry;
        }
    }
    return best != nullptr ? best->index : kNoEntries;
}

std::int32_t ScoreUtterance(std::span<const FeatureVector> frames, std::span<const Template> templates,
                            std::int32_t& wordScore) {
    TemplateSearch search;
    for (std::size_t i = 0; i < templates.size(); ++i)
        search.AddTemplate(templates[i], static_cast<int>(i));
    search.SetGapLevel(-1);
    wordScore = 0;
    if (!frames.empty())
        search.Start(frames[0]);
    if (frames.size() < 2)
        return status::kNoSpeech;

    auto decided = [&](int r) {
        // Entries were added with their position as index.
        wordScore = search.WordScore(r);
        return r;
    };
    int r = TemplateSearch::kNoSpeech;
    for (std::size_t t = 1; t < frames.size(); ++t) {
        r = search.Step(frames[t]);
        if (r >= 0)
            return decided(r);
    }
    if (r == TemplateSearch::kNoSpeech)
        return status::kNoSpeech;
    for (int again = 0; again < 20 && r == TemplateSearch::kSpeechNoDecision; ++again) {
        r = search.Step(frames.back());
        if (r >= 0)
            return decided(r);
    }
    if (r == TemplateSearch::kNoEntries)
        return status::kRejected;
    return status::kSpeechTooLong;
}

}  // namespace vsd
