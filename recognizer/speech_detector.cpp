/*
 * Scores each vector against a silence and a speech filler model to locate one utterance. The
 * constructor takes frame 0 and Step one later frame per call, seeking first the start by a vote
 * over recent frames, then the end by the length of the silence run. Both phases share two
 * accumulated path scores, negated so that larger is better, so frames must arrive in order.
 */
#include "recognizer/speech_detector.h"

#include <algorithm>

#include "recognizer/background_models.h"
#include "recognizer/fixed_point.h"
#include "recognizer/state_score.h"

namespace vsd {
namespace {

struct FrameScores {
    std::int32_t silence;
    std::int32_t speech;
    bool IsSpeech() const { return speech < silence; }  // ties count as silence
};

FrameScores Score(const FeatureVector& x) {
    return {fx::Sar32(StateScore(SilenceModel(), x), 10), fx::Sar32(StateScore(SpeechFillerModel(), x), 10)};
}

}  // namespace

SpeechDetector::SpeechDetector(const FeatureVector& first) {
    const FrameScores f = Score(first);
    silence_path_ = fx::WrapNeg32(f.silence);
    speech_path_ = fx::WrapNeg32(f.speech);
    window_.fill(kUnfilled);
    window_[0] = f.IsSpeech() ? 1 : 0;
}

int SpeechDetector::Step(const FeatureVector& x, std::int32_t& start, std::int32_t& end) {
    if (limit_ < seen_) {
        start = start_;
        end = end_;
        if (start_ == -1) {
            return kLimitWithoutStart;
        }
        return end_ == -1 ? kLimitAfterStart : kComplete;
    }
    const FrameScores f = Score(x);
    if (start_ == -1) {
        std::int32_t candidate = -1;
        const std::uint8_t decision = f.IsSpeech() ? 1 : 0;
        if (seen_ > kWindow - 1) {
            std::rotate(window_.begin(), window_.begin() + 1, window_.end());
            window_[kWindow - 1] = decision;
            const auto votes = std::count(window_.begin(), window_.end(), std::uint8_t{1});
            if (votes >= kStartVotes) {
                const auto first =
                    std::find(window_.begin(), window_.end(), std::uint8_t{1}) - window_.begin();
                // Slot 0 holds frame seen_ - 23, so the start lies one frame before the first
                // speech vote: with seen_ 24 and first 5, that vote is frame 6 and the start 5.
                candidate = static_cast<std::int32_t>(first) + (seen_ - kWindow);
            }
        } else {
            window_[seen_] = decision;
        }
        // Goes before the silence update because speech is entered from the silence path as it
        // stood before this frame.
        speech_path_ = fx::WrapSub32(std::max(silence_path_, speech_path_), f.speech);
        silence_path_ = fx::WrapSub32(silence_path_, f.silence);
        seen_ += 1;
        if (candidate == -1) {
            return kNothingNew;
        }
        start_ = candidate;
        // A start at 40 gives 272: up to 200 frames after the start plus the closing run of 32.
        limit_ += start_ + kEndRun;
        start = start_;
        return kStartFound;
    }
    if (end_ == -1) {
        if (speech_path_ < silence_path_) {
            silence_path_ = fx::WrapSub32(silence_path_, f.silence);
            speech_count_ += 1;
        } else {
            silence_path_ = fx::WrapSub32(speech_path_, f.silence);
            speech_count_ = 1;
        }
        speech_path_ = fx::WrapSub32(speech_path_, f.speech);
        // A run of 32 at frame 131 covers frames 100 to 131, so the end is 99.
        const std::int32_t candidate = speech_count_ >= kEndRun ? seen_ - speech_count_ : -1;
        seen_ += 1;
        if (candidate == -1) {
            return kNothingNew;
        }
        end_ = candidate;
        if (end_ - start_ > limit_) {
            end_ = start_ + limit_;
        }
    }
    start = start_;
    end = end_;
    return kComplete;
}

}  // namespace vsd
