/*
 * Runs an open wave handle: client calls queue buffers and notes under one device lock, and a
 * driver thread moves data through Pump and delivers the notes with the lock released. Launch must
 * come first, since it posts the open note and starts that thread; Reset and Close then depend on
 * the thread to deliver what they post. The pacer turns running time into frames and frames into
 * wake-up times for virtual devices. The free functions decide whether a device may be opened and
 * what it answers to driver messages.
 */
#include "platform/audio/wave_driver.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/core/text.h"

namespace vsd::audio {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// Messages of the handset maker's audio driver that the suite sends; what they do belongs to that driver.
constexpr UINT kMakerRoute = 400;      // around capture (parameters 2, 3) and tag playback (4, 5)
constexpr UINT kMakerBluetooth = 109;  // the driver answers 1 when the audio path is a Bluetooth headset
constexpr UINT kMakerActivate = 1025;  // sent by the dialer as its window comes and goes

// What an open answers because of an injected failure (MMSYSERR_NOERROR: open it). Busy answers with a count
// are counted in ROOT/audio/<direction>-<id>.busy, across the processes of the device.
MMRESULT InjectedOpenFailure(bool input, int device_id, const DeviceSetting& setting) {
    if (setting.failure == Failure::kRefused)
        return setting.refused_code;
    if (setting.failure != Failure::kBusy)
        return MMSYSERR_NOERROR;
    if (setting.busy_count == 0)
        return MMSYSERR_ALLOCATED;
    const auto counter = AudioDir() / ((input ? "input-" : "output-") + std::to_string(device_id) + ".busy");
    int given = 0;
    // A missing file leaves `given` at 0, so the first open needs no setup.
    std::ifstream(counter) >> given;
    if (given >= setting.busy_count)
        return MMSYSERR_NOERROR;
    std::ofstream(counter, std::ios::trunc) << given + 1;
    return MMSYSERR_ALLOCATED;
}

}  // namespace

// A second Run while running must not move run_start_, or the time since the first would be lost.
void Pacer::Run(Clock::time_point now) {
    if (running_)
        return;
    running_ = true;
    run_start_ = now;
}

void Pacer::Pause(Clock::time_point now) {
    if (!running_)
        return;
    // The finished stretch is folded into run_before_, so frames earned before a pause stay
    // available after it.
    run_before_ += now - run_start_;
    running_ = false;
}

std::uint64_t Pacer::ElapsedFrames(Clock::time_point now) const {
    auto elapsed = run_before_;
    if (running_ && now > run_start_)
        elapsed += now - run_start_;
    const auto nanos =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    // Whole seconds and the remainder are scaled apart, because nanos * rate_ would overflow 64
    // bits after about 53 hours at 96000 Hz. At 8000 Hz, 1.5 s gives 8000 + 4000 = 12000 frames; a
    // partial frame is dropped.
    return nanos / kNanosPerSecond * rate_ + nanos % kNanosPerSecond * rate_ / kNanosPerSecond;
}

std::uint64_t Pacer::Available(Clock::time_point now) const {
    if (!real_time_)
        return std::uint64_t{1} << 40;
    const std::uint64_t elapsed = ElapsedFrames(now);
    // Consumption may run ahead of the clock; the answer is then 0 instead of a wrapped unsigned
    // difference.
    return elapsed > consumed_ ? elapsed - consumed_ : 0;
}

Clock::time_point Pacer::When(std::uint64_t frames, Clock::time_point now) const {
    if (Available(now) >= frames)
        return now;
    if (!running_)
        return Clock::time_point::max();
    // The target counts from the first Run, so time run before the last pause is subtracted at the
    // end. At 8000 Hz with 800 frames consumed, 160 more make 960, or 120 ms; if 50 ms ran before
    // the pause, the deadline is run_start_ + 70 ms.
    const std::uint64_t target = consumed_ + frames;
    // Ceiling, so that the frames are really there when the driver wakes.
    const std::uint64_t nanos =
        target / rate_ * kNanosPerSecond + (target % rate_ * kNanosPerSecond + rate_ - 1) / rate_;
    const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(run_before_).count();
    return run_start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(nanos) - before);
}

