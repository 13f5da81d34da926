// waveOut*: playback on the device's speakers (virtual ones that record into WAV files, or the sound card).
#include <algorithm>

#include "platform/audio/wave_driver.h"

namespace vsd::audio {
namespace {

// Writes the program's queued buffers to the backend from the head on, and completes each once all
// its whole frames have been taken. The backend's clock runs only while there is something to play
// and no pause is in force.
class WaveOutDevice final : public WaveDriver {
  public:
    WaveOutDevice(int id, Notify notify, const WAVEFORMATEX& format, std::unique_ptr<PlaybackBackend> backend,
                  bool no_data)
        : WaveDriver({WOM_OPEN, WOM_CLOSE, WOM_DONE}, std::move(notify)),
          id_(id),
          format_(format),
          backend_(std::move(backend)),
          no_data_(no_data) {}

    // Called while this object is still whole: after this destructor backend_ is gone and the
    // overrides can no longer be reached.
    ~WaveOutDevice() override { Shutdown(); }

    int id() const { return id_; }
    const WAVEFORMATEX& format() const { return format_; }

    MMRESULT Pause() {
        std::lock_guard guard(lock_);
        const auto now = Clock::now();
        // Hands over what the backend can take up to this moment. After paused_ is set, Pump
        // returns without doing anything.
        Pump(now);
        paused_ = true;
        // True marks a pause the program asked for. The calls in OnReset and Pump pass false, for
        // a device that merely has nothing to play.
        backend_->Pause(now, true);
        return MMSYSERR_NOERROR;
    }

