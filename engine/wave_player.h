// Playback through the device's wave-out driver: a fixed set of buffers filled by the engine thread, queued
// to the driver and recycled when the driver reports them done. Plays the voice tags and the beeps.
//
// The engine thread fills and submits buffers; the driver thread runs the callback. The free queue has its
// own critical section; counters and flags are atomic words written by one side and polled by the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "contracts/suite_names.h"
#include "engine/buffer_queue.h"
#include "platform/audio/mmsystem.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd::engine {

inline constexpr int kDefaultOutputDevice = -1;

class WavePlayer {
  public:
    WavePlayer();
    virtual ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    // Allocates `buffer_count` buffers of `buffer_bytes`, all free. False (and released) when memory runs
    // out.
    bool Open(DWORD rate, WORD bits, DWORD buffer_bytes, DWORD buffer_count, HWND notify, WORD channels);
    // Open with buffers of `buffer_ms` milliseconds.
    bool OpenPcm(DWORD rate, WORD bits, DWORD buffer_ms, DWORD buffer_count, HWND notify, WORD channels);
    // Opens the device (kDefaultOutputDevice for the default one; a refused open is retried twice, 500 ms
    // apart) and prepares every buffer.
    bool Start(int device_id);
    // A free buffer to fill, or null; `bytes` (optional) gets its size.
    char* GetFreeBuffer(DWORD* bytes = nullptr);
    // Queues a buffer of this player with `length` bytes (-1 or anything not below the buffer size: all of
    // them). A pointer that is not one of this player's buffers is refused without touching the driver.
    bool Submit(char* data, int length);
    // Streams bytes through the buffers; a partly filled last buffer waits for more or for Finish with flush.
    // False when a buffer could not be had within about three buffer durations or a submit failed.
    bool Write(const void* samples, DWORD bytes);
    // With flush: sends the partly filled buffer and waits until everything queued has played out (giving up
    // after five polls without progress, or at once when *abort becomes 1). Then closes the device. Poll -1
    // polls once per buffer duration.
    bool Finish(bool flush, int poll_ms, const std::atomic<LONG>* abort);
    // Finish without flushing, then frees every buffer.
    void Release();

    void SetNotify(UINT message, WPARAM wparam) {
        notify_message_.store(message);
        notify_wparam_.store(wparam);
    }

    bool running() const { return running_.load(); }
    bool device_open() const { return handle_ != nullptr; }
    DWORD buffer_bytes() const { return buffer_bytes_; }
    DWORD buffer_count() const { return buffer_count_; }
    DWORD buffer_ms() const { return buffer_ms_; }
    LONG buffers_queued() const { return queued_.load(); }
    LONG buffers_completed() const { return completed_.load(); }
    DWORD bytes_queued() const { return total_bytes_; }

  private:
    static void DriverCallback(HWAVEOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2);
    void OnBufferDone(WAVEHDR* header);
    // The buffer whose data this is, or -1.
    int IndexOf(const char* data) const;
    void FreeBuffers();

    HWAVEOUT handle_ = nullptr;
    WaveBuffers buffers_;
    std::atomic<bool> running_{false};
    DWORD rate_ = 0;
    WORD bits_ = 0;
    WAVEFORMATEX format_{};
    DWORD buffer_bytes_ = 0;
    DWORD buffer_count_ = 0;
    DWORD buffer_ms_ = 0;
    std::atomic<LONG> queued_{0};
    std::atomic<bool> closed_{true};
    BufferQueue free_;
    char* current_ = nullptr;
    DWORD current_free_ = 0;
    std::atomic<HWND> notify_window_{nullptr};
    std::atomic<UINT> notify_message_{MSG_PLAY_PROGRESS};
    std::atomic<WPARAM> notify_wparam_{0};
    std::atomic<LONG> completed_{0};
    DWORD total_bytes_ = 0;
};

// The output device to play on: the default one, unless `avoid_bluetooth` is set and there are several
// devices; then the lowest id whose product name does not contain "bluetooth" (any case), or the default when
// all do.
int SelectOutputDevice(bool avoid_bluetooth);

// The built-in beep: a canonical 44-byte-header RIFF/WAVE image of 656 samples of 16-bit mono PCM at 11025
// Hz, a 2 kHz tone burst of about 59 ms with a peak near 13500.
std::span<const BYTE> BeepImage();

// Plays the beep at `volume` percent (clamped to 0..150) and waits until it has played. False when it could
// not be played.
bool PlayBeep(bool avoid_bluetooth, int volume);

// Scales 16-bit samples by volume percent as the engine does: g = volume * 128 / 100, sample * g >> 7,
// clamped.
void ApplyVolume(std::int16_t* samples, std::size_t count, int volume);

}  // namespace vsd::engine
