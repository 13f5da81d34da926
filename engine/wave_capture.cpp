/*
 * Records PCM from the wave-in device and turns it into 8000 Hz blocks. Open allocates buffers,
 * Start opens the device and queues them, the driver callback puts filled ones into the ready
 * queue, and ReadBlock or Drain takes them out and returns them to the driver while capture runs.
 * The queued count follows the buffers the driver holds: it goes up before a buffer is handed
 * over, and Stop polls it for zero before unpreparing. The resampling class picks the rate, keeps
 * the tail of the previous block as filter history and reduces each device block to 640 samples.
 */
#include "engine/wave_capture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/wave_format.h"
#include "platform/sync/sync.h"

namespace vsd::engine {
namespace {

constexpr int kOpenAttempts = 3;
constexpr DWORD kBusyRetryMs = 500;
constexpr DWORD kNoticePollMs = 100;
// With the 100 ms step this bounds the wait for an open or a close notice to 5 s.
constexpr int kNoticePolls = 50;
constexpr DWORD kReadPollMs = 20;
constexpr int kReadPolls = 101;
constexpr DWORD kReturnPollMs = 50;
// 120 steps of 50 ms: Stop waits at most 6 s for the driver to return its buffers.
constexpr int kReturnPolls = 120;

// One more than kResampleHistory: the first output of a block needs 32 older samples and the first
// new one.
constexpr int kTaps = 33;

// The filters are symmetric; the table holds h[0] .. h[16] (the centre) in Q15.
struct FilterHalf {
    DWORD rate;
    std::array<std::int16_t, 17> taps;
};
constexpr FilterHalf kFilterHalves[] = {
    {11025,
     {-371, -7, 235, -426, 367, 19, -544, 819, -499, -410, 1412, -1708, 635, 1867, -5093, 7805, 23904}},
    {16000, {-89, -394, 6, 376, -4, -564, 3, 822, -4, -1216, 0, 1884, 3, -3353, -4, 10387, 16387}},
    {22050,
     {-236, -345, -17, 344, 396, -82, -679, -567, 393, 1232, 717, -1128, -2412, -820, 3968, 9394, 11783}},
    {44100, {55, 294, 350, 317, 199, -59, -426, -787, -980, -869, -341, 616, 1910, 3335, 4630, 5537, 5862}},
};

// Mirrors the half table: entry 0 goes to h[0] and h[32], entry 15 to h[15] and h[17]; the centre,
// entry 16, is written twice to the same place.
constexpr std::array<std::int32_t, kTaps> FullFilter(const FilterHalf& half) {
    std::array<std::int32_t, kTaps> h{};
    for (int k = 0; k <= 16; ++k) {
        h[k] = half.taps[k];
        h[kTaps - 1 - k] = half.taps[k];
    }
    return h;
}

// Gives null for 8000 Hz just as for an unknown rate, so callers must tell the two apart. kFilters
// matches kFilterHalves by index: a new rate needs an entry in both, and a step in LowerRate if it
// is to fall back.
const std::array<std::int32_t, kTaps>* FilterFor(DWORD rate) {
    static const std::array<std::int32_t, kTaps> kFilters[] = {
        FullFilter(kFilterHalves[0]), FullFilter(kFilterHalves[1]), FullFilter(kFilterHalves[2]),
        FullFilter(kFilterHalves[3])};
    for (std::size_t i = 0; i < std::size(kFilterHalves); ++i) {
        if (kFilterHalves[i].rate == rate) {
            return &kFilters[i];
        }
    }
    return nullptr;
}

// The next rate down the fall-back chain; 0 at its end.
DWORD LowerRate(DWORD rate) {
    switch (rate) {
        case 44100:
            return 22050;
        case 22050:
            return 16000;
        case 16000:
            return 11025;
        case 11025:
            return 8000;
        default:
            return 0;
    }
}

}  // namespace

bool IsSupportedCaptureRate(DWORD rate) {
    return rate == kRecognizerRate || FilterFor(rate) != nullptr;
}

bool IsNearSilent(const std::int16_t* samples, int count) {
    if (count <= 0) {
        return true;
    }
    std::int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        // Widened before abs, so that -32768 becomes 32768, which 16 bits cannot hold.
        sum += std::abs(std::int32_t{samples[i]});
    }
    // For 640 samples a sum of 2559 gives 3 and counts as near silent; 2560 gives 4 and does not.
    return sum / count < 4;
}

