// The host's sound card through ALSA, for a person who speaks to the device and listens to it. Chosen by
// "backend = alsa" in the audio configuration; without a card the open fails with MMSYSERR_NODRIVER.
//
// The PCMs are opened non-blocking and polled by the driver thread every few milliseconds, so that stop,
// reset and close never wait on the card.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

#include "platform/audio/wave_driver.h"

namespace vsd::audio {
namespace {

// ALSA is asked again after this interval, whatever number of frames the caller waits for:
// WhenAvailable and WhenWritable both ignore the count and answer now plus 5 ms.
constexpr auto kPoll = std::chrono::milliseconds(5);
// Buffering asked of ALSA for both directions. At 44100 Hz, 100 ms is about 4410 frames, or some
// twenty polls, so one late poll neither overruns nor starves the card.
constexpr unsigned kLatencyMicros = 100'000;

// ALSA prints its own complaints on stderr; the device reports failures through its result codes instead.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA returns failures as negative errno values, hence the sign change before the switch.
MMRESULT OpenError(int error) {
    switch (-error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return MMSYSERR_NODRIVER;
        case EBUSY:
            return MMSYSERR_ALLOCATED;
        default:
            return MMSYSERR_ERROR;
    }
}

// Opens and configures a PCM that the caller then owns. On failure the result is null and error
// says why; on success error is left untouched, so callers must test the pointer and not the code.
snd_pcm_t* OpenPcm(const std::string& name, snd_pcm_stream_t stream, const WAVEFORMATEX& format,
                   MMRESULT& error) {
    snd_lib_error_set_handler(SilentAlsa);
    snd_pcm_t* pcm = nullptr;
    if (const int failed = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK); failed < 0) {
        error = OpenError(failed);
        return nullptr;
    }
    // PCM wave data is unsigned at 8 bits and signed little-endian at 16, so the two widths need
    // different ALSA formats. Any width other than 8 is taken as 16.
    const auto sample = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 lets ALSA resample in software, so a rate the card lacks can still be opened.
    if (snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                           format.nSamplesPerSec, 1, kLatencyMicros) < 0) {
        // No backend object owns the handle yet, so it has to be closed here.
        snd_pcm_close(pcm);
        error = WAVERR_BADFORMAT;
        return nullptr;
    }
    return pcm;
}

