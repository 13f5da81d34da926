#pragma once
// How PCM reaches the feature extractor: the recognizer consumes 160-sample (20 ms) blocks; each block is
// placed behind the 80 samples kept from the previous block (zeros at the start of a recording), so one block
// yields two overlapping 160-sample analysis frames.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "recognizer/types.h"

namespace vsd {

class FrameBlocker {
  public:
    static constexpr int kKeptSamples = 80;

    // Runs `frame_step(frame)` on samples 0..159 of the buffer, and on samples 80..239 too when the first
    // call returned status::kNeedMoreAudio; keeps the last 80 samples; returns the last status.
    template <typename FrameStep>
    std::int32_t Feed(std::span<const std::int16_t, kBlockSamples> block, FrameStep&& frame_step) {
        return FeedWithNext(
            block, [&frame_step](std::span<const std::int16_t> frame, std::span<const std::int16_t>) {
                return frame_step(frame);
            });
    }
    // The same, with `frame_step(frame, next)`: the first call also sees the second frame (so that it can be
    // analysed ahead), the second call gets an empty `next`.
    template <typename FrameStep>
    std::int32_t FeedWithNext(std::span<const std::int16_t, kBlockSamples> block, FrameStep&& frame_step) {
        std::copy(block.begin(), block.end(), buffer_.begin() + kKeptSamples);
        const std::span<const std::int16_t> first(buffer_.data(), kBlockSamples);
        const std::span<const std::int16_t> second(buffer_.data() + kKeptSamples, kBlockSamples);
        std::int32_t result = frame_step(first, second);
        if (result == status::kNeedMoreAudio) {
            result = frame_step(second, std::span<const std::int16_t>());
        }
        std::copy(buffer_.end() - kKeptSamples, buffer_.end(), buffer_.begin());
        return result;
    }
    // Zeroes the kept samples (a new recording starts).
    void Clear() { buffer_.fill(0); }

  private:
    std::array<std::int16_t, kKeptSamples + kBlockSamples> buffer_{};
};

// Cuts a stream of PCM pieces of any length into whole 160-sample blocks; a trailing partial block waits for
// the next piece (and is never fed if none comes).
class BlockAssembler {
  public:
    // Calls `block_step(block)` for every block completed by `samples`.
    template <typename BlockStep>
    void Push(std::span<const std::int16_t> samples, BlockStep&& block_step) {
        while (!samples.empty()) {
            const std::size_t take = std::min<std::size_t>(kBlockSamples - pending_, samples.size());
            std::copy_n(samples.begin(), take, block_.begin() + pending_);
            pending_ += static_cast<int>(take);
            samples = samples.subspan(take);
            if (pending_ == kBlockSamples) {
                pending_ = 0;
                block_step(std::span<const std::int16_t, kBlockSamples>(block_));
            }
        }
    }
    int pending() const { return pending_; }
    void Clear() { pending_ = 0; }

  private:
    std::array<std::int16_t, kBlockSamples> block_{};
    int pending_ = 0;
};

}  // namespace vsd