void ResampleBlock(const std::int16_t* buffer, int device_samples, DWORD rate, std::int16_t* out) {
    const auto* filter = FilterFor(rate);
    if (filter == nullptr) {
        // At 8000 Hz the device block already has 640 samples, so only the history in front of it
        // is skipped.
        std::memcpy(out, buffer + kResampleHistory, kCaptureBlockSamples * sizeof(std::int16_t));
        return;
    }
    const auto& h = *filter;
    // With 882 device samples (11025 Hz) outputs 1, 2 and 3 start at inputs 1, 2 and 4. The last
    // one, i = 639, starts at 880 and reads up to index 912, within the buffer's 32 + 882 samples.
    for (int i = 0; i < kCaptureBlockSamples; ++i) {
        // The nearest lower input position, no fractional phase: the output lags by 16 input samples.
        const std::int16_t* x = buffer + i * device_samples / kCaptureBlockSamples;
        // 64-bit sum: a full-scale block can exceed 32 bits with the 11025 Hz filter.
        std::int64_t acc = 0;
        for (int k = 0; k < kTaps; ++k) {
            acc += std::int64_t{x[k]} * h[k];
        }
        // The shift takes out the Q15 scale of the taps; the clamp keeps filter overshoot from
        // wrapping round in 16 bits.
        out[i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(acc >> 15, -32768, 32767));
    }
}

WaveCapture::WaveCapture() = default;

WaveCapture::~WaveCapture() {
    WaveCapture::Close();
}

void WaveCapture::FreeBuffers() {
    buffers_.Free();
    buffer_count_ = 0;
}

int WaveCapture::Open(WORD channels, WORD bits, DWORD rate, DWORD buffer_bytes, DWORD buffer_count,
                      HWND notify) {
    Close();
    format_ = PcmFormat(channels, bits, rate);
    buffer_bytes_ = buffer_bytes;
    notify_window_.store(notify);

    if (!buffers_.Allocate(buffer_count, buffer_bytes)) {
        FreeBuffers();
        return kCaptureNoMemory;
    }
    buffer_count_ = buffer_count;
    return 0;
}

int WaveCapture::Close() {
    // The order matters: Stop gets the buffers back from the driver, then the ready queue drops
    // its pointers to them, and only then is the memory freed. Stop is virtual, so a resampling
    // capture also drops its resample buffer here.
    Stop();
    ready_.Clear();
    FreeBuffers();
    return 0;
}

void WaveCapture::DriverCallback(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<WaveCapture*>(instance);
    switch (message) {
        case WIM_OPEN:
            self->closed_.store(false);
            break;
        case WIM_CLOSE:
            self->closed_.store(true);
            break;
        case WIM_DATA:
            self->OnBufferDone(reinterpret_cast<WAVEHDR*>(param1));
            break;
        default:
            break;
    }
}

void WaveCapture::OnBufferDone(WAVEHDR* header) {
    // Buffers that waveInReset returns during Stop arrive with running_ false: they are counted
    // off but neither queued for the reader nor announced. The posted number starts at 1, since
    // Start itself posts 0.
    if (running_.load()) {
        const LONG captured = captured_.fetch_add(1) + 1;
        ready_.Push(header);
        Post(captured);
    }
    // Comes last, because Stop takes zero to mean that no callback is still working on a header.
    queued_.fetch_sub(1);
}

void WaveCapture::Post(LPARAM lparam) {
    if (HWND window = notify_window_.load()) {
        PostMessageW(window, notify_message_.load(), notify_wparam_.load(), lparam);
    }
}

int WaveCapture::OpenDevice() {
    bool was_busy = false;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        HWAVEIN handle = nullptr;
        const MMRESULT result =
            waveInOpen(&handle, WAVE_MAPPER, &format_, reinterpret_cast<DWORD_PTR>(&DriverCallback),
                       reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
        if (result == MMSYSERR_NOERROR) {
            handle_ = handle;
            // The open notice may arrive on the driver thread after waveInOpen returns. Stop later
            // relies on closed_ going from false to true, so the flag is given time to clear.
            for (int poll = 0; poll < kNoticePolls && closed_.load(); ++poll) {
                Sleep(kNoticePollMs);
            }
            return 0;
        }
        // Only a busy device is worth another try. If an earlier attempt found it busy, a
        // different error now is still reported as busy.
        if (result != MMSYSERR_ALLOCATED && result != MMSYSERR_HANDLEBUSY) {
            return was_busy ? kCaptureBusy : kCaptureBadArgument;
        }
        was_busy = true;
        if (attempt + 1 < kOpenAttempts) {
            Sleep(kBusyRetryMs);
        }
    }
    return kCaptureBusy;
}

