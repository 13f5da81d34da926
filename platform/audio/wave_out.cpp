// waveOut*: playback on the device's speakers (virtual ones that record into WAV files, or the sound card).
#include <algorithm>

#include "platform/audio/wave_driver.h"

namespace vsd::audio {
namespace {

class WaveOutDevice final : public WaveDriver {
  public:
    WaveOutDevice(int id, Notify notify, const WAVEFORMATEX& format, std::unique_ptr<PlaybackBackend> backend,
                  bool no_data)
        : WaveDriver({WOM_OPEN, WOM_CLOSE, WOM_DONE}, std::move(notify)),
          id_(id),
          format_(format),
          backend_(std::move(backend)),
          no_data_(no_data) {}

    ~WaveOutDevice() override { Shutdown(); }

    int id() const { return id_; }
    const WAVEFORMATEX& format() const { return format_; }

    MMRESULT Pause() {
        std::lock_guard guard(lock_);
        const auto now = Clock::now();
        Pump(now);
        paused_ = true;
        backend_->Pause(now, true);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Restart() {
        {
            std::lock_guard guard(lock_);
            if (!paused_)
                return MMSYSERR_NOERROR;
            paused_ = false;
            if (!queue_.empty())
                backend_->Run(Clock::now());
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

  protected:
    void OnQueued(Clock::time_point now) override {
        if (!paused_)
            backend_->Run(now);
    }

    void OnReset() override {
        head_offset_ = 0;
        paused_ = false;
        backend_->Reset();
        backend_->Pause(Clock::now(), false);
    }

    std::uint64_t PositionBytes(Clock::time_point now) override {
        return backend_->PlayedFrames(now) * format_.nBlockAlign;
    }

    std::optional<Clock::time_point> Pump(Clock::time_point now) override {
        if (paused_ || no_data_ || failed_)
            return std::nullopt;
        const unsigned align = format_.nBlockAlign;
        while (!queue_.empty()) {
            WAVEHDR* head = queue_.front();
            const std::uint64_t wanted = (head->dwBufferLength - head_offset_) / align;
            const std::uint64_t frames = std::min(wanted, backend_->Writable(now));
            if (frames > 0) {
                if (!backend_->Write(reinterpret_cast<const BYTE*>(head->lpData) + head_offset_, frames)) {
                    failed_ =
                        true;  // the card went away: buffers stay queued until a reset, as with a dead driver
                    return std::nullopt;
                }
                head_offset_ += static_cast<DWORD>(frames * align);
            }
            if (frames < wanted)
                return backend_->WhenWritable(wanted - frames, now);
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
    bool no_data_;
    bool paused_ = false;
    bool failed_ = false;
    DWORD head_offset_ = 0;  // bytes of the head buffer already played
};

HandleTable<WaveOutDevice>& Handles() {
    static auto* table =
        new HandleTable<WaveOutDevice>;  // never destroyed: handles left open at exit stay valid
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
    caps->wPid = static_cast<WORD>(0x100 + device);
    caps->vDriverVersion = 0x0100;
    CopyProductName(config.outputs[static_cast<std::size_t>(device)].name, caps->szPname);
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    const bool query = flags & WAVE_FORMAT_QUERY;
    const DWORD callback_type = flags & CALLBACK_TYPEMASK;
    if (handle)
        *handle = nullptr;
    if (!query && !handle)
        return MMSYSERR_INVALPARAM;
    if (callback_type != CALLBACK_NULL && callback_type != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (callback_type == CALLBACK_FUNCTION && !callback)
        return MMSYSERR_INVALPARAM;
    const AudioConfig config = LoadAudioConfig();
    const int device = ResolveDeviceId(device_id, config.outputs.size());
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    if (!IsSupportedFormat(format))
        return WAVERR_BADFORMAT;
    if (query)
        return MMSYSERR_NOERROR;

    const DeviceSetting& setting = config.outputs[static_cast<std::size_t>(device)];
    if (const MMRESULT failure = InjectedOpenFailure(false, device, setting); failure != MMSYSERR_NOERROR) {
        return failure;
    }
    std::unique_ptr<PlaybackBackend> backend;
    if (config.backend == Backend::kAlsa) {
        MMRESULT error = MMSYSERR_NODRIVER;
        backend = MakeAlsaPlayback(config, *format, error);
        if (!backend)
            return error;
    } else {
        backend = MakeVirtualPlayback(config, static_cast<UINT>(device), *format);
    }

    // The handle value is known only after the device is in the table; the callback reads it from there.
    auto cell = std::make_shared<HWAVEOUT>(nullptr);
    WaveDriver::Notify notify;
    if (callback_type == CALLBACK_FUNCTION) {
        const auto proc = reinterpret_cast<WAVEOUTPROC>(callback);
        notify = [proc, instance, cell](UINT message, DWORD_PTR param1) {
            proc(*cell, message, instance, param1, 0);
        };
    }
    auto device_object = std::make_shared<WaveOutDevice>(
        device, std::move(notify), *format, std::move(backend), setting.failure == Failure::kNoData);
    *cell = reinterpret_cast<HWAVEOUT>(Handles().Insert(device_object));
    *handle = *cell;
    device_object->Launch();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    const auto device = Handles().Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    const MMRESULT result = device->Close();
    if (result == MMSYSERR_NOERROR)
        Handles().Erase(handle);
    return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT header_size) {
    const auto device = Handles().Find(handle);
    return device ? device->Prepare(header, header_size) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT header_size) {
    const auto device = Handles().Find(handle);
    return device ? device->Unprepare(header, header_size) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT header_size) {
    const auto device = Handles().Find(handle);
    return device ? device->Queue(header, header_size) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutPause(HWAVEOUT handle) {
    const auto device = Handles().Find(handle);
    return device ? device->Pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
    const auto device = Handles().Find(handle);
    return device ? device->Restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    const auto device = Handles().Find(handle);
    return device ? device->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT time_size) {
    const auto device = Handles().Find(handle);
    return device ? device->Position(time, time_size, device->format()) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutMessage(HWAVEOUT handle_or_id, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    const AudioConfig config = LoadAudioConfig();
    const auto value = reinterpret_cast<std::uintptr_t>(handle_or_id);
    int device = -1;
    if (value < 0x10000) {
        device = value < config.outputs.size() ? static_cast<int>(value) : -1;
    } else if (const auto open = Handles().Find(handle_or_id)) {
        device = open->id();
    }
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    return AnswerDriverMessage(config, false, static_cast<UINT>(device), message, param1, param2);
}
