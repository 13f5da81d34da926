// The virtual speaker of the device: everything a program plays on an output device is written to a WAV file
// in ROOT/audio/speaker/ (one file per open of the device, numbered in order), and each playback adds a line
// to ROOT/audio/speaker.log: device, format, duration, file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/mmsystem.h"

struct sf_private_tag;

namespace vsd::audio {

std::filesystem::path SpeakerDir();      // ROOT/audio/speaker
std::filesystem::path SpeakerLogFile();  // ROOT/audio/speaker.log

struct SpeakerRecord {
    std::filesystem::path file;  // host path of the WAV file
    std::string log_line;        // its line in the log, or empty if the log has none
};
// Played files in playing order.
std::vector<SpeakerRecord> ListSpeakerFiles();

class SpeakerRecording {
  public:
    SpeakerRecording(UINT device_id, std::string device_name, const WAVEFORMATEX& format);
    ~SpeakerRecording();  // closes the file and logs the playback
    SpeakerRecording(const SpeakerRecording&) = delete;
    SpeakerRecording& operator=(const SpeakerRecording&) = delete;

    // Appends played bytes (whole frames). The file is created with the first bytes; false on a write error.
    bool Append(const BYTE* data, std::size_t bytes);
    // Logs what the program did to the playback ("paused", "resumed") and how much it had played by then.
    void Note(const char* event);

  private:
    bool Create();

    UINT device_id_;
    std::string device_name_;
    WAVEFORMATEX format_;
    sf_private_tag* file_ = nullptr;
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
    bool failed_ = false;
};

}  // namespace vsd::audio
