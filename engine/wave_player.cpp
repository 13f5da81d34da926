/*
 * Plays PCM through the wave-out device and builds the beep it can play. Open fills a pool of free
 * buffers, Start opens the device and prepares them, and Write or Submit sends them to the driver,
 * whose callback puts them back into the pool. Finish can let the queued sound run out before it
 * closes the device, while Release cuts it off and frees the memory. The pool, the queued count
 * and the flags are shared with the driver's callback, so buffers may be freed only after Finish.
 * PlayBeep runs the whole sequence once with a generated tone.
 */
#include "engine/wave_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "engine/wave_format.h"
#include "platform/core/text.h"
#include "platform/sync/sync.h"

namespace vsd::engine {
namespace {

constexpr int kOpenAttempts = 3;
constexpr DWORD kRetryMs = 500;
constexpr DWORD kWaitStepMs = 10;
// Number of polls in a row without progress after which Finish stops waiting for the driver.
constexpr int kStallPolls = 5;
constexpr DWORD kClosePollMs = 100;
// 50 steps of 100 ms: Finish waits at most 5 s for the close notice.
constexpr int kClosePolls = 50;
// At this limit the beep's peak of 13500 becomes 20250, still well inside 16 bits.
constexpr int kMaxBeepVolume = 150;

bool Aborted(const std::atomic<LONG>* abort) {
    // Only the value 1 aborts; a null pointer means the wait cannot be aborted.
    return abort != nullptr && abort->load() == 1;
}

constexpr DWORD kBeepRate = 11025;
// About 59.5 ms at 11025 Hz.
constexpr int kBeepSamples = 656;
constexpr double kBeepHz = 2000.0;
constexpr double kBeepPeak = 13500.0;
constexpr int kBeepRampSamples = 66;  // 6 ms rise and fall, so the burst starts and ends without a click
constexpr DWORD kBeepDataBytes = kBeepSamples * 2;

std::array<BYTE, kWaveHeaderBytes + kBeepDataBytes> BuildBeepImage() {
    std::array<BYTE, kWaveHeaderBytes + kBeepDataBytes> image{};
    const auto header = CanonicalWaveHeader(PcmFormat(1, 16, kBeepRate), kBeepDataBytes);
    std::copy(header.begin(), header.end(), image.begin());
    BYTE* h = image.data();
    for (int n = 0; n < kBeepSamples; ++n) {
        // Distance to the nearer end, 0 for both the first and the last sample, so one formula
        // shapes the rise and the fall. The gain is 0 at distance 0, 0.5 at 33 and 1 from 66 on.
        const int edge = std::min(n, kBeepSamples - 1 - n);
        const double ramp =
            edge >= kBeepRampSamples ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / kBeepRampSamples);
        const double value = kBeepPeak * ramp * std::sin(2.0 * std::numbers::pi * kBeepHz * n / kBeepRate);
        PutLe16(h + kWaveHeaderBytes + 2 * n,
                static_cast<WORD>(static_cast<std::int16_t>(std::lround(value))));
    }
    return image;
}

}  // namespace

std::span<const BYTE> BeepImage() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    static const auto kImage = BuildBeepImage();
    return kImage;
}

void ApplyVolume(std::int16_t* samples, std::size_t count, int volume) {
    if (volume == 100) {
        return;
    }
    // Gain in 1/128 steps, rounded down: volume 50 gives 64 and turns a sample of 1000 into 500;
    // volume 150 gives 192, where loud samples reach the clamp.
    const std::int32_t gain = volume * 128 / 100;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(std::clamp((samples[i] * gain) >> 7, -32768, 32767));
    }
}

int SelectOutputDevice(bool avoid_bluetooth) {
    if (!avoid_bluetooth) {
        return kDefaultOutputDevice;
    }
    const UINT count = waveOutGetNumDevs();
    // With one device or none there is nothing to choose from.
    if (count <= 1) {
        return kDefaultOutputDevice;
    }
    for (UINT id = 0; id < count; ++id) {
        WAVEOUTCAPSW caps{};
        // A device that does not report its name is passed over, since it cannot be ruled out as
        // Bluetooth. If no device qualifies, the default is used after all.
        if (waveOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR) {
            continue;
        }
        // Ends the name within its array before it is searched as a string.
        caps.szPname[MAXPNAMELEN - 1] = 0;
        if (ToLowerCase(caps.szPname).find(u"bluetooth") == WString::npos) {
            return static_cast<int>(id);
        }
    }
    return kDefaultOutputDevice;
}

