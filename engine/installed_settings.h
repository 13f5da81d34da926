// The recognition settings a freshly installed phone holds in the engine's key (Software\Microsoft\Speech).
// The installer writes them; vtag takes them as its defaults, so that `vtag evaluate` measures what such a
// phone does; an installed-device test checks that the engine reads back exactly these. They were chosen by
// measurement on speakers the codebook never heard (docs/recognizer.md, "Installed thresholds and input
// gain").
#pragma once

#include <cstdint>
#include <string_view>

namespace vsd::engine {

inline constexpr std::int32_t kInstalledRecogRejection = 26;  // "RecogRejection"
inline constexpr std::int32_t kInstalledAutoRecogLevel = 0;   // "AutoRecogLevel"
// "InputGain" (see engine/input_gain.h); also what the engine uses when the value is missing or unreadable.
inline constexpr std::string_view kInstalledInputGain = "auto 30";
// "NoiseSuppression" (see engine/noise_suppression.h); also what the engine uses when the value is missing or
// unreadable.
inline constexpr std::string_view kInstalledNoiseSuppression = "15";

}  // namespace vsd::engine
