/*
 * Holds one libgsm state from construction to destruction and passes each 160-sample block or
 * 33-byte frame through it by way of local arrays of the library's types; the state carries
 * history between calls, so a stream's frames must go through one object in order.
 */
#include "recognizer/gsm_codec.h"

#include <gsm.h>

#include <algorithm>

namespace vsd {

GsmCodec::GsmCodec() : state_(gsm_create()) {}

GsmCodec::~GsmCodec() {
    if (state_ != nullptr) {
        gsm_destroy(state_);
    }
}

void GsmCodec::Encode(std::span<const std::int16_t, kGsmFrameSamples> samples, std::uint8_t* frame) {
    // libgsm takes a non-const input pointer but does not write through it.
    std::array<gsm_signal, kGsmFrameSamples> input;
    std::copy(samples.begin(), samples.end(), input.begin());
    gsm_encode(state_, input.data(), frame);
}

bool GsmCodec::Decode(const std::uint8_t* frame, std::span<std::int16_t, kGsmFrameSamples> samples) {
    std::array<gsm_byte, kGsmFrameBytes> input;
    std::copy(frame, frame + kGsmFrameBytes, input.begin());
    std::array<gsm_signal, kGsmFrameSamples> output{};
    // libgsm reports failure when the frame does not begin with the GSM signature nibble 0xD.
    if (gsm_decode(state_, input.data(), output.data()) != 0) {
        std::fill(samples.begin(), samples.end(), std::int16_t{0});
        return false;
    }
    std::copy(output.begin(), output.end(), samples.begin());
    return true;
}

}  // namespace vsd
