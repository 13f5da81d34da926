/*
 * Turns the bytes that Append collects into frames, one per call of Next, so a caller repeats Next
 * until it answers nullopt and then asks bad() whether the stream is broken or merely incomplete.
 */
#include "platform/window/protocol.h"

namespace vsd::wire {

std::optional<Frame> FrameAssembler::Next() {
    if (bad_)
        return std::nullopt;
    const std::size_t available = buffer_.size() - start_;
    if (available < kHeaderSize)
        return std::nullopt;
    const std::uint8_t* p = buffer_.data() + start_;
    const std::uint32_t size = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                               std::uint32_t{p[3]} << 24;
    // The size leaves out its own 4 bytes: the smallest one allowed is 12 - 4 = 8, a header
    // without payload.
    if (size < kHeaderSize - 4 || size > kMaxFrameSize) {
        bad_ = true;
        return std::nullopt;
    }
    if (available < std::size_t{size} + 4)
        return std::nullopt;
    Frame frame;
    frame.kind = static_cast<Kind>(std::uint16_t{p[4]} | std::uint16_t{p[5]} << 8);
    frame.request_id = std::uint32_t{p[8]} | std::uint32_t{p[9]} << 8 | std::uint32_t{p[10]} << 16 |
                       std::uint32_t{p[11]} << 24;
    // With size 10 the payload is bytes 12 and 13 of a 14-byte frame.
    frame.payload.assign(p + kHeaderSize, p + 4 + size);
    start_ += std::size_t{size} + 4;
    // Compact once the consumed part dominates, so the buffer does not grow without bound.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return frame;
}

}  // namespace vsd::wire
