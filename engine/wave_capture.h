// Capture from the device's wave-in driver: 50 buffers stay queued in the driver so that a busy engine thread
// loses nothing, completed buffers are handed to the reader in order, and device rates above 8000 Hz are
// resampled to the recognizer's 8000 Hz blocks of 640 samples (80 ms) with a fixed 33-tap filter.
//
// Two threads touch a capture: the engine thread calls the operations, the driver thread runs the callback.
// The ready queue has its own critical section; counters and flags are atomic words written by one side
// and polled by the other. Notifications are posted, never sent, so the callback never waits on a window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "contracts/suite_names.h"
#include "engine/buffer_queue.h"
#include "platform/audio/mmsystem.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd::engine {

inline constexpr int kRecognizerRate = 8000;
inline constexpr int kCaptureBlockSamples = 640;  // 80 ms at 8000 Hz, four recognizer blocks
inline constexpr int kBlockMs = 80;
inline constexpr int kCaptureBuffers = 50;
inline constexpr int kResampleHistory = 32;

// Capture status codes.
inline constexpr int kCaptureNoMemory = -1;
// The device stayed busy; also: no rate down the chain could be opened.
inline constexpr int kCaptureBusy = -2;
inline constexpr int kCaptureNoCloseNotice = -3;
inline constexpr int kCapturePrepareFailed = -5;
inline constexpr int kCaptureStartFailed = -7;
inline constexpr int kCaptureNoBlock = -8;
inline constexpr int kCaptureBadArgument = -9;  // Read8k; also any other waveInOpen error in Start
inline constexpr int kCaptureNotReady = -11;    // no buffers, or no rate set

class WaveCapture {
  public:
    WaveCapture();
    virtual ~WaveCapture();
    WaveCapture(const WaveCapture&) = delete;
    WaveCapture& operator=(const WaveCapture&) = delete;

    // Allocates the buffers for the format; does not touch the device.
    virtual int Open(WORD channels, WORD bits, DWORD rate, DWORD buffer_bytes, DWORD buffer_count,
                     HWND notify);
    // Stops, forgets the ready buffers and frees every buffer.
    virtual int Close();
    // Opens the device (retrying a busy one), queues every buffer and starts capturing.
    virtual int Start();
    // Stops capturing, takes the buffers back and closes the device; the buffers are kept.
    virtual int Stop();
    // Copies the next captured buffer (BufferBytes bytes) and hands it back to the driver; kCaptureNoBlock
    // when none arrives within about 2 s or capture has stopped with nothing left.
    virtual int ReadBlock(void* destination);
    virtual DWORD BufferBytes() const;
    virtual DWORD BufferSamples() const;

    // Throws away what is waiting in the ready queue, handing each buffer back to the driver while running.
    // Returns the number dropped; `near_silent` (optional) gets how many of them were near silent.
    int Drain(int* near_silent = nullptr);

    void SetNotifyWindow(HWND window) { notify_window_.store(window); }
    void SetNotifyMessage(UINT message, WPARAM wparam) {
        notify_message_.store(message);
        notify_wparam_.store(wparam);
    }

    LONG blocks_captured() const { return captured_.load(); }
    LONG blocks_consumed() const { return consumed_; }
    LONG buffers_queued() const { return queued_.load(); }
    bool running() const { return running_.load(); }
    bool device_open() const { return handle_ != nullptr; }
    const WAVEFORMATEX& format() const { return format_; }

  private:
    static void DriverCallback(HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2);
    void OnBufferDone(WAVEHDR* header);
    void Post(LPARAM lparam);
    int OpenDevice();
    void FreeBuffers();

    HWAVEIN handle_ = nullptr;
    std::atomic<LONG> captured_{0};
    LONG consumed_ = 0;
    std::atomic<LONG> queued_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> closed_{true};
    WAVEFORMATEX format_{};
    DWORD buffer_bytes_ = 0;
    DWORD buffer_count_ = 0;
    std::atomic<HWND> notify_window_{nullptr};
    std::atomic<UINT> notify_message_{MSG_CAPTURE_TICK};
    std::atomic<WPARAM> notify_wparam_{0};
    WaveBuffers buffers_;
    BufferQueue ready_;
};

class ResamplingCapture : public WaveCapture {
  public:
    ResamplingCapture() = default;
    ~ResamplingCapture() override;

    // Allocates the resample buffer (zeroed), then starts.
    int Start() override;
    // Stops, then frees the resample buffer.
    int Stop() override;
    // The raw block at the device rate: device samples per block x 2 bytes.
    DWORD BufferBytes() const override;
    DWORD BufferSamples() const override;

    // Opens 80 ms mono 16-bit buffers at `rate`, falling back 44100 -> 22050 -> 16000 -> 11025 -> 8000 while
    // the buffers cannot be had. Rates without a filter are refused. kCaptureBusy when nothing could be
    // opened.
    int OpenAtRate(DWORD buffer_count, HWND notify, DWORD rate);
    // Reads the next device block and delivers it as 640 samples at 8000 Hz; the raw block is copied out too
    // when `raw` is given.
    int Read8k(std::int16_t* destination, int capacity, std::int16_t* raw = nullptr, int raw_capacity = 0);
    DWORD DeviceRate() const { return rate_; }
    // The last raw block (behind the history samples); null while not started.
    const std::int16_t* RawBlock() const { return resample_ ? resample_.get() + kResampleHistory : nullptr; }

  private:
    std::unique_ptr<std::int16_t[]> resample_;
    DWORD block_ms_ = kBlockMs;
    DWORD rate_ = 0;
    DWORD device_samples_ = 0;
};

// True when the mean absolute sample value is below 4.
bool IsNearSilent(const std::int16_t* samples, int count);

// Whether the rate has a resampling filter (8000 needs none).
bool IsSupportedCaptureRate(DWORD rate);

// Resamples one device block behind its 32 history samples (`buffer` holds 32 + device_samples samples) into
// 640 samples at 8000 Hz.
void ResampleBlock(const std::int16_t* buffer, int device_samples, DWORD rate, std::int16_t* out);

}  // namespace vsd::engine
