// Configuration of the device's audio, kept in ROOT/audio/config so that a test or the device tool can change
// it while programs of the device run: which devices exist and their names, real-time or fast pacing,
// injected failures, the room noise of the virtual microphone, and the host sound card through ALSA.
//
// The file is read afresh by every open and enumeration (LoadAudioConfig is the one place that reads it).
// Lines are "key = value"; '#' starts a comment; unknown keys are ignored so that older tools keep working.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/mmsystem.h"

namespace vsd::audio {

enum class Backend { kVirtual, kAlsa };
enum class Pacing { kRealTime, kFast };

// What an open of one device does, for tests of the suite's failure paths.
enum class Failure {
    kNone,
    // open answers MMSYSERR_ALLOCATED (always, or the first busy_count times after the file was saved)
    kBusy,
    kRefused,  // open answers refused_code
    kNoData,   // open succeeds, but the driver never returns a buffer (only a reset gives them back)
};

struct DeviceSetting {
    std::string name;  // product name shown by the capabilities (cut to 31 characters there)
    Failure failure = Failure::kNone;
    MMRESULT refused_code = MMSYSERR_ERROR;
    int busy_count = 0;  // 0: busy for ever
};

// Answers of the handset maker's audio driver messages (400, 109, 1025).
enum class MakerDriver {
    kNone,       // no such driver: every maker message answers MMSYSERR_NOTSUPPORTED
    kDevice,     // the driver is present and routes through the device's own audio: answers 0
    kBluetooth,  // the driver is present and reports a Bluetooth headset: 109 answers 1, others 0
};

struct AudioConfig {
    Backend backend = Backend::kVirtual;
    Pacing pacing = Pacing::kRealTime;
    std::vector<DeviceSetting> inputs{{"Microphone"}};
    std::vector<DeviceSetting> outputs{{"Audio Output"}};
    MakerDriver maker_driver = MakerDriver::kNone;

    // Virtual microphone.
    int noise_rms = 20;  // room noise level in sample units (about -64 dBFS)
    std::uint32_t noise_seed = 1;
    int lead_in_ms = 1000;  // noise before the first utterance of each capture
    int gap_ms = 500;       // noise between utterances

    // Host sound card (backend alsa): PCM names as ALSA knows them.
    std::string alsa_capture = "default";
    std::string alsa_playback = "default";
};

std::filesystem::path AudioDir();         // ROOT/audio
std::filesystem::path AudioConfigFile();  // ROOT/audio/config

// Reads the configuration of this process's device; defaults where the file or a key is missing.
AudioConfig LoadAudioConfig();

// Sets one key from text as the file would hold it. Returns an error message, empty on success.
std::string SetConfigValue(AudioConfig& config, const std::string& key, const std::string& value);

// Writes the whole configuration (atomically: readers see the old or the new file).
bool SaveAudioConfig(const AudioConfig& config, std::string* error = nullptr);

// The file's text for a configuration, one key per line.
std::string FormatAudioConfig(const AudioConfig& config);

// Helpers of the files the audio devices keep in ROOT/audio.
std::string LocalTimeText();  // "2026-12-22 07:40:01"
// Appends "<local time> <line>\n" in one write, so lines of processes logging at once never interleave.
void AppendLogLine(const std::filesystem::path& log, const std::string& line);
// The number a file name starts with ("000012-x.wav" -> 12); 0 when it starts with none.
unsigned long long LeadingNumber(const std::string& name);

}  // namespace vsd::audio