bool IsSupportedFormat(const WAVEFORMATEX* format) {
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (format->nChannels < 1 || format->nChannels > 2)
        return false;
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16)
        return false;
    if (format->nSamplesPerSec < 4000 || format->nSamplesPerSec > 96000)
        return false;
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame, and 176400 bytes a second at 44100 Hz.
    // Position divides by both fields, and a format accepted here has neither at zero.
    const unsigned align = format->nChannels * format->wBitsPerSample / 8u;
    return format->nBlockAlign == align && format->nAvgBytesPerSec == format->nSamplesPerSec * align;
}

MMRESULT AnswerDriverMessage(const AudioConfig& config, bool input, UINT device_id, UINT message,
                             DWORD_PTR param1, DWORD_PTR param2) {
    MMRESULT answer = MMSYSERR_NOTSUPPORTED;
    const bool maker_message =
        message == kMakerRoute || message == kMakerBluetooth || message == kMakerActivate;
    if (maker_message && config.maker_driver != MakerDriver::kNone) {
        // The 1 is the driver's reply to the query, passed through the result type, not an error
        // code.
        answer = message == kMakerBluetooth && config.maker_driver == MakerDriver::kBluetooth
                     ? 1
                     : MMSYSERR_NOERROR;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s device %u message %u (%llu, %llu) -> %u",
                  input ? "waveInMessage" : "waveOutMessage", device_id, message,
                  static_cast<unsigned long long>(param1), static_cast<unsigned long long>(param2), answer);
    AppendLogLine(AudioDir() / "driver.log", line);
    return answer;
}

