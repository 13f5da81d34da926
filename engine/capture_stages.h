// What the capture path does to the microphone's samples before the recognizer hears them: the noise
// suppressor ("NoiseSuppression"), then the input gain ("InputGain"). The engine's speech controller and
// vtag both hear through this one chain, so vtag measures what the phone hears.
#pragma once

#include <cstdint>
#include <span>

#include "engine/input_gain.h"
#include "engine/noise_suppression.h"

namespace vsd::engine {

class CaptureStages {
  public:
    CaptureStages() = default;
    CaptureStages(const NoiseSuppression& suppression, const InputGain& gain)
        : suppressor_(suppression), gain_(gain) {}

    // At the start of every capture (training utterance or recognition).
    void Reset() {
        suppressor_.Reset();
        gain_.Reset();
    }
    void Apply(std::span<std::int16_t> samples) {
        suppressor_.Apply(samples);
        gain_.Apply(samples);
    }

    const NoiseSuppression& noise_suppression() const { return suppressor_.setting(); }
    const InputGain& input_gain() const { return gain_.setting(); }

  private:
    NoiseSuppressor suppressor_;
    InputGainStage gain_;
};

}  // namespace vsd::engine
