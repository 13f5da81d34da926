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

    // Accepts frameLength 128, 160, 200 or 256, frameShift <= frameLength (and > 0), 4 <= cepstrumCount <=
    // 13; maxNormCount above 7 is taken as 7 (below 0 as 0). Resets all state (normalisation count -1). On
    // rejection the extractor is left unconfigured and returns false.
    bool Configure(int frameLength, int frameShift, int cepstrumCount, int maxNormCount);
    bool Configured() const { return frameLength_ > 0; }
    int FrameLength() const { return frameLength_; }

    // Analyses one frame of FrameLength() samples (consecutive frames overlap by length - shift samples,
    // supplied by the caller). `reset` marks the first frame of a new utterance. Returns kVectorProduced when
    // `out` was written, kNoVector otherwise (frame skipped as silence, or the delay still filling). `energy`
    // (the sum of the band log values, Q9) is written whenever the frame was analysed.
    int ProcessFrame(std::span<const std::int16_t> samples, bool reset, FeatureVector& out,
                     std::int32_t& energy);

    // The normalisation state kept in the model file. GetNormState returns the cepstrum count.
    int GetNormState(std::int32_t& count, std::span<std::int32_t, kNormValues> longTermMean,
                     std::span<std::int32_t, kNormValues> utteranceMean) const;
    // Clamps count to -1..maxNormCount, then copies min(cepstrumCount, valueCount) words of each array.
    void SetNormState(std::int32_t count, std::span<const std::int32_t> longTermMean,
                      std::span<const std::int32_t> utteranceMean, int valueCount);
    const CepstralNormState& NormState() const { return norm_; }

  private:
    using Cepstrum = std::array<std::int32_t, kNormValues>;

    void FrameCepstrum(std::span<const std::int16_t> samples, bool firstFrame,
                       std::array<std::int32_t, 14>& cep);
    void Normalise(const Cepstrum& centre, std::array<std::int64_t, kNormValues>& normalised);

    int frameLength_ = -1;
    int frameShift_ = -1;
    int cepstrumCount_ = -1;
    int maxNormCount_ = -1;

    std::int32_t dcSum_ = 0;
    std::int32_t dcCount_ = 0;  // 0..127
    std::int32_t preEmphasisPrev_ = 0;
    std::int32_t frameCounter_ = 0;  // frames since the last reset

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

}  // namespace vsd