    // Does nothing unless the device is paused.
    MMRESULT Restart() {
        {
            std::lock_guard guard(lock_);
            if (!paused_)
                return MMSYSERR_NOERROR;
            // Has to be cleared before Wake, because Pump gives up at once while it is set.
            paused_ = false;
            backend_->Restarted();
            // With an empty queue the clock stays stopped, and OnQueued sets it running when the
            // next buffer comes.
            if (!queue_.empty())
                backend_->Run(Clock::now());
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

  protected:
    // A buffer queued during a pause only joins the queue. Restart sets the backend running later.
    void OnQueued(Clock::time_point now) override {
        if (!paused_)
            backend_->Run(now);
    }

    void OnReset() override {
        // The reset may have cut a buffer off in the middle. With the old offset kept, the next
        // buffer would lose its beginning.
        head_offset_ = 0;
        // A reset also ends a pause, so the next buffer plays without a Restart.
        paused_ = false;
        backend_->Reset();
        backend_->Pause(Clock::now(), false);
    }

    // Built on the frames the backend reports as played, not on the bytes written to it, which can
    // be ahead. With 4-byte frames, 8000 played frames give 32000 bytes.
    std::uint64_t PositionBytes(Clock::time_point now) override {
        return backend_->PlayedFrames(now) * format_.nBlockAlign;
    }

    // The result is the time at which the backend should have room for the rest of the head. It is
    // empty when only another call can bring progress: a Restart after a pause, or a new buffer
    // after the queue has run dry.
    std::optional<Clock::time_point> Pump(Clock::time_point now) override {
        if (paused_ || no_data_ || failed_)
            return std::nullopt;
        const unsigned align = format_.nBlockAlign;
        while (!queue_.empty()) {
            WAVEHDR* head = queue_.front();
            // Whole frames still to be written. With 4410 bytes, an offset of 1000 and 2-byte
            // frames that is 1705. An odd byte at the end is never written, and a buffer without a
            // whole frame is completed straight away.
            const std::uint64_t wanted = (head->dwBufferLength - head_offset_) / align;
            const std::uint64_t frames = std::min(wanted, backend_->Writable(now));
            if (frames > 0) {
                if (!backend_->Write(reinterpret_cast<const BYTE*>(head->lpData) + head_offset_, frames)) {
                    // The card went away: buffers stay queued until a reset, as with a dead driver.
                    failed_ = true;
                    return std::nullopt;
                }
                // Remembered between calls, so the next Pump goes on in the middle of the buffer
                // where this one ran out of room.
                head_offset_ += static_cast<DWORD>(frames * align);
            }
            // The backend is full. The head stays in the queue, since the program may not have it
            // back before its last frame has been taken.
            if (frames < wanted)
                return backend_->WhenWritable(wanted - frames, now);
            // Set back together with the change of head: the offset always belongs to the buffer
            // at the front, and the next one starts at its first byte.
            head_offset_ = 0;
            CompleteHead();
        }
        backend_->Pause(now, false);  // nothing left: the device clock waits for the next buffer
        return std::nullopt;
    }

  private:
    int id_;
    WAVEFORMATEX format_;
    std::unique_ptr<PlaybackBackend> backend_;
    // Makes Pump return before it writes anything, so queued buffers are not played or completed
    // by it.
    bool no_data_;
    bool paused_ = false;
    bool failed_ = false;
    DWORD head_offset_ = 0;  // bytes of the head buffer already played
};

HandleTable<WaveOutDevice>& Handles() {
    // Never destroyed: handles a program leaves open at exit stay valid while it exits.
    static auto* table = new HandleTable<WaveOutDevice>;
    return *table;
}

}  // namespace
}  // namespace vsd::audio

using namespace vsd::audio;

UINT waveOutGetNumDevs() {
    return static_cast<UINT>(LoadAudioConfig().outputs.size());
}

MMRESULT waveOutGetDevCapsW(UINT_PTR device_id, WAVEOUTCAPSW* caps, UINT caps_size) {
    if (!caps || caps_size < sizeof(WAVEOUTCAPSW))
        return MMSYSERR_INVALPARAM;
    const AudioConfig config = LoadAudioConfig();
    const int device = ResolveDeviceId(device_id, config.outputs.size());
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    *caps = WAVEOUTCAPSW{};
    caps->wMid = 1;
    // Outputs are numbered from 0x100, inputs from 1: the third output, index 2, reports 0x102.
    caps->wPid = static_cast<WORD>(0x100 + device);
    caps->vDriverVersion = 0x0100;
    CopyProductName(config.outputs[static_cast<std::size_t>(device)].name, caps->szPname);
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    // Every error below leaves the caller with a null handle.
    if (handle)
        *handle = nullptr;
    const AudioConfig config = LoadAudioConfig();
    int device = 0;
    // A filled answer, whether success or error, is final. Without one, device has been set, and
    // handle and format are used from here on without a further test.
    if (const auto answer =
            CheckOpen(false, config, device_id, format, callback, flags, handle != nullptr, device))
        return *answer;
    // Unlike capture, playback takes no lock file for the device.
    std::unique_ptr<PlaybackBackend> backend;
    if (config.backend == Backend::kAlsa) {
        // The value returned if the backend cannot be made and no more exact error was stored.
        MMRESULT error = MMSYSERR_NODRIVER;
        backend = MakeAlsaPlayback(config, *format, error);
        if (!backend)
            return error;
    } else {
        backend = MakeVirtualPlayback(config, static_cast<UINT>(device), *format);
    }

    const bool nodata = config.outputs[static_cast<std::size_t>(device)].failure == Failure::kNoData;
    // The handle is not known until Open has run, but the callback is made before that. The shared
    // cell, null for now, stands in for it and is passed to both.
    auto cell = std::make_shared<HWAVEOUT>(nullptr);
    *handle =
        Handles().Open(std::make_shared<WaveOutDevice>(
                           device, ClientCallback<HWAVEOUT, WAVEOUTPROC>(flags, callback, instance, cell),
                           *format, std::move(backend), nodata),
                       *cell);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    return Handles().Close(handle);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT header_size) {
    return Handles().With(handle, [&](WaveOutDevice& device) { return device.Prepare(header, header_size); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT header_size) {
    return Handles().With(handle,
                          [&](WaveOutDevice& device) { return device.Unprepare(header, header_size); });
}

// Queueing is also what starts the sound: unless the device is paused, OnQueued sets the backend
// running.
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT header_size) {
    return Handles().With(handle, [&](WaveOutDevice& device) { return device.Queue(header, header_size); });
}

MMRESULT waveOutPause(HWAVEOUT handle) {
    return Handles().With(handle, [&](WaveOutDevice& device) { return device.Pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
    return Handles().With(handle, [&](WaveOutDevice& device) { return device.Restart(); });
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    return Handles().With(handle, [&](WaveOutDevice& device) { return device.Reset(); });
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT time_size) {
    return Handles().With(
        handle, [&](WaveOutDevice& device) { return device.Position(time, time_size, device.format()); });
}

MMRESULT waveOutMessage(HWAVEOUT handle_or_id, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    const AudioConfig config = LoadAudioConfig();
    // Accepts an open handle as well as a plain device number. The number of outputs is the limit
    // for the latter.
    const int device = Handles().DeviceId(handle_or_id, config.outputs.size());
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    return AnswerDriverMessage(config, false, static_cast<UINT>(device), message, param1, param2);
}
