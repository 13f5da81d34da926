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

bool FeatureExtractor::Configure(int frameLength, int frameShift, int cepstrumCount, int maxNormCount) {
    *this = FeatureExtractor();
    const bool lengthOk = !AnalysisWindow(frameLength).empty();
    if (!lengthOk || frameShift <= 0 || frameShift > frameLength || cepstrumCount < 4 ||
        cepstrumCount > kMaxCepstra) {
        return false;
    }
    frameLength_ = frameLength;
    frameShift_ = frameShift;
    cepstrumCount_ = cepstrumCount;
    maxNormCount_ = std::clamp(maxNormCount, 0, 7);
    return true;
}

[[gnu::target_clones("avx2", "default")]] void FeatureExtractor::FrameCepstrum(
    std::span<const std::int16_t> samples, bool firstFrame, std::array<std::int32_t, 14>& cep) {
    const FrontEndTables& t = GetFrontEndTables();
    const int n = frameLength_;
    const int s = frameShift_;
    std::array<std::int32_t, kFftSize> re{};
    std::array<std::int32_t, kFftSize> im{};
    for (int i = 0; i < n; ++i)
        re[i] = fx::Sar32(samples[i], 4);

    // DC removal against a running mean of per-frame means (over up to 128 frames, then decaying).
    std::int32_t frameSum = 0;
    for (int i = n - s; i < n; ++i)
        frameSum += re[i];
    dcSum_ += frameSum / s;
    const std::int32_t dc = dcSum_ / (dcCount_ + 1);
    for (int i = 0; i < n; ++i)
        re[i] -= dc;
    if (dcCount_ < 127) {
        ++dcCount_;
    } else {
        dcSum_ = fx::Sar32(dcSum_ * 127 + 64, 7);
    }

    // Pre-emphasis; the memory is the un-emphasised sample preceding the next frame.
    if (firstFrame)
        preEmphasisPrev_ = 0;
    const std::int32_t nextPrev = re[s - 1];
    for (int i = 0; i < n; ++i) {
        const std::int32_t y = re[i] - fx::Sar32(preEmphasisPrev_ * kPreEmphasisQ8, 8);
        preEmphasisPrev_ = re[i];
        re[i] = y;
    }
    preEmphasisPrev_ = nextPrev;

    const std::span<const std::int32_t> window = AnalysisWindow(n);
    for (int i = 0; i < n; ++i)
        re[i] = fx::Sar32(fx::WrapAdd32(fx::WrapMul32(re[i], window[i]), 128), 8);

    Fft256(re, im);

    std::array<std::int32_t, kFftSize / 2 + 1> mag;
    mag[0] = fx::WrapAbs32(re[0]);
    for (int k = 1; k <= kFftSize / 2; ++k)
        mag[k] = fx::WrapAdd32(fx::WrapAbs32(re[k]), fx::WrapAbs32(im[k]));

    std::array<std::int32_t, kFilterBands> logBand;
    for (int b = 0; b < kFilterBands; ++b) {
        std::int32_t sum = 0;
        for (int bin = t.bandEdge[b]; bin < t.bandEdge[b + 2]; ++bin) {
            sum = fx::WrapAdd32(sum, fx::WrapMul32(t.bandWeight[b][bin - t.bandEdge[b]], mag[bin]));
        }
        logBand[b] = Log2Q9(sum / t.bandDivisor[b]);
    }

    for (int i = 0; i <= cepstrumCount_; ++i) {
        std::int32_t sum = 512;
        for (int j = 0; j < kFilterBands; ++j)
            sum = fx::WrapAdd32(sum, fx::WrapMul32(t.dctQ10[i][j], logBand[j]));
        cep[i] = fx::Sar32(sum, 10);
    }
}

void FeatureExtractor::Normalise(const Cepstrum& y, std::array<std::int64_t, kNormValues>& out) {
    const int k = cepstrumCount_;
    if (norm_.count == -1) {
        for (int i = 0; i < k; ++i) {
            norm_.longTermMean[i] = i < static_cast<int>(kInitialMean.size()) ? kInitialMean[i] : 0;
            norm_.utteranceMean[i] = y[i];
            norm_.sums[i] = y[i];
            out[i] = 0;
        }
        norm_.frames = 1;
        norm_.count = 0;
        return;
    }
    if (frameCounter_ == 4) {
        // A new utterance: fold the previous one into the long-term mean.
        const std::int64_t n = norm_.count;
        for (int i = 0; i < k; ++i) {
            norm_.longTermMean[i] =
                static_cast<std::int32_t>((norm_.utteranceMean[i] + n * norm_.longTermMean[i]) / (n + 1));
        }
        if (norm_.count < maxNormCount_)
            ++norm_.count;
        norm_.sums.fill(0);
        norm_.utteranceMean.fill(0);
        norm_.frames = 0;
    }
    // Running sums stay below 256 * 32768 in magnitude, so 32 bits hold them; the decay product needs 64.
    for (int i = 0; i < k; ++i) {
        norm_.sums[i] += y[i];
        norm_.utteranceMean[i] = norm_.sums[i] / (norm_.frames + 1);
    }
    if (norm_.frames < 255) {
        ++norm_.frames;
    } else {
        for (int i = 0; i < k; ++i) {
            norm_.sums[i] = static_cast<std::int32_t>(fx::Sar64(std::int64_t{norm_.sums[i]} * 255 + 128, 8));
        }
    }
    const std::int64_t b = 30 * (std::int64_t{norm_.count} + 1);
    const std::int64_t f = std::min(norm_.frames, 30);
    for (int i = 0; i < k; ++i) {
        const std::int64_t mean = ((b - f) * norm_.longTermMean[i] + f * norm_.utteranceMean[i]) / b;
        out[i] = y[i] - mean;
    }
}

