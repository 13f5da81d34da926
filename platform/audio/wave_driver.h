// Inside the wave API: the driver thread of an open wave handle, the clock that paces virtual devices, the
// device backends (virtual or the host's sound card) and the table of open handles.
//
// Threading rule: the driver thread never calls the client's callback while holding the device lock.
// Notifications are queued under the lock and delivered after it is released, so a callback may call
// waveInAddBuffer / waveOutWrite, and a client may hold its own lock around any wave call that does not
// wait for the driver (all but Reset and Close) without deadlock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio/audio_config.h"
#include "platform/audio/mmsystem.h"

namespace vsd::audio {

using Clock = std::chrono::steady_clock;

// Frames a real-time device has moved since it started running, or no limit in fast pacing.
class Pacer {
  public:
    Pacer(bool real_time, std::uint32_t rate) : real_time_(real_time), rate_(rate) {}
    bool real_time() const { return real_time_; }
    void Run(Clock::time_point now);
    void Pause(Clock::time_point now);
    std::uint64_t Available(Clock::time_point now) const;
    // When `frames` more frames will be available: now if they are, never while paused.
    Clock::time_point When(std::uint64_t frames, Clock::time_point now) const;
    void Consume(std::uint64_t frames) { consumed_ += frames; }

  private:
    std::uint64_t ElapsedFrames(Clock::time_point now) const;

    bool real_time_;
    std::uint32_t rate_;
    bool running_ = false;
    Clock::time_point run_start_{};
    Clock::duration run_before_{};  // running time before the last pause
    std::uint64_t consumed_ = 0;
};

// Where captured frames come from: the virtual microphone or the sound card. Frames are in the open format.
class CaptureBackend {
  public:
    virtual ~CaptureBackend() = default;
    virtual bool Start(Clock::time_point now) = 0;
    virtual void Stop(Clock::time_point now) = 0;
    virtual bool Unlimited() const { return false; }  // fast pacing: every read is ready at once
    virtual std::uint64_t Available(Clock::time_point now) = 0;
    virtual Clock::time_point WhenAvailable(std::uint64_t frames, Clock::time_point now) = 0;
    virtual bool Read(BYTE* out, std::uint64_t frames) = 0;
};

// Where played frames go: the virtual speaker or the sound card.
class PlaybackBackend {
  public:
    virtual ~PlaybackBackend() = default;
    virtual void Run(Clock::time_point now) = 0;  // data is waiting: the device plays
    // The client paused (by_client), or nothing is left to play (a sound card plays out what it holds).
    virtual void Pause(Clock::time_point now, bool by_client) = 0;
    virtual void Restarted() {}  // the client restarted after its pause
    virtual std::uint64_t Writable(Clock::time_point now) = 0;
    virtual Clock::time_point WhenWritable(std::uint64_t frames, Clock::time_point now) = 0;
    virtual bool Write(const BYTE* data, std::uint64_t frames) = 0;
    virtual std::uint64_t PlayedFrames(Clock::time_point now) = 0;  // since open or the last Reset
    virtual void Reset() = 0;
};

std::unique_ptr<CaptureBackend> MakeVirtualCapture(const AudioConfig& config, const WAVEFORMATEX& format);
std::unique_ptr<PlaybackBackend> MakeVirtualPlayback(const AudioConfig& config, UINT device_id,
                                                     const WAVEFORMATEX& format);
// Sound card through ALSA; null with `error` set (an MMSYSERR code) when the card cannot be opened.
std::unique_ptr<CaptureBackend> MakeAlsaCapture(const AudioConfig& config, const WAVEFORMATEX& format,
                                                MMRESULT& error);
std::unique_ptr<PlaybackBackend> MakeAlsaPlayback(const AudioConfig& config, const WAVEFORMATEX& format,
                                                  MMRESULT& error);

// Formats the devices take: PCM, 1 or 2 channels, 8 or 16 bits, 4000..96000 Hz, consistent sizes.
bool IsSupportedFormat(const WAVEFORMATEX* format);

// The answer of a device to a message of the handset maker's driver (or any other driver message).
MMRESULT AnswerDriverMessage(const AudioConfig& config, bool input, UINT device_id, UINT message,
                             DWORD_PTR param1, DWORD_PTR param2);

// The part every open wave handle shares: the buffers queued in the driver, the driver thread and the
// notifications it delivers in order (open first, close last).
class WaveDriver {
  public:
    struct Messages {
        UINT open, close, done;
    };
    using Notify = std::function<void(UINT message, DWORD_PTR param1)>;

    WaveDriver(Messages messages, Notify notify);
    virtual ~WaveDriver();
    WaveDriver(const WaveDriver&) = delete;
    WaveDriver& operator=(const WaveDriver&) = delete;

    // Starts the driver thread; the open notification is the first thing it delivers.
    void Launch();

