// The device's virtual microphone and speaker behind the wave driver.
#include <vector>

#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/audio/wave_driver.h"

namespace vsd::audio {
namespace {

// Capture side: pacer_ decides how many frames are due, mic_ supplies them as mono samples, and
// Read lays them out in the open format. The pacer starts paused, so in real-time pacing no frames
// become available before Start, and time spent stopped yields none.
class VirtualCapture final : public CaptureBackend {
  public:
    VirtualCapture(const AudioConfig& config, const WAVEFORMATEX& format)
        : pacer_(config.pacing == Pacing::kRealTime, format.nSamplesPerSec),
          mic_(config, format.nSamplesPerSec),
          format_(format) {}

    bool Start(Clock::time_point now) override {
        pacer_.Run(now);
        return true;
    }
    void Stop(Clock::time_point now) override { pacer_.Pause(now); }
    bool Unlimited() const override { return !pacer_.real_time(); }
    std::uint64_t Available(Clock::time_point now) override { return pacer_.Available(now); }
    Clock::time_point WhenAvailable(std::uint64_t frames, Clock::time_point now) override {
        return pacer_.When(frames, now);
    }

    bool Read(BYTE* out, std::uint64_t frames) override {
        mono_.resize(frames);
        mic_.Read(mono_.data(), mono_.size());
        // Frames handed out are charged against the running time, so in real-time pacing Available
        // drops by the same number.
        pacer_.Consume(frames);
        const unsigned channels = format_.nChannels;
        // Each 16-bit sample is stored low byte first and repeated for every channel: in stereo,
        // sample i fills bytes 4i to 4i+3.
        if (format_.wBitsPerSample == 16) {
            for (std::size_t i = 0; i < mono_.size(); ++i) {
                for (unsigned c = 0; c < channels; ++c) {
                    const auto value = static_cast<std::uint16_t>(mono_[i]);
                    out[(i * channels + c) * 2] = static_cast<BYTE>(value & 0xFF);
                    out[(i * channels + c) * 2 + 1] = static_cast<BYTE>(value >> 8);
                }
            }
        } else {
            for (std::size_t i = 0; i < mono_.size(); ++i) {
                // 8-bit PCM is unsigned with silence at 128, so the high byte is kept and its top
                // bit flipped: 0 becomes 128, -32768 becomes 0 and 32767 becomes 255.
                const auto value = static_cast<BYTE>((static_cast<std::uint16_t>(mono_[i]) >> 8) ^ 0x80);
                for (unsigned c = 0; c < channels; ++c)
                    out[i * channels + c] = value;
            }
        }
        return true;
    }

  private:
    Pacer pacer_;
    VirtualMicrophone mic_;
    WAVEFORMATEX format_;
    std::vector<std::int16_t> mono_;
};

class VirtualPlayback final : public PlaybackBackend {
  public:
    // device_id indexes config.outputs directly, so it must be a resolved index such as CheckOpen
    // puts in `device`, not WAVE_MAPPER.
    VirtualPlayback(const AudioConfig& config, UINT device_id, const WAVEFORMATEX& format)
        : pacer_(config.pacing == Pacing::kRealTime, format.nSamplesPerSec),
          recording_(device_id, config.outputs[device_id].name, format),
          align_(format.nBlockAlign) {}

    void Run(Clock::time_point now) override { pacer_.Run(now); }
    void Pause(Clock::time_point now, bool by_client) override {
        pacer_.Pause(now);
        if (by_client)
            recording_.Note("paused");
    }
    void Restarted() override { recording_.Note("resumed"); }
    std::uint64_t Writable(Clock::time_point now) override { return pacer_.Available(now); }
    Clock::time_point WhenWritable(std::uint64_t frames, Clock::time_point now) override {
        return pacer_.When(frames, now);
    }
    bool Write(const BYTE* data, std::uint64_t frames) override {
        // A full disk loses the recording, not the playback: the program still hears its buffers done.
        recording_.Append(data, frames * align_);
        // The pacer and played_ advance together here, but only played_ is the reported position;
        // frames count as played once they are written.
        pacer_.Consume(frames);
        played_ += frames;
        return true;
    }
    std::uint64_t PlayedFrames(Clock::time_point) override { return played_; }
    // Only the reported position restarts. The pacer's consumed count has to go on, because the
    // running time it is compared with is not reset either.
    void Reset() override { played_ = 0; }

  private:
    Pacer pacer_;
    SpeakerRecording recording_;
    unsigned align_;
    std::uint64_t played_ = 0;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeVirtualCapture(const AudioConfig& config, const WAVEFORMATEX& format) {
    return std::make_unique<VirtualCapture>(config, format);
}

std::unique_ptr<PlaybackBackend> MakeVirtualPlayback(const AudioConfig& config, UINT device_id,
                                                     const WAVEFORMATEX& format) {
    return std::make_unique<VirtualPlayback>(config, device_id, format);
}

}  // namespace vsd::audio
