// waveIn*: capture from the device's microphone (virtual, or the sound card through ALSA).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/audio/wave_driver.h"

namespace vsd::audio {
namespace {

// In fast pacing at most this many filled buffers wait for the reader, so that the stream runs as fast as the
// reader takes it without racing seconds ahead (a reader that throws away what is waiting loses little).
constexpr std::size_t kFastLead = 4;

// One capture client per microphone, across all processes of the device: an flock on
// ROOT/audio/.input-N.lock.
class DeviceClaim {
  public:
    // The lock call does not wait: if another holder has the microphone, the result is null at
    // once. An flock belongs to the open file description, so a second Take for the same device
    // fails even inside one process, because each call opens the file anew.
    static std::unique_ptr<DeviceClaim> Take(int device) {
        std::error_code ec;
        std::filesystem::create_directories(AudioDir(), ec);
        const auto path = AudioDir() / (".input-" + std::to_string(device) + ".lock");
        // O_CLOEXEC keeps a program started from this one from inheriting the descriptor, which
        // would otherwise hold the lock after this process has closed its own.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<DeviceClaim>(new DeviceClaim(fd));
    }
    // Closing the descriptor is what gives up the lock. The file itself stays behind and is opened
    // again by the next Take.
    ~DeviceClaim() { ::close(fd_); }

  private:
    explicit DeviceClaim(int fd) : fd_(fd) {}
    int fd_;
};

// The program's buffers wait in the queue, and Pump fills the one at its head from the backend.
// The fill level lives in the header itself, in dwBytesRecorded, so a half-filled buffer is
// carried on by the next Pump.
class WaveInDevice final : public WaveDriver {
  public:
    WaveInDevice(int id, Notify notify, const WAVEFORMATEX& format, std::unique_ptr<CaptureBackend> backend,
                 std::unique_ptr<DeviceClaim> claim, bool no_data)
        : WaveDriver({WIM_OPEN, WIM_CLOSE, WIM_DATA}, std::move(notify)),
          id_(id),
          format_(format),
          backend_(std::move(backend)),
          claim_(std::move(claim)),
          no_data_(no_data) {}

    // Shutdown has to be called here and not left to the base destructor: by then backend_ would
    // be destroyed and virtual calls would no longer reach this class's overrides.
    ~WaveInDevice() override { Shutdown(); }

    int id() const { return id_; }
    const WAVEFORMATEX& format() const { return format_; }

    // Starting a running device succeeds and changes nothing.
    MMRESULT Start() {
        {
            std::lock_guard guard(lock_);
            if (started_)
                return MMSYSERR_NOERROR;
            // When the backend refuses, started_ is still false, so a later Start tries again.
            if (!backend_->Start(Clock::now()))
                return MMSYSERR_ERROR;
            started_ = true;
            // The mark starts again from the buffers waiting now, so that queue sizes from before
            // an earlier stop do not count towards the fast-pacing limit.
            high_water_ = queue_.size();
        }
        Wake();
        return MMSYSERR_NOERROR;
    }

    // Stops capture; a buffer that is partly filled is returned with what it holds, empty ones stay queued.
    MMRESULT Stop() {
        std::lock_guard guard(lock_);
        if (!started_)
            return MMSYSERR_NOERROR;
        const auto now = Clock::now();
        // This must come before started_ is cleared, since Pump does nothing on a stopped device.
        // It moves the sound captured up to now into the buffers, so the last piece is not lost.
        Pump(now);
        started_ = false;
        backend_->Stop(now);
        // Only the head can be partly filled, because Pump moves to the next buffer only after
        // completing the one before.
        if (!queue_.empty() && queue_.front()->dwBytesRecorded > 0)
            CompleteHead();
        Wake();
        return MMSYSERR_NOERROR;
    }

  protected:
    void OnQueued(Clock::time_point) override {
        // Pump uses this count as its write offset, and a header that is being reused still holds
        // the count from its last round.
        queue_.back()->dwBytesRecorded = 0;
        high_water_ = std::max(high_water_, queue_.size());
    }

