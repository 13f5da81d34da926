// Whether the engine listens through a Bluetooth headset or through the device's own audio path. A headset
// path forces 8000 Hz capture and tells the recognizer to expect narrow-band audio.
#pragma once

#include <cstdint>

namespace vsd::engine {

enum AudioPathCode : std::int32_t {
    kAudioPathDevice = 0,
    kAudioPathMakerRegistry = 1,   // the handset maker's registry flag
    kAudioPathDriver = 2,          // the audio driver's answer
    kAudioPathEngineRegistry = 3,  // the engine's own registry flag
    kAudioPathSystemState = 5,     // the operating system's Bluetooth state
};

// Asks, in order: the system's Bluetooth state, the maker's "VoiceCmdEnable", the engine's
// "AudioPathIsBlueTooth", the audio driver. A later source is consulted only when the earlier flag is absent.
std::int32_t DetectAudioPath();

}  // namespace vsd::engine
