/*
 * Turns PCM frames into quantised feature vectors while carrying state from frame to frame.
 * ProcessFrame drives the work: FrameCepstrum analyses the current frame, a ring of seven cepstra
 * supplies the deltas and the delayed centre, and Normalise subtracts a blended mean from that
 * centre. frame_counter_ ties the steps together: 0 marks the first analysed frame of an
 * utterance, 4 its first vector. Configure must succeed first, and frames must arrive in order,
 * because the DC estimate and the normalisation means outlive a reset.
 */
#include "recognizer/feature_extractor.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "recognizer/fft.h"
#include "recognizer/fixed_point.h"
#include "recognizer/front_end_tables.h"

namespace vsd {
namespace {

// Long-term cepstral mean of a never-initialised extractor (coefficients 1..12).
constexpr std::array<std::int32_t, 12> kInitialMean = {-26, -26, 0, 4, 1, -2, 2, 5, 4, 2, 1, 2};

constexpr std::int32_t kPreEmphasisQ8 = 243;

}  // namespace

bool FeatureExtractor::Configure(int frame_length, int frame_shift, int cepstrum_count, int max_norm_count) {
    *this = FeatureExtractor();
    // A length is accepted when AnalysisWindow has a window for it, so that table decides which
    // frame sizes work.
    const bool length_ok = !AnalysisWindow(frame_length).empty();
    if (!length_ok || frame_shift <= 0 || frame_shift > frame_length || cepstrum_count < 4 ||
        cepstrum_count > kMaxCepstra) {
        return false;
    }
    frame_length_ = frame_length;
    frame_shift_ = frame_shift;
    cepstrum_count_ = cepstrum_count;
    max_norm_count_ = std::clamp(max_norm_count, 0, 7);
    return true;
}

// Fills cep[0] to cep[cepstrum_count_] and leaves higher entries unset. It also advances the DC
// and pre-emphasis state, so it must run exactly once per analysed frame.
[[gnu::target_clones("avx2", "default")]] void FeatureExtractor::FrameCepstrum(
    std::span<const std::int16_t> samples, bool first_frame, std::array<std::int32_t, 14>& cep) {
    const FrontEndTables& t = GetFrontEndTables();
    const int n = frame_length_;
    const int s = frame_shift_;
    std::array<std::int32_t, kFftSize> re{};
    std::array<std::int32_t, kFftSize> im{};
    for (int i = 0; i < n; ++i)
        re[i] = fx::Sar32(samples[i], 4);

    // DC removal against a running mean of per-frame means (over up to 128 frames, then decaying).
    std::int32_t frame_sum = 0;
    // Only the last s samples are summed; with overlapping frames the earlier ones were already
    // counted in previous frames.
    for (int i = n - s; i < n; ++i)
        frame_sum += re[i];
    dc_sum_ += frame_sum / s;
    const std::int32_t dc = dc_sum_ / (dc_count_ + 1);
    for (int i = 0; i < n; ++i)
        re[i] -= dc;
    if (dc_count_ < 127) {
        ++dc_count_;
    } else {
        // Drops one 128th of the sum so that the divisor can stay at 128: a sum of 12800 (mean
        // 100) becomes 12700, and the next frame's mean of 100 restores it.
        dc_sum_ = fx::Sar32(dc_sum_ * 127 + 64, 7);
    }

    // Pre-emphasis; the memory is the un-emphasised sample preceding the next frame.
    if (first_frame)
        pre_emphasis_prev_ = 0;
    // Must be read before the loop overwrites re. The next frame starts s samples later, so its
    // predecessor is sample s - 1 here, not the last sample of this frame.
    const std::int32_t next_prev = re[s - 1];
    for (int i = 0; i < n; ++i) {
        const std::int32_t y = re[i] - fx::Sar32(pre_emphasis_prev_ * kPreEmphasisQ8, 8);
        pre_emphasis_prev_ = re[i];
        re[i] = y;
    }
    pre_emphasis_prev_ = next_prev;

    const std::span<const std::int32_t> window = AnalysisWindow(n);
    for (int i = 0; i < n; ++i)
        re[i] = fx::Sar32(fx::WrapAdd32(fx::WrapMul32(re[i], window[i]), 128), 8);

    Fft256(re, im);

    std::array<std::int32_t, kFftSize / 2 + 1> mag;
    // The input has no imaginary part and bin 0 meets only the twiddle (256, 0), so im[0] stays 0
    // and can be left out.
    mag[0] = fx::WrapAbs32(re[0]);
    for (int k = 1; k <= kFftSize / 2; ++k)
        mag[k] = fx::WrapAdd32(fx::WrapAbs32(re[k]), fx::WrapAbs32(im[k]));

    std::array<std::int32_t, kFilterBands> log_band;
    for (int b = 0; b < kFilterBands; ++b) {
        std::int32_t sum = 0;
        // Band b runs from edge b up to edge b + 2, so each band shares its upper half with the
        // next one. Weights are indexed from the band's own first bin.
        for (int bin = t.band_edge[b]; bin < t.band_edge[b + 2]; ++bin) {
            sum = fx::WrapAdd32(sum, fx::WrapMul32(t.band_weight[b][bin - t.band_edge[b]], mag[bin]));
        }
        log_band[b] = Log2Q9(sum / t.band_divisor[b]);
    }

    for (int i = 0; i <= cepstrum_count_; ++i) {
        // Starting at 512, half of 1024, makes the final shift by 10 round to the nearest value.
        std::int32_t sum = 512;
        for (int j = 0; j < kFilterBands; ++j)
            sum = fx::WrapAdd32(sum, fx::WrapMul32(t.dct_q10[i][j], log_band[j]));
        cep[i] = fx::Sar32(sum, 10);
    }
}

void FeatureExtractor::Normalise(const Cepstrum& y, std::array<std::int64_t, kNormValues>& out) {
    const int k = cepstrum_count_;
    // A count of -1 means no history: the first vector seeds the sums and comes out as all zeros.
    // The initial mean serves only this utterance, because with count 0 the next fold replaces it
    // entirely.
    if (norm_.count == -1) {
        for (int i = 0; i < k; ++i) {
            norm_.long_term_mean[i] = i < static_cast<int>(kInitialMean.size()) ? kInitialMean[i] : 0;
            norm_.utterance_mean[i] = y[i];
            norm_.sums[i] = y[i];
            out[i] = 0;
        }
        norm_.frames = 1;
        norm_.count = 0;
        return;
    }
    // ProcessFrame calls this from counter 4 on, so 4 is an utterance's first vector. The fold
    // must use the count before it is raised: with count 1, a long-term mean of 10 and an
    // utterance mean of 20 give 15.
    if (frame_counter_ == 4) {
        // A new utterance: fold the previous one into the long-term mean.
        const std::int64_t n = norm_.count;
        for (int i = 0; i < k; ++i) {
            norm_.long_term_mean[i] =
                static_cast<std::int32_t>((norm_.utterance_mean[i] + n * norm_.long_term_mean[i]) / (n + 1));
        }
        if (norm_.count < max_norm_count_)
            ++norm_.count;
        norm_.sums.fill(0);
        norm_.utterance_mean.fill(0);
        norm_.frames = 0;
    }
    // Running sums stay below 256 * 32768 in magnitude, so 32 bits hold them; the decay product needs 64.
    for (int i = 0; i < k; ++i) {
        norm_.sums[i] += y[i];
        norm_.utterance_mean[i] = norm_.sums[i] / (norm_.frames + 1);
    }
    // Once 256 values are in, the divisor stays at 256 and the sums shrink by 1/256 per frame, so
    // older frames fade out.
    if (norm_.frames < 255) {
        ++norm_.frames;
    } else {
        for (int i = 0; i < k; ++i) {
            norm_.sums[i] = static_cast<std::int32_t>(fx::Sar64(std::int64_t{norm_.sums[i]} * 255 + 128, 8));
        }
    }
    // The utterance mean gains weight over its first 30 frames. With count 1, b is 60: one frame
    // weighs 1/60, and from 30 frames on, means of 100 (long-term) and 160 (utterance) blend to
    // 130. With count 0 the utterance mean ends up taking over completely.
    const std::int64_t b = 30 * (std::int64_t{norm_.count} + 1);
    const std::int64_t f = std::min(norm_.frames, 30);
    for (int i = 0; i < k; ++i) {
        const std::int64_t mean = ((b - f) * norm_.long_term_mean[i] + f * norm_.utterance_mean[i]) / b;
        out[i] = y[i] - mean;
    }
}

int FeatureExtractor::ProcessFrame(std::span<const std::int16_t> samples, bool reset, FeatureVector& out,
                                   std::int32_t& energy) {
    if (!configured() || static_cast<int>(samples.size()) < frame_length_)
        return kNoVector;
    // Cleared before the silence check, so a reset that arrives with a skipped frame still applies
    // to the next analysed one. UtteranceFeatures relies on this, as it passes the flag only once.
    if (reset)
        frame_counter_ = 0;
    // Tests just the samples that the next frame no longer contains, and they must be exactly
    // zero. A skipped frame leaves the history, the means and energy untouched.
    if (std::all_of(samples.begin(), samples.begin() + frame_shift_, [](std::int16_t v) { return v == 0; })) {
        return kNoVector;
    }
    const bool first_frame = frame_counter_ == 0;
    std::array<std::int32_t, 14> cep;
    FrameCepstrum(samples, first_frame, cep);

    // Delta history: the centre of seven frames is output, three frames late.
    Cepstrum current{};
    for (int i = 0; i < cepstrum_count_; ++i)
        current[i] = fx::SaturateInt16(cep[i + 1]);
    // Filling all seven slots gives the fourth frame a full window: its centre is the first frame,
    // and the three older slots are copies of that frame.
    if (first_frame) {
        history_.fill(current);
        newest_ = 0;
    } else {
        newest_ = (newest_ + 1) % 7;
        history_[newest_] = current;
    }
    auto v = [this](int age) -> const Cepstrum& { return history_[(newest_ + 7 - age) % 7]; };
    const Cepstrum& centre = v(3);
    std::array<std::int32_t, kNormValues> delta{};
    for (int i = 0; i < cepstrum_count_; ++i) {
        // This is a slope fit with weights 3, 2, 1, and 28 is 2 * (9 + 4 + 1). A steady rise of 10
        // per frame gives 180 + 80 + 20 = 280, hence a delta of 10.
        const std::int32_t d = 3 * (v(0)[i] - v(6)[i]) + 2 * (v(1)[i] - v(5)[i]) + (v(2)[i] - v(4)[i]);
        delta[i] = fx::SaturateInt16(d / 28);
    }

    // Stopping at the maximum prevents overflow, so a long utterance cannot run back into the
    // values 0 and 4 that mark a start.
    if (frame_counter_ < std::numeric_limits<std::int32_t>::max())
        ++frame_counter_;
    // This energy belongs to the newest frame, while the vector returned with it describes the
    // frame three earlier.
    energy = cep[0];
    if (frame_counter_ <= 3)
        return kNoVector;

    std::array<std::int64_t, kNormValues> normalised{};
    Normalise(centre, normalised);

    out.fill(0);
    // Cepstra beyond kCepstra are dropped, and missing ones stay 0. Deltas keep finer steps than
    // cepstra: 1000 becomes 7 after the shift by 7 but 31 after the shift by 5.
    for (int j = 0; j < std::min(cepstrum_count_, kCepstra); ++j) {
        out[j] = fx::SaturateInt8(fx::Sar64(normalised[j], 7));
        out[kCepstra + j] = fx::SaturateInt8(fx::Sar32(delta[j], 5));
    }
    return kVectorProduced;
}

int FeatureExtractor::GetNormState(std::int32_t& count, std::span<std::int32_t, kNormValues> long_term_mean,
                                   std::span<std::int32_t, kNormValues> utterance_mean) const {
    count = norm_.count;
    std::copy(norm_.long_term_mean.begin(), norm_.long_term_mean.end(), long_term_mean.begin());
    std::copy(norm_.utterance_mean.begin(), norm_.utterance_mean.end(), utterance_mean.begin());
    return cepstrum_count_;
}

// The running sums and frame count are not restored, so call this between utterances: the next
// first vector clears or reseeds them. On an unconfigured extractor the count becomes -1 and no
// values are copied.
void FeatureExtractor::SetNormState(std::int32_t count, std::span<const std::int32_t> long_term_mean,
                                    std::span<const std::int32_t> utterance_mean, int value_count) {
    norm_.count = std::clamp(count, -1, max_norm_count_);
    const std::size_t n = static_cast<std::size_t>(std::clamp(value_count, 0, std::max(cepstrum_count_, 0)));
    std::copy_n(long_term_mean.begin(), std::min(n, long_term_mean.size()), norm_.long_term_mean.begin());
    std::copy_n(utterance_mean.begin(), std::min(n, utterance_mean.size()), norm_.utterance_mean.begin());
}

std::vector<FeatureFrame> UtteranceFeatures(std::span<const std::int16_t> pcm) {
    FeatureExtractor extractor;
    extractor.Configure(FeatureExtractor::kFrameLength, FeatureExtractor::kFrameShift,
                        FeatureExtractor::kCepstrumCount, FeatureExtractor::kMaxNormCount);
    return UtteranceFeatures(extractor, pcm);
}

std::vector<FeatureFrame> UtteranceFeatures(FeatureExtractor& extractor, std::span<const std::int16_t> pcm) {
    std::vector<FeatureFrame> frames;
    FrameBlocker blocker;
    BlockAssembler assembler;
    bool reset = true;
    auto frame_step = [&](std::span<const std::int16_t> frame) {
        FeatureFrame f;
        // Frames without a vector leave no entry, so the result is shorter than the number of
        // frames fed, and an utterance with fewer than four analysed frames yields an empty list.
        if (extractor.ProcessFrame(frame, reset, f.vector, f.energy) == FeatureExtractor::kVectorProduced) {
            frames.push_back(f);
        }
        reset = false;
        return status::kNeedMoreAudio;
    };
    assembler.Push(
        pcm, [&](std::span<const std::int16_t, kBlockSamples> block) { blocker.Feed(block, frame_step); });
    return frames;
}

}  // namespace vsd