int FeatureExtractor::ProcessFrame(std::span<const std::int16_t> samples, bool reset, FeatureVector& out,
                                   std::int32_t& energy) {
    if (!Configured() || static_cast<int>(samples.size()) < frameLength_)
        return kNoVector;
    if (reset)
        frameCounter_ = 0;
    if (std::all_of(samples.begin(), samples.begin() + frameShift_, [](std::int16_t v) { return v == 0; })) {
        return kNoVector;
    }
    const bool firstFrame = frameCounter_ == 0;
    std::array<std::int32_t, 14> cep;
    FrameCepstrum(samples, firstFrame, cep);

    // Delta history: the centre of seven frames is output, three frames late.
    Cepstrum current{};
    for (int i = 0; i < cepstrumCount_; ++i)
        current[i] = fx::SaturateInt16(cep[i + 1]);
    if (firstFrame) {
        history_.fill(current);
        newest_ = 0;
    } else {
        newest_ = (newest_ + 1) % 7;
        history_[newest_] = current;
    }
    auto v = [this](int age) -> const Cepstrum& { return history_[(newest_ + 7 - age) % 7]; };
    const Cepstrum& centre = v(3);
    std::array<std::int32_t, kNormValues> delta{};
    for (int i = 0; i < cepstrumCount_; ++i) {
        const std::int32_t d = 3 * (v(0)[i] - v(6)[i]) + 2 * (v(1)[i] - v(5)[i]) + (v(2)[i] - v(4)[i]);
        delta[i] = fx::SaturateInt16(d / 28);
    }

    if (frameCounter_ < std::numeric_limits<std::int32_t>::max())
        ++frameCounter_;
    energy = cep[0];
    if (frameCounter_ <= 3)
        return kNoVector;

    std::array<std::int64_t, kNormValues> normalised{};
    Normalise(centre, normalised);

    out.fill(0);
    for (int j = 0; j < std::min(cepstrumCount_, kCepstra); ++j) {
        out[j] = fx::SaturateInt8(fx::Sar64(normalised[j], 7));
        out[kCepstra + j] = fx::SaturateInt8(fx::Sar32(delta[j], 5));
    }
    return kVectorProduced;
}

int FeatureExtractor::GetNormState(std::int32_t& count, std::span<std::int32_t, kNormValues> longTermMean,
                                   std::span<std::int32_t, kNormValues> utteranceMean) const {
    count = norm_.count;
    std::copy(norm_.longTermMean.begin(), norm_.longTermMean.end(), longTermMean.begin());
    std::copy(norm_.utteranceMean.begin(), norm_.utteranceMean.end(), utteranceMean.begin());
    return cepstrumCount_;
}

void FeatureExtractor::SetNormState(std::int32_t count, std::span<const std::int32_t> longTermMean,
                                    std::span<const std::int32_t> utteranceMean, int valueCount) {
    norm_.count = std::clamp(count, -1, maxNormCount_);
    const std::size_t n = static_cast<std::size_t>(std::clamp(valueCount, 0, std::max(cepstrumCount_, 0)));
    std::copy_n(longTermMean.begin(), std::min(n, longTermMean.size()), norm_.longTermMean.begin());
    std::copy_n(utteranceMean.begin(), std::min(n, utteranceMean.size()), norm_.utteranceMean.begin());
}

std::vector<FeatureFrame> UtteranceFeatures(std::span<const std::int16_t> pcm) {
    FeatureExtractor extractor;
    extractor.Configure(FeatureExtractor::kFrameLength, FeatureExtractor::kFrameShift,
                        FeatureExtractor::kCepstrumCount, FeatureExtractor::kMaxNormCount);
    std::vector<FeatureFrame> frames;
    FrameBlocker blocker;
    BlockAssembler assembler;
    bool reset = true;
    auto frameStep = [&](std::span<const std::int16_t> frame) {
        FeatureFrame f;
        if (extractor.ProcessFrame(frame, reset, f.vector, f.energy) == FeatureExtractor::kVectorProduced) {
            frames.push_back(f);
        }
        reset = false;
        return status::kNeedMoreAudio;
    };
    assembler.Push(
        pcm, [&](std::span<const std::int16_t, kBlockSamples> block) { blocker.Feed(block, frameStep); });
    return frames;
}

}  // namespace vsd