int WaveCapture::Start() {
    captured_.store(0);
    consumed_ = 0;
    queued_.store(0);
    if (!buffers_) {
        return kCaptureNotReady;
    }
    if (handle_ == nullptr) {
        const int opened = OpenDevice();
        if (opened != 0) {
            return opened;
        }
    }
    ready_.Clear();
    // Set before the first buffer is queued; otherwise OnBufferDone would discard a buffer that
    // completes early.
    running_.store(true);
    for (DWORD i = 0; i < buffer_count_; ++i) {
        WAVEHDR& header = buffers_.header(i);
        char* data = header.lpData;
        // Clears flags and counts left by the previous run, but keeps the data pointer, which
        // belongs to buffers_.
        header = {};
        header.lpData = data;
        header.dwBufferLength = buffer_bytes_;
        if (waveInPrepareHeader(handle_, &header, sizeof header) != MMSYSERR_NOERROR) {
            Stop();
            return kCapturePrepareFailed;
        }
        // Counted before the call, since the callback may count the buffer off before
        // waveInAddBuffer returns; a refused buffer is taken off again.
        queued_.fetch_add(1);
        const MMRESULT added = waveInAddBuffer(handle_, &header, sizeof header);
        if (added != MMSYSERR_NOERROR) {
            queued_.fetch_sub(1);
            Stop();
            // This is the driver's own positive error code, unlike the negative capture codes
            // returned elsewhere.
            return static_cast<int>(added);
        }
    }
    if (waveInStart(handle_) != MMSYSERR_NOERROR) {
        Stop();
        return kCaptureStartFailed;
    }
    Post(0);
    return 0;
}

int WaveCapture::Stop() {
    running_.store(false);
    if (handle_ == nullptr) {
        return 0;
    }
    waveInStop(handle_);
    // Makes the driver return all its buffers, filled or not. They have to be back before they can
    // be unprepared, and the device closes only when none is pending.
    waveInReset(handle_);
    for (int poll = 0; poll < kReturnPolls && queued_.load() > 0; ++poll) {
        Sleep(kReturnPollMs);
    }
    for (DWORD i = 0; i < buffer_count_; ++i) {
        // After a failed Start some headers were never prepared; the flag picks out those that
        // were.
        if (buffers_.header(i).dwFlags & WHDR_PREPARED) {
            waveInUnprepareHeader(handle_, &buffers_.header(i), sizeof(WAVEHDR));
        }
    }
    waveInClose(handle_);
    for (int poll = 0; poll < kNoticePolls && !closed_.load(); ++poll) {
        Sleep(kNoticePollMs);
    }
    handle_ = nullptr;
    return closed_.load() ? 0 : kCaptureNoCloseNotice;
}