    MMRESULT Prepare(WAVEHDR* header, UINT size);
    MMRESULT Unprepare(WAVEHDR* header, UINT size);
    MMRESULT Queue(WAVEHDR* header, UINT size);
    // Returns every queued buffer (done) and waits until their notifications were delivered.
    MMRESULT Reset();
    // Refuses while buffers are queued; delivers the close notification and ends the thread.
    MMRESULT Close();
    MMRESULT Position(MMTIME* time, UINT size, const WAVEFORMATEX& format);

  protected:
    // Driver thread, lock held: moves the device's progress into the head buffers and says when to look
    // again (none: only when woken by a call).
    virtual std::optional<Clock::time_point> Pump(Clock::time_point now) = 0;
    virtual void OnQueued(Clock::time_point) {}
    virtual void OnReset() {}
    virtual std::uint64_t PositionBytes(Clock::time_point now) = 0;
    // Ends the driver thread (delivering what is pending); derived destructors call it before their members
    // go.
    void Shutdown();
    // Lock held: the head buffer is done; pops it and queues its notification.
    void CompleteHead();
    void Wake() { wake_.notify_all(); }
    bool OnDriverThread() const { return std::this_thread::get_id() == thread_id_; }

    std::mutex lock_;
    std::deque<WAVEHDR*> queue_;  // buffers in the driver, in order

  private:
    void Run();
    void Post(UINT message, DWORD_PTR param1);

    Messages messages_;
    Notify notify_;
    std::condition_variable wake_;       // driver thread: calls, deadlines
    std::condition_variable delivered_;  // callers waiting for notifications to be delivered
    std::deque<std::pair<UINT, DWORD_PTR>> notes_;
    std::uint64_t posted_ = 0, delivered_count_ = 0;
    bool closing_ = false;
    std::thread thread_;
    std::thread::id thread_id_;
};

// Open handles of one kind. Handle values start at 0x10000 so that they are never confused with device ids.
template <class Device>
class HandleTable {
  public:
    // Enters an opened device and starts its driver; `cell` (read by the callback) receives the handle first.
    template <class Handle>
    Handle Open(std::shared_ptr<Device> device, Handle& cell) {
        {
            std::lock_guard guard(lock_);
            next_ += 0x10;
            devices_[next_] = device;
            cell = reinterpret_cast<Handle>(next_);
        }
        device->Launch();
        return cell;
    }
    std::shared_ptr<Device> Find(const void* handle) {
        std::lock_guard guard(lock_);
        const auto it = devices_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == devices_.end() ? nullptr : it->second;
    }
    // Runs `call` on the handle's device; MMSYSERR_INVALHANDLE for a handle that is not open.
    template <class Call>
    MMRESULT With(const void* handle, Call&& call) {
        const auto device = Find(handle);
        return device ? call(*device) : MMSYSERR_INVALHANDLE;
    }
    MMRESULT Close(const void* handle) {
        const auto device = Find(handle);
        if (!device)
            return MMSYSERR_INVALHANDLE;
        const MMRESULT result = device->Close();
        if (result == MMSYSERR_NOERROR) {
            std::lock_guard guard(lock_);
            devices_.erase(reinterpret_cast<std::uintptr_t>(handle));
        }
        return result;
    }
    // The device id behind an open handle, or a device id (below 0x10000) cast to a handle; -1 for neither.
    int DeviceId(const void* handle_or_id, std::size_t count) {
        const auto value = reinterpret_cast<std::uintptr_t>(handle_or_id);
        if (value < 0x10000)
            return value < count ? static_cast<int>(value) : -1;
        const auto device = Find(handle_or_id);
        return device ? device->id() : -1;
    }

  private:
    std::mutex lock_;
    std::map<std::uintptr_t, std::shared_ptr<Device>> devices_;
    std::uintptr_t next_ = 0x10000;
};

// The checks waveInOpen and waveOutOpen share, in order: arguments, flags, device id, format, then (unless
// the caller only asks about the format) the injected failures. A result means "answer this"; none means
// "open device `device`".
std::optional<MMRESULT> CheckOpen(bool input, const AudioConfig& config, UINT device_id,
                                  const WAVEFORMATEX* format, DWORD_PTR callback, DWORD flags,
                                  bool has_handle, int& device);

// The client's CALLBACK_FUNCTION as the driver's notification; none for CALLBACK_NULL. The handle is read
// from `cell` when a notification is delivered, so it may be filled in after this is made.
template <class Handle, class Proc>
WaveDriver::Notify ClientCallback(DWORD flags, DWORD_PTR callback, DWORD_PTR instance,
                                  std::shared_ptr<Handle> cell) {
    if ((flags & CALLBACK_TYPEMASK) != CALLBACK_FUNCTION)
        return {};
    const auto proc = reinterpret_cast<Proc>(callback);
    return
        [proc, instance, cell](UINT message, DWORD_PTR param1) { proc(*cell, message, instance, param1, 0); };
}

// Copies a device name into a capabilities product name (cut to MAXPNAMELEN - 1, terminated).
void CopyProductName(const std::string& name, WCHAR (&out)[MAXPNAMELEN]);

// Which configured device an id names (WAVE_MAPPER: device 0); -1 if none.
int ResolveDeviceId(UINT_PTR device_id, std::size_t count);

}  // namespace vsd::audio
