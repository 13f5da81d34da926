// An audio file of the device as the media player reads it: any file libsndfile reads (WAV, FLAC, Ogg, ...)
// or libmpg123 reads (MPEG audio layers 1 to 3), decoded to 16-bit samples, mono or stereo (more channels are
// cut to the first two), in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/types.h"

namespace vsd::media {

enum class AudioFileError {
    kNone,
    kNotFound,     // no such file, or not a plain file of the device
    kNotAudio,     // neither decoder reads it
    kUnsupported,  // a rate the wave-out device cannot play
};

// Which decoders Open tries: libsndfile first, then libmpg123 (which tests can also ask for alone).
enum class AudioDecoders { kAll, kMpg123Only };

class AudioFile {
  public:
    virtual ~AudioFile() = default;
    // Null with `error` set when the file cannot be played.
    static std::unique_ptr<AudioFile> Open(LPCWSTR device_path, AudioFileError* error,
                                           AudioDecoders decoders = AudioDecoders::kAll);

    unsigned rate() const { return rate_; }
    unsigned channels() const { return channels_; }
    // Frames in the file; 0 when the decoder cannot tell.
    std::uint64_t frames() const { return frames_; }

    // Fills up to `frames` interleaved frames; fewer only at the end of the file (0 there) or on a damaged
    // stream, which ends the file.
    virtual std::size_t Read(std::int16_t* samples, std::size_t frames) = 0;
    // Back to the first frame; false when the file cannot be read again.
    virtual bool Rewind() = 0;

  protected:
    AudioFile(unsigned rate, unsigned channels, std::uint64_t frames)
        : rate_(rate), channels_(channels), frames_(frames) {}

  private:
    unsigned rate_;
    unsigned channels_;
    std::uint64_t frames_;
};

// The rates the player plays, those of the device's wave-out devices.
inline constexpr unsigned kMinimumRate = 4000;
inline constexpr unsigned kMaximumRate = 96000;

}  // namespace vsd::media