WavePlayer::WavePlayer() = default;

WavePlayer::~WavePlayer() {
    Release();
}

void WavePlayer::FreeBuffers() {
    // The free list holds pointers into buffers_, so it is emptied before the memory goes.
    free_.Clear();
    buffers_.Free();
    buffer_count_ = 0;
    current_ = nullptr;
    current_free_ = 0;
}

bool WavePlayer::Open(DWORD rate, WORD bits, DWORD buffer_bytes, DWORD buffer_count, HWND notify,
                      WORD channels) {
    Release();
    rate_ = rate;
    bits_ = bits;
    format_ = PcmFormat(channels, bits, rate);
    buffer_bytes_ = buffer_bytes;
    const ULONGLONG bytes_per_second = ULONGLONG{rate} * format_.nBlockAlign;
    // Playing time of one buffer, rounded down; Write derives its time limit from it and Finish
    // its default poll interval. 1312 bytes at 22050 bytes per second give 59 ms. A zero byte rate
    // gives 0 instead of a division by zero.
    buffer_ms_ =
        bytes_per_second == 0 ? 0 : static_cast<DWORD>(ULONGLONG{buffer_bytes} * 1000 / bytes_per_second);
    current_ = nullptr;
    current_free_ = 0;
    completed_.store(0);
    total_bytes_ = 0;
    notify_window_.store(notify);

    if (!buffers_.Allocate(buffer_count, buffer_bytes)) {
        Release();
        return false;
    }
    buffer_count_ = buffer_count;
    // At first every buffer is free; from here on each is in the free list, with a caller, being
    // filled as current_, or with the driver.
    for (DWORD i = 0; i < buffer_count; ++i) {
        buffers_.header(i).dwBufferLength = buffer_bytes;
        free_.Push(&buffers_.header(i));
    }
    return true;
}

bool WavePlayer::OpenPcm(DWORD rate, WORD bits, DWORD buffer_ms, DWORD buffer_count, HWND notify,
                         WORD channels) {
    // For 16 bits, 80 ms, mono at 8000 Hz: 16 * 80 / 8 = 160, times 8000 / 1000 = 1280 bytes. The
    // 64-bit type keeps the product from overflowing before the last division.
    const ULONGLONG bytes = ULONGLONG{bits} * buffer_ms * channels / 8 * rate / 1000;
    return Open(rate, bits, static_cast<DWORD>(bytes), buffer_count, notify, channels);
}

void WavePlayer::DriverCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<WavePlayer*>(instance);
    switch (message) {
        case WOM_OPEN:
            self->closed_.store(false);
            break;
        case WOM_CLOSE:
            self->closed_.store(true);
            break;
        case WOM_DONE:
            self->OnBufferDone(reinterpret_cast<WAVEHDR*>(param1));
            break;
        default:
            break;
    }
}

void WavePlayer::OnBufferDone(WAVEHDR* header) {
    const LONG completed = completed_.fetch_add(1) + 1;
    // Back in the free list before it is counted off, so a queued count of zero means the buffers
    // are available again. The window is told last, with the number completed since Start.
    free_.Push(header);
    queued_.fetch_sub(1);
    if (HWND window = notify_window_.load()) {
        PostMessageW(window, notify_message_.load(), notify_wparam_.load(), completed);
    }
}