std::optional<MMRESULT> CheckOpen(bool input, const AudioConfig& config, UINT device_id,
                                  const WAVEFORMATEX* format, DWORD_PTR callback, DWORD flags,
                                  bool has_handle, int& device) {
    const DWORD callback_type = flags & CALLBACK_TYPEMASK;
    // A format query opens nothing, so it alone may come without a place for the handle.
    if (!has_handle && !(flags & WAVE_FORMAT_QUERY))
        return MMSYSERR_INVALPARAM;
    if (callback_type != CALLBACK_NULL && callback_type != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (callback_type == CALLBACK_FUNCTION && !callback)
        return MMSYSERR_INVALPARAM;
    const auto& devices = input ? config.inputs : config.outputs;
    // `device` is written even when the id is bad (-1), so callers may use it only when no result
    // is returned.
    device = ResolveDeviceId(device_id, devices.size());
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    if (!IsSupportedFormat(format))
        return WAVERR_BADFORMAT;
    // Queries leave before the injected failures, so they do not use up a busy count.
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (const MMRESULT failure =
            InjectedOpenFailure(input, device, devices[static_cast<std::size_t>(device)]);
        failure != MMSYSERR_NOERROR) {
        return failure;
    }
    return std::nullopt;
}

void CopyProductName(const std::string& name, WCHAR (&out)[MAXPNAMELEN]) {
    const WString wide = FromUtf8(name);
    const std::size_t n = std::min<std::size_t>(wide.size(), MAXPNAMELEN - 1);
    std::copy_n(wide.begin(), n, out);
    out[n] = 0;
}

int ResolveDeviceId(UINT_PTR device_id, std::size_t count) {
    // The mapper id may arrive as a 32-bit value widened to pointer size or as a pointer-sized -1,
    // which differ on 64-bit builds; both select device 0.
    if (device_id == WAVE_MAPPER || device_id == ~UINT_PTR{0})
        return count > 0 ? 0 : -1;
    return device_id < count ? static_cast<int>(device_id) : -1;
}

WaveDriver::WaveDriver(Messages messages, Notify notify) : messages_(messages), notify_(std::move(notify)) {}

WaveDriver::~WaveDriver() {
    Shutdown();
}

void WaveDriver::Shutdown() {
    {
        // Set under the lock so that the driver thread cannot check closing_, miss the wake-up and
        // then sleep on.
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // The last reference may be dropped inside a callback, and a thread cannot join itself.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void WaveDriver::Launch() {
    std::lock_guard guard(lock_);
    // Posted before the thread exists, so no other note can precede it. The new thread blocks on
    // the lock until thread_ has been assigned.
    Post(messages_.open, 0);
    thread_ = std::thread([this] { Run(); });
}

void WaveDriver::Post(UINT message, DWORD_PTR param1) {
    notes_.emplace_back(message, param1);
    ++posted_;
}

void WaveDriver::Run() {
    std::unique_lock lock(lock_);
    thread_id_ = std::this_thread::get_id();
    for (;;) {
        // Notes go before the closing_ check, so a close note posted together with closing_ is
        // still delivered before the thread ends.
        if (!notes_.empty()) {
            auto batch = std::move(notes_);
            notes_.clear();
            // Never call the client with the device lock held: its callback may call back into the device.
            lock.unlock();
            for (const auto& [message, param1] : batch) {
                if (notify_)
                    notify_(message, param1);
            }
            lock.lock();
            // Counted only after the callbacks have returned, so a caller waiting in Reset knows
            // they are finished.
            delivered_count_ += batch.size();
            delivered_.notify_all();
            continue;
        }
        if (closing_)
            break;
        const auto next = Pump(Clock::now());
        // Pump may have completed buffers; their notes are delivered before the thread sleeps.
        if (!notes_.empty())
            continue;
        if (next && *next != Clock::time_point::max()) {
            wake_.wait_until(lock, *next);
        } else {
            wake_.wait(lock);
        }
    }
}

void WaveDriver::CompleteHead() {
    WAVEHDR* header = queue_.front();
    queue_.pop_front();
    // The flags change before the note is posted, so the callback sees a finished buffer and may
    // queue it again. The queue must not be empty.
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    Post(messages_.done, reinterpret_cast<DWORD_PTR>(header));
}

MMRESULT WaveDriver::Prepare(WAVEHDR* header, UINT size) {
    if (!header || size < sizeof(WAVEHDR) || !header->lpData)
        return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock_);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDriver::Unprepare(WAVEHDR* header, UINT size) {
    if (!header || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock_);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDriver::Queue(WAVEHDR* header, UINT size) {
    if (!header || size < sizeof(WAVEHDR) || !header->lpData)
        return MMSYSERR_INVALPARAM;
    {
        std::lock_guard guard(lock_);
        if (!(header->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (closing_)
            return MMSYSERR_INVALHANDLE;
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        // Only the pointer is kept, so the header and its data must stay valid until the buffer is
        // done.
        queue_.push_back(header);
        OnQueued(Clock::now());
    }
    wake_.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDriver::Reset() {
    std::unique_lock lock(lock_);
    if (OnDriverThread())
        return MMSYSERR_HANDLEBUSY;  // the callback would wait for itself
    while (!queue_.empty())
        CompleteHead();
    OnReset();
    // The target covers earlier notes too: with 5 posted, 3 delivered and 2 buffers returned here,
    // it is 7. Notes posted later are not waited for.
    const std::uint64_t target = posted_;
    wake_.notify_all();
    delivered_.wait(lock, [&] { return delivered_count_ >= target; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDriver::Close() {
    {
        std::lock_guard guard(lock_);
        if (OnDriverThread())
            return MMSYSERR_HANDLEBUSY;
        if (!queue_.empty())
            return WAVERR_STILLPLAYING;
        if (closing_)
            return MMSYSERR_INVALHANDLE;
        closing_ = true;
        Post(messages_.close, 0);
    }
    wake_.notify_all();
    // Joined without the lock, which the driver thread needs to deliver the close note. The
    // closing_ check above lets just one caller get here.
    thread_.join();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDriver::Position(MMTIME* time, UINT size, const WAVEFORMATEX& format) {
    if (!time || size < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock_);
    // Bytes are the base unit: at 176400 bytes a second, 88200 bytes answer as 500 ms, or as 22050
    // samples in 4-byte frames.
    const std::uint64_t bytes = PositionBytes(Clock::now());
    switch (time->wType) {
        case TIME_SAMPLES:
            time->u.sample = static_cast<DWORD>(bytes / format.nBlockAlign);
            break;
        case TIME_MS:
            time->u.ms = static_cast<DWORD>(bytes * 1000 / format.nAvgBytesPerSec);
            break;
        default:  // a type the device does not keep is answered in bytes, as the type field then says
            time->wType = TIME_BYTES;
            time->u.cb = static_cast<DWORD>(bytes);
            break;
    }
    return MMSYSERR_NOERROR;
}

}  // namespace vsd::audio
