// One playback of an audio file on the device's wave-out device 0 (WAVE_MAPPER), fed from the window thread:
// the driver's callback only posts `message` to the window, whose handler calls Refill.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/mmsystem.h"
#include "platform/media/audio_file.h"
#include "platform/window/window.h"

namespace vsd::media {

class Playback {
  public:
    Playback(HWND window, UINT message) : window_(window), message_(message) {}
    ~Playback() { Stop(); }
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Opens the device in the file's format and plays the file from where it is read; the MMSYSERR code of
    // a failed open.
    MMRESULT Start(AudioFile& file);
    void Pause();
    void Resume();
    // Closes the device; nothing when it is not open.
    void Stop();
    // Reads the file into the buffers the device has played; false once the file has ended and every buffer
    // has been played.
    bool Refill();

    bool open() const { return device_ != nullptr; }
    // Seconds played since Start.
    double position() const;

  private:
    static void Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR);
    bool Queue(WAVEHDR& header);

    static constexpr int kBuffers = 4;
    static constexpr unsigned kBufferMilliseconds = 100;

    HWND window_;
    UINT message_;
    AudioFile* file_ = nullptr;
    HWAVEOUT device_ = nullptr;
    WAVEFORMATEX format_{};
    std::array<WAVEHDR, kBuffers> headers_{};
    std::array<std::vector<std::int16_t>, kBuffers> samples_;
    int queued_ = 0;
    bool file_ended_ = false;
    std::mutex lock_;             // guards done_, which the driver thread fills
    std::vector<WAVEHDR*> done_;  // played buffers not yet refilled
};

}  // namespace vsd::media