bool WavePlayer::Start(int device_id) {
    if (!buffers_) {
        return false;
    }
    // Any negative id selects the wave mapper, which lets the system choose the device.
    const UINT device = device_id < 0 ? WAVE_MAPPER : static_cast<UINT>(device_id);
    HWAVEOUT handle = nullptr;
    for (int attempt = 0;; ++attempt) {
        if (waveOutOpen(&handle, device, &format_, reinterpret_cast<DWORD_PTR>(&DriverCallback),
                        reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) == MMSYSERR_NOERROR) {
            break;
        }
        // Every open error is retried, not just a busy device; three attempts make at most 1 s of
        // sleeping.
        if (attempt + 1 == kOpenAttempts) {
            return false;
        }
        Sleep(kRetryMs);
    }
    handle_ = handle;
    for (DWORD i = 0; i < buffer_count_; ++i) {
        if (waveOutPrepareHeader(handle_, &buffers_.header(i), sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            // Unprepares the headers done so far and closes the device. Nothing has been queued
            // yet, so there is nothing to flush.
            Finish(false, -1, nullptr);
            return false;
        }
    }
    running_.store(true);
    queued_.store(0);
    current_free_ = 0;
    completed_.store(0);
    total_bytes_ = 0;
    if (HWND window = notify_window_.load()) {
        PostMessageW(window, notify_message_.load(), notify_wparam_.load(), 0);
    }
    return true;
}

char* WavePlayer::GetFreeBuffer(DWORD* bytes) {
    // The buffer now belongs to the caller, who returns it through Submit; one that is never
    // submitted is missing from the pool.
    WAVEHDR* header = free_.Pop();
    if (header == nullptr) {
        return nullptr;
    }
    if (bytes != nullptr) {
        *bytes = buffer_bytes_;
    }
    return header->lpData;
}

// Finds the header that owns a data pointer; null or a pointer from elsewhere gives -1, which
// Submit refuses.
int WavePlayer::IndexOf(const char* data) const {
    for (DWORD i = 0; i < buffer_count_; ++i) {
        if (data != nullptr && buffers_.header(i).lpData == data) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool WavePlayer::Submit(char* data, int length) {
    const int index = IndexOf(data);
    if (index < 0) {
        return false;
    }
    WAVEHDR& header = buffers_.header(index);
    if (running_.load() && handle_ != nullptr) {
        // A negative length, or one beyond the buffer, means the full buffer; Write passes -1 for
        // this.
        header.dwBufferLength = length < 0 || static_cast<DWORD>(length) >= buffer_bytes_
                                    ? buffer_bytes_
                                    : static_cast<DWORD>(length);
        // Counted before the write because the callback may count the buffer off before
        // waveOutWrite returns.
        queued_.fetch_add(1);
        if (waveOutWrite(handle_, &header, sizeof header) == MMSYSERR_NOERROR) {
            // Only accepted bytes count: Finish compares this total with the play position, which
            // would never reach bytes that were refused.
            total_bytes_ += header.dwBufferLength;
            return true;
        }
        queued_.fetch_sub(1);
    }
    // Not running, or refused by the driver: the buffer returns to the pool, so the caller must
    // not use it again even though the result is false.
    free_.Push(&header);
    return false;
}

bool WavePlayer::Write(const void* samples, DWORD bytes) {
    const auto* source = static_cast<const char*>(samples);
    int waits = 0;
    while (bytes > 0) {
        if (!running_.load()) {
            // Once playback has stopped, the remaining samples are dropped and this still counts
            // as success.
            return true;
        }
        if (current_ != nullptr) {
            const DWORD take = std::min(bytes, current_free_);
            // The free part lies at the end of the buffer, so filling resumes at size minus free.
            // A buffer left partly filled waits in current_ for the next Write or for Finish.
            std::memcpy(current_ + (buffer_bytes_ - current_free_), source, take);
            source += take;
            bytes -= take;
            current_free_ -= take;
            if (current_free_ == 0) {
                char* full = current_;
                current_ = nullptr;
                if (!Submit(full, -1)) {
                    return false;
                }
            }
            continue;
        }
        current_ = GetFreeBuffer();
        if (current_ != nullptr) {
            current_free_ = buffer_bytes_;
            waits = 0;
            continue;
        }
        Sleep(kWaitStepMs);
        ++waits;
        // Gives up after more than three buffer lengths without a free buffer: with 80 ms buffers
        // the 25th wait reaches 250 ms, past the limit of 240. Getting a buffer restarts the
        // count.
        if (static_cast<ULONGLONG>(waits) * kWaitStepMs > 3ULL * buffer_ms_) {
            return false;
        }
    }
    return true;
}

bool WavePlayer::Finish(bool flush, int poll_ms, const std::atomic<LONG>* abort) {
    if (handle_ == nullptr) {
        return true;
    }
    const DWORD poll = poll_ms < 0 ? buffer_ms_ : static_cast<DWORD>(poll_ms);
    if (current_ != nullptr) {
        char* partial = current_;
        const DWORD filled = buffer_bytes_ - current_free_;
        current_ = nullptr;
        current_free_ = 0;
        if (flush && filled > 0) {
            // Only the filled bytes are submitted; the rest is silenced so that no old sound
            // remains behind them.
            std::memset(partial + filled, 0, buffer_bytes_ - filled);
            Submit(partial, static_cast<int>(filled));
        } else {
            // Not sent: the buffer goes back to the free ones so that the next Start finds all of them.
            free_.Push(&buffers_.header(IndexOf(partial)));
        }
    }
    if (flush) {
        LONG last_queued = queued_.load();
        // Waits for the driver to return the buffers. Each change in the count resets the stall
        // counter, so long sound may take its time, while a stuck driver costs five polls.
        for (int still = 0;
             running_.load() && queued_.load() > 0 && still < kStallPolls && !Aborted(abort);) {
            Sleep(poll);
            const LONG queued = queued_.load();
            still = queued == last_queued ? still + 1 : 0;
            last_queued = queued;
        }
        DWORD last_position = 0;
        // Returned buffers alone do not end the wait: the reported play position must also reach
        // the bytes accepted. A position that stands still for five polls, a failed query or an
        // abort ends it early.
        for (int still = 0; running_.load() && still < kStallPolls && !Aborted(abort);) {
            MMTIME position{};
            position.wType = TIME_BYTES;
            if (waveOutGetPosition(handle_, &position, sizeof position) != MMSYSERR_NOERROR ||
                position.u.cb >= total_bytes_) {
                break;
            }
            Sleep(poll);
            still = position.u.cb == last_position ? still + 1 : 0;
            last_position = position.u.cb;
        }
    }
    running_.store(false);
    // Returns whatever the driver still holds, which cuts off unflushed sound; a queued buffer can
    // be neither unprepared nor left behind at close.
    waveOutReset(handle_);
    for (DWORD i = 0; i < buffer_count_; ++i) {
        if (buffers_.header(i).dwFlags & WHDR_PREPARED) {
            waveOutUnprepareHeader(handle_, &buffers_.header(i), sizeof(WAVEHDR));
        }
    }
    waveOutClose(handle_);
    for (int poll_count = 0; poll_count < kClosePolls && !closed_.load(); ++poll_count) {
        Sleep(kClosePollMs);
    }
    handle_ = nullptr;
    return true;
}

void WavePlayer::Release() {
    // Must come before the freeing, while the driver may still be reading from the buffers.
    Finish(false, -1, nullptr);
    FreeBuffers();
}

bool PlayBeep(bool avoid_bluetooth, int volume) {
    const std::span<const BYTE> image = BeepImage();
    // The parameters are read back from the image's own header: format tag at byte 20, rate at 24,
    // bits at 34 and data size at 40.
    if (GetLe16(&image[20]) != WAVE_FORMAT_PCM) {
        return false;
    }
    const DWORD rate = GetLe32(&image[24]);
    const WORD bits = GetLe16(&image[34]);
    const DWORD data_bytes = GetLe32(&image[40]);
    const BYTE* data = &image[kWaveHeaderBytes];

    const int device = SelectOutputDevice(avoid_bluetooth);
    WavePlayer player;
    // A single buffer of exactly the beep's size: Write fills it completely and so submits it at
    // once, with no partial buffer left over.
    if (!player.Open(rate, bits, data_bytes, 1, nullptr, 1) || !player.Start(device)) {
        return false;
    }
    volume = std::clamp(volume, 0, kMaxBeepVolume);
    std::vector<std::int16_t> scaled;
    const void* samples = data;
    // Scaled in a copy, because the image is shared by later beeps and must keep its level.
    if (volume != 100) {
        scaled.resize(data_bytes / 2);
        std::memcpy(scaled.data(), data, data_bytes);
        ApplyVolume(scaled.data(), scaled.size(), volume);
        samples = scaled.data();
    }
    player.Write(samples, data_bytes);
    // 1312 / 2 * 1000 / 11025 = 59 ms, the length of the beep. The caller is blocked for this time
    // and then while Finish waits for the rest.
    Sleep(data_bytes / 2 * 1000 / rate);
    player.Finish(true, -1, nullptr);
    return true;
}

}  // namespace vsd::engine
