// GSM 06.10 full-rate codec over libgsm: 160 samples (20 ms at 8 kHz) <-> one 33-byte frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct gsm_state;

namespace vsd {

inline constexpr int kGsmFrameBytes = 33;
inline constexpr int kGsmFrameSamples = 160;

using GsmFrame = std::array<std::uint8_t, kGsmFrameBytes>;

// One codec state. Encoder and decoder states are separate objects because libgsm keeps the
// prediction history of one direction in each.
class GsmCodec {
  public:
    GsmCodec();
    ~GsmCodec();
    GsmCodec(const GsmCodec&) = delete;
    GsmCodec& operator=(const GsmCodec&) = delete;

    // False when libgsm could not allocate its state; no other call may be made then.
    bool ok() const { return state_ != nullptr; }

    void Encode(std::span<const std::int16_t, kGsmFrameSamples> samples, std::uint8_t* frame);
    // False when the frame is not a valid GSM 06.10 frame (the output is then left as zeros).
    bool Decode(const std::uint8_t* frame, std::span<std::int16_t, kGsmFrameSamples> samples);

  private:
    gsm_state* state_;
};

}  // namespace vsd
