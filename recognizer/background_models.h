#pragma once
// Built-in background models. All are drawn from one set of 11 single-Gaussian components (BackgroundSet):
//   BackgroundSet      components 0..10  boundary model while aligning training utterances
//   SilenceModel       components 0..3   silence side of end-pointing; model 1 of the search on Bluetooth
//   NonSpeechModel     components 0,1,2,3,4,6  model 1 of the recognition search (its last two components
//                                        score with gconst + 5, see StateScore)
//   SpeechFillerModel  components 7..10  model 2 of the search (any speech); speech side of end-pointing
// Each returns the state bytes (count byte, then 49-byte components), valid for the whole program.

#include <cstdint>
#include <span>

#include "recognizer/types.h"

namespace vsd {

inline constexpr int kBackgroundComponents = 11;

const std::uint8_t* BackgroundSet();
const std::uint8_t* SilenceModel();
const std::uint8_t* NonSpeechModel();
const std::uint8_t* SpeechFillerModel();

// The bytes of one built-in component (gconst then 24 mean/precision pairs), for tests and tools.
std::span<const std::uint8_t, kComponentBytes> BackgroundComponent(int index);

// A one-state template record whose only state is SpeechFillerModel (four components; the record is 1 + 197
// bytes long, the rest of the 1001 bytes is zero).
const Template& SpeechFillerTemplate();

}  // namespace vsd