int WaveCapture::ReadBlock(void* destination) {
    // Blocks captured before Stop can still be read: the loop ends at once when one is ready, and
    // a stopped capture with an empty queue does not wait.
    for (int poll = 0; ready_.count() == 0 && running_.load(); ++poll) {
        if (poll == kReadPolls) {
            return kCaptureNoBlock;
        }
        Sleep(kReadPollMs);
    }
    WAVEHDR* header = ready_.Pop();
    if (header == nullptr) {
        return kCaptureNoBlock;
    }
    std::memcpy(destination, header->lpData, buffer_bytes_);
    // Handed back only after the copy, as the driver may overwrite the data immediately. Once
    // stopped, the buffer simply stays in the pool for the next Start.
    if (running_.load() && handle_ != nullptr) {
        queued_.fetch_add(1);
        if (waveInAddBuffer(handle_, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            queued_.fetch_sub(1);
        }
    }
    ++consumed_;
    return 0;
}

int WaveCapture::Drain(int* near_silent) {
    // Only what is waiting now: buffers handed back below may be filled again at once by a fast driver.
    const int waiting = ready_.count();
    int popped = 0;
    int silent = 0;
    while (popped < waiting) {
        WAVEHDR* header = ready_.Pop();
        if (header == nullptr) {
            break;
        }
        ++popped;
        // Half the byte count is the sample count, so the silence figure is meant for 16-bit data.
        if (IsNearSilent(reinterpret_cast<const std::int16_t*>(header->lpData),
                         static_cast<int>(buffer_bytes_ / 2))) {
            ++silent;
        }
        if (running_.load() && handle_ != nullptr) {
            queued_.fetch_add(1);
            if (waveInAddBuffer(handle_, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                queued_.fetch_sub(1);
            }
        }
        ++consumed_;
    }
    if (near_silent != nullptr) {
        *near_silent = silent;
    }
    return popped;
}

DWORD WaveCapture::BufferBytes() const {
    return buffer_bytes_;
}

DWORD WaveCapture::BufferSamples() const {
    // The block align is zero until Open has set a format, which would otherwise divide by zero.
    return format_.nBlockAlign == 0 ? 0 : buffer_bytes_ / format_.nBlockAlign;
}

ResamplingCapture::~ResamplingCapture() {
    // Closing here, while the object is still a ResamplingCapture, lets Close reach this class's
    // Stop. The base destructor closes again and finds no open device.
    ResamplingCapture::Close();
}

int ResamplingCapture::Start() {
    if (rate_ == 0) {
        return kCaptureNotReady;
    }
    // Zeroed, so the first block is filtered with silence as its history. The base Start calls the
    // virtual Stop on a prepare, queue or start failure, which frees this buffer again.
    resample_.reset(new (std::nothrow) std::int16_t[kResampleHistory + device_samples_]());
    if (!resample_) {
        return kCaptureNoMemory;
    }
    return WaveCapture::Start();
}

int ResamplingCapture::Stop() {
    // The device is stopped first and the return code chosen afterwards, so the stop takes place
    // even when no rate is set.
    const int stopped = WaveCapture::Stop();
    resample_.reset();
    return rate_ == 0 ? kCaptureNotReady : stopped;
}

DWORD ResamplingCapture::BufferBytes() const {
    return device_samples_ * 2;
}

DWORD ResamplingCapture::BufferSamples() const {
    return device_samples_;
}

int ResamplingCapture::OpenAtRate(DWORD buffer_count, HWND notify, DWORD rate) {
    block_ms_ = kBlockMs;
    device_samples_ = 0;
    if (!IsSupportedCaptureRate(rate)) {
        rate_ = 0;
        return kCaptureBusy;
    }
    for (DWORD r = rate; r != 0; r = LowerRate(r)) {
        rate_ = r;
        // Multiplies before dividing to keep whole samples: 11025 * 80 / 1000 = 882 samples, or
        // 1764 bytes. device_samples_ must match this size, because Read8k lays out its buffer by
        // it.
        if (Open(1, 16, r, r * block_ms_ / 1000 * 2, buffer_count, notify) == 0) {
            device_samples_ = r * block_ms_ / 1000;
            return 0;
        }
    }
    rate_ = 0;
    return kCaptureBusy;
}

int ResamplingCapture::Read8k(std::int16_t* destination, int capacity, std::int16_t* raw, int raw_capacity) {
    if (rate_ == 0 || !resample_) {
        return kCaptureNotReady;
    }
    if (destination == nullptr || capacity < kCaptureBlockSamples ||
        (raw != nullptr && raw_capacity < static_cast<int>(device_samples_))) {
        return kCaptureBadArgument;
    }
    std::int16_t* buffer = resample_.get();
    // The last 32 samples of the previous block start at index device_samples_; they move to the
    // front as history for the new one. If the read then fails, a retry moves the same samples
    // again, so nothing is lost.
    std::memmove(buffer, buffer + device_samples_, kResampleHistory * sizeof(std::int16_t));
    const int read = ReadBlock(buffer + kResampleHistory);
    if (read != 0) {
        return read;
    }
    if (raw != nullptr) {
        std::memcpy(raw, buffer + kResampleHistory, device_samples_ * sizeof(std::int16_t));
    }
    ResampleBlock(buffer, static_cast<int>(device_samples_), rate_, destination);
    return 0;
}

}  // namespace vsd::engine