class AlsaCapture final : public CaptureBackend {
  public:
    explicit AlsaCapture(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaCapture() override { snd_pcm_close(pcm_); }

    // After a drop the PCM must be prepared before it can start again, so Start works both the
    // first time and after Stop. The explicit start makes the card record before anything is read.
    bool Start(Clock::time_point) override { return snd_pcm_prepare(pcm_) >= 0 && snd_pcm_start(pcm_) >= 0; }
    // Drop discards what is pending at once, where a drain would wait.
    void Stop(Clock::time_point) override { snd_pcm_drop(pcm_); }

    std::uint64_t Available(Clock::time_point) override {
        snd_pcm_sframes_t frames = snd_pcm_avail_update(pcm_);
        if (frames < 0) {  // overrun: the card dropped audio; carry on from now
            // Recovery leaves an overrun capture prepared but not running. Without the start no
            // new frames would ever arrive.
            if (snd_pcm_recover(pcm_, static_cast<int>(frames), 1) < 0 || snd_pcm_start(pcm_) < 0)
                return 0;
            frames = snd_pcm_avail_update(pcm_);
        }
        return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
    }
    Clock::time_point WhenAvailable(std::uint64_t, Clock::time_point now) override { return now + kPoll; }

    // Returns true only once all the frames are copied; a short read just moves the pointer on.
    // With 16-bit mono, asking for 3528 frames and getting 1000 advances out by 2000 bytes and
    // leaves 2528 to read.
    bool Read(BYTE* out, std::uint64_t frames) override {
        const auto frame_bytes = static_cast<std::size_t>(snd_pcm_frames_to_bytes(pcm_, 1));
        while (frames > 0) {
            const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, out, frames);
            if (got == -EAGAIN) {
                // The PCM is non-blocking, so an empty card answers at once; waiting up to 10 ms
                // keeps this loop from spinning.
                snd_pcm_wait(pcm_, 10);
                continue;
            }
            if (got < 0) {
                if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0)
                    return false;
                snd_pcm_start(pcm_);
                continue;
            }
            out += static_cast<std::size_t>(got) * frame_bytes;
            frames -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

  private:
    snd_pcm_t* pcm_;
};

class AlsaPlayback final : public PlaybackBackend {
  public:
    explicit AlsaPlayback(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaPlayback() override {
        // Whatever is still queued is cut off, so closing does not wait for it to play out.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    // Only lifts a pause. A stream that has not begun is started by Write, once the card holds
    // frames to play.
    void Run(Clock::time_point) override {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED)
            snd_pcm_pause(pcm_, 0);
    }
    // A pause that the client did not ask for leaves the card alone, so frames already queued play
    // on.
    void Pause(Clock::time_point, bool by_client) override {
        if (by_client && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING)
            snd_pcm_pause(pcm_, 1);
    }

    std::uint64_t Writable(Clock::time_point) override {
        snd_pcm_sframes_t frames = snd_pcm_avail_update(pcm_);
        if (frames < 0) {  // underrun: the card ran dry; start again with the next frames
            // Unlike capture, there is no start here: the recovered buffer is empty, and Write
            // starts the stream after putting frames in it.
            if (snd_pcm_recover(pcm_, static_cast<int>(frames), 1) < 0)
                return 0;
            frames = snd_pcm_avail_update(pcm_);
        }
        return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
    }
    Clock::time_point WhenWritable(std::uint64_t, Clock::time_point now) override { return now + kPoll; }

    bool Write(const BYTE* data, std::uint64_t frames) override {
        const auto frame_bytes = static_cast<std::size_t>(snd_pcm_frames_to_bytes(pcm_, 1));
        while (frames > 0) {
            const snd_pcm_sframes_t put = snd_pcm_writei(pcm_, data, frames);
            if (put == -EAGAIN) {
                snd_pcm_wait(pcm_, 10);
                continue;
            }
            if (put < 0) {
                // Neither data nor frames has moved, so after recovery the same frames are offered
                // again.
                if (snd_pcm_recover(pcm_, static_cast<int>(put), 1) < 0)
                    return false;
                continue;
            }
            // With these parameters ALSA starts by itself only when its buffer is nearly full, so
            // a sound shorter than that would stay silent. Starting after the first accepted
            // frames covers this and the restart after an underrun.
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
                snd_pcm_start(pcm_);
            data += static_cast<std::size_t>(put) * frame_bytes;
            frames -= static_cast<std::uint64_t>(put);
            written_ += static_cast<std::uint64_t>(put);
        }
        return true;
    }

    std::uint64_t PlayedFrames(Clock::time_point) override {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) {
            delay = 0;  // not playing: everything written has been heard
        }
        // The delay is what the card has yet to play: 8000 written with a delay of 3000 gives 5000
        // played. The min keeps the unsigned subtraction from wrapping if the delay exceeds the
        // count.
        return written_ - std::min<std::uint64_t>(written_, static_cast<std::uint64_t>(delay));
    }

    void Reset() override {
        snd_pcm_drop(pcm_);
        // A dropped PCM refuses writes until it is prepared. The count returns to zero with it, so
        // positions start again from the emptied buffer.
        snd_pcm_prepare(pcm_);
        written_ = 0;
    }

  private:
    snd_pcm_t* pcm_;
    std::uint64_t written_ = 0;
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeAlsaCapture(const AudioConfig& config, const WAVEFORMATEX& format,
                                                MMRESULT& error) {
    snd_pcm_t* pcm = OpenPcm(config.alsa_capture, SND_PCM_STREAM_CAPTURE, format, error);
    return pcm ? std::make_unique<AlsaCapture>(pcm) : nullptr;
}

std::unique_ptr<PlaybackBackend> MakeAlsaPlayback(const AudioConfig& config, const WAVEFORMATEX& format,
                                                  MMRESULT& error) {
    snd_pcm_t* pcm = OpenPcm(config.alsa_playback, SND_PCM_STREAM_PLAYBACK, format, error);
    return pcm ? std::make_unique<AlsaPlayback>(pcm) : nullptr;
}

}  // namespace vsd::audio