    // After a reset the device is stopped, and it takes a new Start before buffers are filled
    // again. The position counts from zero once more.
    void OnReset() override {
        if (started_)
            backend_->Stop(Clock::now());
        started_ = false;
        high_water_ = 0;
        position_ = 0;
    }

    std::uint64_t PositionBytes(Clock::time_point) override { return position_; }

    // Fills as many buffers as the captured sound allows. The result is the time at which the
    // missing frames should be there, or nothing when no passing of time would help: the device is
    // stopped, has failed, gives no data, or waits for the reader.
    std::optional<Clock::time_point> Pump(Clock::time_point now) override {
        if (!started_ || no_data_ || failed_)
            return std::nullopt;
        const unsigned align = format_.nBlockAlign;
        if (queue_.empty()) {
            // No buffer to fill: a real device drops what it hears meanwhile.
            if (backend_->Unlimited())
                return std::nullopt;
            // The waiting sound is read and thrown away, so that the next buffer begins with
            // current sound and not with old. These frames are not added to position_.
            const std::uint64_t lost = backend_->Available(now);
            if (lost > 0) {
                scratch_.resize(lost * align);
                failed_ = !backend_->Read(scratch_.data(), lost);
            }
            // Asks for a fiftieth of a second of sound, so dropping goes on in steps of about 20
            // ms: at 8000 samples per second that is 160 frames.
            return backend_->WhenAvailable(format_.nSamplesPerSec / 50, now);
        }
        while (!queue_.empty()) {
            // The difference between high_water_ and the queue size is the number of buffers the
            // reader has not given back. With 6 queued at most, filling stops when 2 are left, as
            // 2 + 4 <= 6. With 4 or fewer the test cannot hold for a non-empty queue, so all of
            // them get filled.
            if (backend_->Unlimited() && queue_.size() + kFastLead <= high_water_)
                return std::nullopt;
            WAVEHDR* head = queue_.front();
            // Counted in whole frames. A buffer of 1001 bytes with 2-byte frames takes 500 frames
            // and is returned with 1000 bytes. A buffer too short for one frame wants 0 and is
            // completed at once, empty.
            const std::uint64_t wanted = (head->dwBufferLength - head->dwBytesRecorded) / align;
            const std::uint64_t frames = std::min(wanted, backend_->Available(now));
            if (frames > 0) {
                if (!backend_->Read(reinterpret_cast<BYTE*>(head->lpData) + head->dwBytesRecorded, frames)) {
                    failed_ = true;  // the card went away: no more data, as from a dead driver
                    return std::nullopt;
                }
                head->dwBytesRecorded += static_cast<DWORD>(frames * align);
                position_ += frames * align;
            }
            // The backend had less than the buffer needs, so the head stays queued with what it
            // has and the caller is told when to come back for the rest.
            if (frames < wanted)
                return backend_->WhenAvailable(wanted - frames, now);
            CompleteHead();
        }
        return std::nullopt;
    }

  private:
    int id_;
    WAVEFORMATEX format_;
    std::unique_ptr<CaptureBackend> backend_;
    // Kept for as long as the device object lives, so a stopped but still open device also keeps
    // others from opening the microphone.
    std::unique_ptr<DeviceClaim> claim_;
    bool no_data_;
    bool started_ = false;
    bool failed_ = false;
    std::size_t high_water_ = 0;  // most buffers queued at once since start
    // Bytes put into the program's buffers since the last reset, including those in a head that is
    // not full yet.
    std::uint64_t position_ = 0;
    // Takes the dropped sound. It is a member so that its storage is reused from one Pump to the
    // next.
    std::vector<BYTE> scratch_;
};

HandleTable<WaveInDevice>& Handles() {
    // Never destroyed: handles a program leaves open at exit stay valid while it exits.
    static auto* table = new HandleTable<WaveInDevice>;
    return *table;
}

}  // namespace
}  // namespace vsd::audio

using namespace vsd::audio;

UINT waveInGetNumDevs() {
    return static_cast<UINT>(LoadAudioConfig().inputs.size());
}

