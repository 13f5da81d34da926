#pragma once
// Fixed-point front end: turns overlapping frames of 8 kHz 16-bit PCM into one feature vector per frame shift
// (12 mean-normalised cepstra and their 12 deltas, one signed byte each). Pure integer arithmetic; every
// rounding is fixed because stored templates are trained from exactly these numbers.
//
// Per frame: DC removal (slow running estimate), pre-emphasis 243/256, Q8 Hamming window, 256-point
// fixed-point FFT, |re| + |im| magnitudes, 23 triangular bands, Q9 log2, cosine transform, a 7-frame delta
// window (three frames of delay), cepstral mean normalisation that blends a long-term mean with the running
// mean of the current utterance, and quantisation.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "recognizer/frame_blocker.h"  // the block handling that feeds the extractor
#include "recognizer/types.h"

namespace vsd {

class FeatureExtractor {
  public:
    // The configuration the system uses: 20 ms frames every 10 ms, 12 cepstra, normalisation weight count 1.
    static constexpr int kFrameLength = 160;
    static constexpr int kFrameShift = 80;
    static constexpr int kCepstrumCount = 12;
    static constexpr int kMaxNormCount = 1;

    // ProcessFrame results.
    static constexpr int kVectorProduced = kFeatureDims;  // 24
    static constexpr int kNoVector = -1;

    // Unconfigured until Configure succeeds.
    FeatureExtractor() = default;

    // Accepts frame_length 128, 160, 200 or 256, frame_shift <= frame_length (and > 0), 4 <= cepstrum_count
    // <= 13; max_norm_count above 7 is taken as 7 (below 0 as 0). Resets all state (normalisation count -1).
    // On rejection the extractor is left unconfigured and returns false.
    bool Configure(int frame_length, int frame_shift, int cepstrum_count, int max_norm_count);
    bool configured() const { return frame_length_ > 0; }
    int frame_length() const { return frame_length_; }

    // Analyses one frame of frame_length() samples (consecutive frames overlap by length - shift samples,
    // supplied by the caller). `reset` marks the first frame of a new utterance. Returns kVectorProduced when
    // `out` was written, kNoVector otherwise (frame skipped as silence, or the delay still filling). `energy`
    // (the sum of the band log values, Q9) is written whenever the frame was analysed.
    int ProcessFrame(std::span<const std::int16_t> samples, bool reset, FeatureVector& out,
                     std::int32_t& energy);

    // The normalisation state kept in the model file. GetNormState returns the cepstrum count.
    int GetNormState(std::int32_t& count, std::span<std::int32_t, kNormValues> long_term_mean,
                     std::span<std::int32_t, kNormValues> utterance_mean) const;
    // Clamps count to -1..max_norm_count, then copies min(cepstrum_count, value_count) words of each array.
    void SetNormState(std::int32_t count, std::span<const std::int32_t> long_term_mean,
                      std::span<const std::int32_t> utterance_mean, int value_count);
    const CepstralNormState& norm_state() const { return norm_; }

  private:
    using Cepstrum = std::array<std::int32_t, kNormValues>;

    void FrameCepstrum(std::span<const std::int16_t> samples, bool first_frame,
                       std::array<std::int32_t, 14>& cep);
    void Normalise(const Cepstrum& centre, std::array<std::int64_t, kNormValues>& normalised);

    int frame_length_ = -1;
    int frame_shift_ = -1;
    int cepstrum_count_ = -1;
    int max_norm_count_ = -1;

    std::int32_t dc_sum_ = 0;
    std::int32_t dc_count_ = 0;  // 0..127
    std::int32_t pre_emphasis_prev_ = 0;
    std::int32_t frame_counter_ = 0;  // frames since the last reset

    // Delta history: 7 cepstra; history_[(newest_ - age) mod 7] is v(t - age).
    std::array<Cepstrum, 7> history_{};
    int newest_ = 0;

    CepstralNormState norm_;
};

// A produced feature vector with the energy ProcessFrame returned together with it.
struct FeatureFrame {
    FeatureVector vector;
    std::int32_t energy;
};

// Features of one utterance fed as training feeds it: a fresh extractor (normalisation count -1), whole
// 160-sample blocks behind 80 kept samples that start as zeros, two frames per block, the first frame with
// the reset flag; a final partial block is not fed.
std::vector<FeatureFrame> UtteranceFeatures(std::span<const std::int16_t> pcm);
// The same through a configured extractor whose state carries over from earlier utterances, as a
// recognizer's does from one training to the next.
std::vector<FeatureFrame> UtteranceFeatures(FeatureExtractor& extractor, std::span<const std::int16_t> pcm);

}  // namespace vsd