MMRESULT waveInGetDevCapsW(UINT_PTR device_id, WAVEINCAPSW* caps, UINT caps_size) {
    if (!caps || caps_size < sizeof(WAVEINCAPSW))
        return MMSYSERR_INVALPARAM;
    const AudioConfig config = LoadAudioConfig();
    const int device = ResolveDeviceId(device_id, config.inputs.size());
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    *caps = WAVEINCAPSW{};
    caps->wMid = 1;
    // Inputs count from 1 and outputs from 0x100, which keeps the product numbers of the two kinds
    // apart.
    caps->wPid = static_cast<WORD>(device + 1);
    caps->vDriverVersion = 0x0100;
    CopyProductName(config.inputs[static_cast<std::size_t>(device)].name, caps->szPname);
    caps->wChannels = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(HWAVEIN* handle, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
    // Cleared before anything can fail, so the caller finds a null handle after each error below.
    if (handle)
        *handle = nullptr;
    const AudioConfig config = LoadAudioConfig();
    int device = 0;
    // An answer of either kind, good or bad, ends the call here. Otherwise device holds the index
    // used below. The code after this uses handle and format without testing them, so CheckOpen
    // must have an answer for a null one.
    if (const auto answer =
            CheckOpen(true, config, device_id, format, callback, flags, handle != nullptr, device))
        return *answer;
    // Claimed before a backend is made, so that two programs do not both reach for the sound card.
    // If making the backend fails, leaving the function releases the claim.
    auto claim = DeviceClaim::Take(device);
    if (!claim)
        return MMSYSERR_ALLOCATED;
    std::unique_ptr<CaptureBackend> backend;
    if (config.backend == Backend::kAlsa) {
        MMRESULT error = MMSYSERR_NODRIVER;
        backend = MakeAlsaCapture(config, *format, error);
        if (!backend)
            return error;
    } else {
        backend = MakeVirtualCapture(config, *format);
    }

    // Such a device opens and starts normally, but Pump leaves its buffers unfilled.
    const bool nodata = config.inputs[static_cast<std::size_t>(device)].failure == Failure::kNoData;
    // The callback has to be built before the handle exists, so it is given this shared cell in
    // place of a value. Open gets the same cell.
    auto cell = std::make_shared<HWAVEIN>(nullptr);
    *handle = Handles().Open(std::make_shared<WaveInDevice>(
                                 device, ClientCallback<HWAVEIN, WAVEINPROC>(flags, callback, instance, cell),
                                 *format, std::move(backend), std::move(claim), nodata),
                             *cell);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) {
    return Handles().Close(handle);
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT header_size) {
    return Handles().With(handle, [&](WaveInDevice& device) { return device.Prepare(header, header_size); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT header_size) {
    return Handles().With(handle,
                          [&](WaveInDevice& device) { return device.Unprepare(header, header_size); });
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT header_size) {
    return Handles().With(handle, [&](WaveInDevice& device) { return device.Queue(header, header_size); });
}

MMRESULT waveInStart(HWAVEIN handle) {
    return Handles().With(handle, [&](WaveInDevice& device) { return device.Start(); });
}

// Gives back at most the partly filled head. The other buffers stay queued, and waveInStart goes
// on with them.
MMRESULT waveInStop(HWAVEIN handle) {
    return Handles().With(handle, [&](WaveInDevice& device) { return device.Stop(); });
}

MMRESULT waveInReset(HWAVEIN handle) {
    return Handles().With(handle, [&](WaveInDevice& device) { return device.Reset(); });
}

MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT time_size) {
    return Handles().With(
        handle, [&](WaveInDevice& device) { return device.Position(time, time_size, device.format()); });
}

MMRESULT waveInMessage(HWAVEIN handle_or_id, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
    const AudioConfig config = LoadAudioConfig();
    // The first argument may be an open handle or a device number. Both are turned into an index
    // into the configured inputs, and a negative one means neither matched.
    const int device = Handles().DeviceId(handle_or_id, config.inputs.size());
    if (device < 0)
        return MMSYSERR_BADDEVICEID;
    return AnswerDriverMessage(config, true, static_cast<UINT>(device), message, param1, param2);
}
