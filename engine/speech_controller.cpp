/*
 * Runs training, recognition and tag playback as blocking operations that tie the audio devices to
 * one recognizer. Microphone audio is read in blocks, put through the capture stages and fed piece
 * by piece to the recognizer until it gives a status other than "need more audio"; playback pulls
 * pieces out of the recognizer into the player's buffers. Each operation marks the controller busy
 * and watches an abort flag that another thread may set. After an abort, Cancel has to run before
 * the next operation: it waits for the running one, clears the flag and ends the recognizer's
 * sessions.
 */
#include "engine/speech_controller.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/audio_path.h"
#include "engine/wave_player.h"
#include "platform/audio/mmsystem.h"
#include "platform/core/text.h"
#include "platform/fs/device_path.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

// Capture reads 80 ms blocks (640 samples); the recognizer takes 20 ms pieces of 160 samples.
constexpr int kPiecesPerBlock = engine::kCaptureBlockSamples / kBlockSamples;
// Counted from zero, so up to four quiet blocks are read: 4 * 80 ms = 320 ms at most.
constexpr int kPreRollQuietBlocks = 3;
// On a Bluetooth path a decision after this many pieces (about 4 s after the pre-roll) is not trusted.
constexpr int kBluetoothMaxPieces = 199;
constexpr DWORD kCancelPollMs = 80;
constexpr DWORD kFreeBufferPollMs = 20;
// A driver that keeps every buffer: playback gives up after this many polls (2 s) and fails.
constexpr int kFreeBufferPolls = 100;
// Listening ends after this much captured audio (10 s after the pre-roll) with "no speech": a muted
// microphone delivers frames the recognizer does not count, and the caller must always get an answer.
constexpr int kMaxListenBlocks = 10000 / engine::kBlockMs;
// Eight buffers of 80 ms let the tag run up to 640 ms ahead of what is heard.
constexpr int kPlaybackBuffers = 8;
// Must match the 640 samples PlayTag writes per buffer: 80 ms at 8000 samples per second.
constexpr DWORD kPlaybackBufferMs = 80;

// Messages of the handset maker's audio driver: route audio for capture (2, 3) and tag playback (4, 5).
constexpr UINT kDriverAudioRoute = 400;
// Begin and end codes go in pairs: each path that sends a begin also sends its end, on failure
// too.
constexpr DWORD_PTR kRouteCaptureBegin = 2;
constexpr DWORD_PTR kRouteCaptureEnd = 3;
constexpr DWORD_PTR kRoutePlaybackBegin = 4;
constexpr DWORD_PTR kRoutePlaybackEnd = 5;

// waveInMessage accepts a device number in place of a handle, so device 0 can be addressed while
// nothing is open. The result is ignored: a driver that does not know the message does not stop
// the operation.
void SendInputRoute(DWORD_PTR code) {
    waveInMessage(reinterpret_cast<HWAVEIN>(std::uintptr_t{0}), kDriverAudioRoute, code, 0);
}
void SendOutputRoute(DWORD_PTR code) {
    waveOutMessage(reinterpret_cast<HWAVEOUT>(std::uintptr_t{0}), kDriverAudioRoute, code, 0);
}

}  // namespace

// Marks the controller busy for the length of one operation.
class SpeechController::BusyScope {
  public:
    // The flag is a plain bool, not a counter: with nested scopes the inner one would clear it
    // while the outer operation still runs. Methods that hold a scope therefore call recognizer_
    // directly or helpers without a scope, not the public methods.
    explicit BusyScope(SpeechController& controller) : busy_(controller.busy_) { busy_.store(true); }
    ~BusyScope() { busy_.store(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::atomic<bool>& busy_;
};

SpeechController::SpeechController(std::unique_ptr<Recognizer> recognizer)
    : recognizer_(std::move(recognizer)) {}

// Returns null on failure, with the reason in status_out, which may be null. A model size that is
// too small is reported ahead of a missing folder when both apply.
std::unique_ptr<SpeechController> SpeechController::Create(std::string_view model_directory,
                                                           std::int32_t model_size, int train_count,
                                                           std::int32_t* status_out) {
    // The recognizer works on host files: find the model folder of the device on the host.
    const WString device_path = FromUtf8(model_directory);
    const auto resolved = ResolveDevicePath(device_path.c_str());
    if (model_size < kMinModelSize) {
        if (status_out != nullptr) {
            *status_out = status::kModelTooSmall;
        }
        return nullptr;
    }
    if (!resolved || !resolved->IsDirectory()) {
        if (status_out != nullptr) {
            *status_out = status::kModelFile;
        }
        return nullptr;
    }
    std::int32_t created = status::kOk;
    auto recognizer = Recognizer::Create(resolved->host_path, model_size, train_count, &created);
    if (!recognizer) {
        if (status_out != nullptr) {
            *status_out = created;
        }
        return nullptr;
    }
    if (status_out != nullptr) {
        *status_out = status::kOk;
    }
    return std::unique_ptr<SpeechController>(new SpeechController(std::move(recognizer)));
}

SpeechController::~SpeechController() {
    CloseCapture();
    CloseDumps();
}

// Unknown kinds are ignored and still return kOk, so the caller cannot tell from the status
// whether an option exists.
std::int32_t SpeechController::SetOption(int kind, std::intptr_t value) {
    BusyScope busy(*this);
    switch (kind) {
        case kOptionDumpWave:
            // Only exactly 1 turns dumping on; any other number, 2 for instance, turns it off.
            dump_wave_ = value == 1;
            break;
        case kOptionNotifyWindow:
            notify_window_.store(reinterpret_cast<HWND>(value));
            break;
        case kOptionStartSampleRate:
            start_sample_rate_ = static_cast<DWORD>(value);
            break;
        case kOptionChangeTagId:
            // Here the value is an address of 16 bytes, two ids of two 32-bit words each, passed
            // on in that order. They are copied out with memcpy, so the address needs no
            // alignment; zero means nothing to change.
            if (value != 0) {
                std::uint32_t words[4];
                std::memcpy(words, reinterpret_cast<const void*>(value), sizeof words);
                recognizer_->ChangeTagId(TagId{words[0], words[1]}, TagId{words[2], words[3]});
            }
            break;
        case kOptionBeepVolume:
            beep_volume_ = static_cast<int>(value);
            break;
        default:
            break;
    }
    return status::kOk;
}

std::int32_t SpeechController::SetThresholds(int train_rejection, int recog_rejection, int auto_recog_level) {
    BusyScope busy(*this);
    return recognizer_->SetThresholds(train_rejection, recog_rejection, auto_recog_level);
}

// Takes no busy scope of its own, because each setter called here takes one and would clear it on
// return. The flag thus drops between the steps.
void SpeechController::ApplySettings(const engine::EngineSettings& settings) {
    SetThresholds(settings.train_rejection, settings.recog_rejection, settings.auto_recog_level);
    SetNoiseSuppression(settings.noise_suppression);
    SetInputGain(settings.input_gain);
    SetOption(kOptionDumpWave, settings.dump_wave_file);
    SetOption(kOptionStartSampleRate, settings.start_sample_rate);
    SetOption(kOptionBeepVolume, settings.beep_play_volume);
}

void SpeechController::SetInputGain(const engine::InputGain& gain) {
    BusyScope busy(*this);
    // The stages are built anew from the new gain and the present suppression. SetNoiseSuppression
    // does the reverse, so the two can be called in either order without losing a setting.
    capture_stages_ = engine::CaptureStages(capture_stages_.noise_suppression(), gain);
}

void SpeechController::SetNoiseSuppression(const engine::NoiseSuppression& suppression) {
    BusyScope busy(*this);
    capture_stages_ = engine::CaptureStages(suppression, capture_stages_.input_gain());
}

// Calling it while capture is open changes nothing and returns kOk, even if the arguments differ.
// On failure the device is closed and the route given back, so the caller has nothing to undo
// here.
std::int32_t SpeechController::OpenCapture(bool bluetooth, HWND notify) {
    if (capture_open_) {
        return status::kOk;
    }
    SendInputRoute(kRouteCaptureBegin);
    std::int32_t result = status::kOk;
    // A Bluetooth path is opened at the recognizer's own rate; the configured start rate applies
    // to the phone's microphone only.
    if (capture_.OpenAtRate(engine::kCaptureBuffers, notify,
                            bluetooth ? engine::kRecognizerRate : start_sample_rate_) != 0) {
        result = status::kDeviceOpenFailed;
    } else {
        capture_.SetNotifyMessage(MSG_CAPTURE_TICK, engine::kCaptureBuffers);
        if (capture_.Start() != 0) {
            capture_.Close();
            result = status::kCaptureStartFailed;
        }
    }
    if (result != status::kOk) {
        SendInputRoute(kRouteCaptureEnd);
        return result;
    }
    // Set only once the device runs, since CloseCapture relies on it to decide whether there is a
    // device to stop and a route to end.
    capture_open_ = true;
    return status::kOk;
}

std::int32_t SpeechController::CloseCapture() {
    if (capture_open_) {
        capture_.Stop();
        capture_.Close();
        SendInputRoute(kRouteCaptureEnd);
        capture_open_ = false;
    }
    return status::kOk;
}

// Needs an open capture, because the files are set up with the device's actual rate.
void SpeechController::OpenDumps(bool recognition, bool first_utterance) {
    if (dump_wave_) {
        engine::OpenDumpFiles(dump_main_, dump_raw_, capture_.DeviceRate(), recognition, first_utterance);
    }
}

void SpeechController::CloseDumps() {
    dump_main_.Close();
    dump_raw_.Close();
}

// Discards the start of the capture: reading stops at the first block that is not near silent, or
// after the quiet limit. A loud second block, for example, ends it after 160 ms.
std::int32_t SpeechController::PreRoll() {
    std::array<std::int16_t, engine::kCaptureBlockSamples> block{};
    for (int quiet = 0;; ++quiet) {
        if (capture_.Read8k(block.data(), engine::kCaptureBlockSamples) != 0) {
            return status::kCaptureReadFailed;
        }
        // The block that ends the pre-roll (the first loud one or the fourth quiet one) is dropped too.
        if (quiet == kPreRollQuietBlocks ||
            !engine::IsNearSilent(block.data(), engine::kCaptureBlockSamples)) {
            break;
        }
    }
    // Capture was opened without a window, so the notify window is attached only now, once the
    // discarded blocks are past.
    capture_.SetNotifyWindow(notify_window_.load());
    return abort_requested() ? status::kAborted : status::kOk;
}

// Feeds pieces until `feed` returns something other than kNeedMoreAudio, and returns that status.
// An abort during the loop comes out as kNeedMoreAudio or the status at hand, so Train and
// Recognize check the flag again and turn it into kAborted.
template <class Feed>
std::int32_t SpeechController::ListenLoop(Feed feed) {
    std::int32_t result = PreRoll();
    if (result != status::kOk) {
        return result;
    }
    const DWORD rate = capture_.DeviceRate();
    std::array<std::int16_t, engine::kCaptureBlockSamples> block{};
    capture_stages_.Reset();  // every utterance starts as a fresh capture: noise floor learnt again, gain
    result = status::kNeedMoreAudio;
    for (int blocks = 0; !abort_requested(); ++blocks) {
        // Tested before the read: with 80 ms blocks the limit is 125, so 125 blocks, or 500
        // pieces, are heard before giving up.
        if (blocks == kMaxListenBlocks) {
            return status::kNoSpeech;
        }
        if (capture_.Read8k(block.data(), engine::kCaptureBlockSamples) != 0) {
            return status::kCaptureReadFailed;
        }
        // Works in place, so the main dump below holds what the recognizer hears, after
        // suppression and gain.
        capture_stages_.Apply(block);
        if (dump_wave_) {
            dump_main_.AppendData(block.data(), sizeof block);
            if (rate != engine::kRecognizerRate) {
                // Bytes of one block at the device's rate, 16 bits per sample: at 16000 Hz, 16000
                // * 80 / 1000 * 2 = 2560.
                dump_raw_.AppendData(capture_.RawBlock(), rate * engine::kBlockMs / 1000 * 2);
            }
        }
        for (int piece = 0; piece < kPiecesPerBlock; ++piece) {
            result = feed(PcmBlock(block.data() + piece * kBlockSamples, kBlockSamples));
            if (result != status::kNeedMoreAudio) {
                // A decision in the middle of a block leaves its remaining pieces unfed.
                return result;
            }
        }
    }
    return result;
}

// One call takes one utterance. While the recognizer answers kTrainAgain the session stays open
// and the next call continues it; any other outcome, "no speech" included, ends the session.
std::int32_t SpeechController::Train(const TagId& id) {
    BusyScope busy(*this);
    const bool first_utterance = training_idle_;
    // The id is used only when a session begins; a call that continues one ignores the id it is
    // given.
    if (training_idle_) {
        const std::int32_t begun = recognizer_->BeginTraining(id);
        if (begun != status::kOk) {
            return begun;
        }
    }
    const std::int32_t path = engine::DetectAudioPath();
    std::int32_t result = OpenCapture(path != engine::kAudioPathDevice, nullptr);
    if (result != status::kOk) {
        // A device that fails to open ends the whole session, also when an earlier utterance was
        // already taken, so training starts over.
        recognizer_->EndTraining();
        training_idle_ = true;
        return result;
    }
    engine::PlayBeep(false, beep_volume_);
    // The beep is played while capture already runs, hence the drain before the first block is
    // read.
    capture_.Drain();
    OpenDumps(false, first_utterance);

    result = ListenLoop([this](PcmBlock piece) { return recognizer_->TrainBlock(piece); });

    CloseCapture();
    CloseDumps();
    if (result == status::kTrainAgain && !abort_requested()) {
        training_idle_ = false;  // the first utterance stays in the recognizer
        return result;
    }
    training_idle_ = true;
    recognizer_->EndTraining();
    return abort_requested() ? status::kAborted : result;
}

// `audio_path` is written only once recognition has begun; the earlier returns leave the caller's
// value as it was.
std::int32_t SpeechController::Recognize(TagId& id, std::int32_t& audio_path) {
    BusyScope busy(*this);
    if (recognizer_->CountEnabled() == 0) {
        return status::kNoEnabledTags;
    }
    const std::int32_t path = engine::DetectAudioPath();
    const bool bluetooth = path != engine::kAudioPathDevice;
    std::int32_t result = recognizer_->BeginRecognition(bluetooth);
    if (result != status::kOk) {
        return result;
    }
    audio_path = path;
    if (bluetooth) {
        // Narrow-band audio: accept any decision above a fixed floor; these stay until thresholds are set
        // again.
        recognizer_->SetThresholds(0, -2, 0);
    }
    result = OpenCapture(bluetooth, nullptr);
    if (result != status::kOk) {
        recognizer_->EndRecognition();
        return result;
    }
    engine::PlayBeep(true, beep_volume_);
    capture_.Drain();
    OpenDumps(true, false);

    int pieces = 0;
    result = ListenLoop([this, &id, &pieces](PcmBlock piece) {
        ++pieces;
        return recognizer_->RecognizeBlock(piece, id);
    });
    // Only an accepted result is turned down: one reached at piece 199 (3.98 s) stands, one at
    // piece 200 becomes kRejected. Other statuses pass unchanged.
    if (bluetooth && result == status::kOk && pieces > kBluetoothMaxPieces) {
        result = status::kRejected;
    }

    CloseCapture();
    recognizer_->EndRecognition();
    CloseDumps();
    // An abort wins over any result, even a tag recognized just before the request.
    return abort_requested() ? status::kAborted : result;
}

// Blocks until the tag has been played, playback fails or an abort comes. Each early return undoes
// just the steps already taken, so EndPlayback is called only after BeginPlayback succeeded.
std::int32_t SpeechController::PlayTag(const TagId& id, bool avoid_bluetooth, int volume) {
    BusyScope busy(*this);
    const int device = engine::SelectOutputDevice(avoid_bluetooth);
    SendOutputRoute(kRoutePlaybackBegin);
    engine::WavePlayer player;
    if (!player.OpenPcm(engine::kRecognizerRate, 16, kPlaybackBufferMs, kPlaybackBuffers,
                        notify_window_.load(), 1)) {
        SendOutputRoute(kRoutePlaybackEnd);
        return status::kDeviceOpenFailed;
    }
    const std::int32_t frames = recognizer_->BeginPlayback(id);
    // BeginPlayback returns either a frame count or a negative status, which is handed on as it
    // is.
    if (frames < 0) {
        player.Release();
        SendOutputRoute(kRoutePlaybackEnd);
        return frames;
    }
    // Four pieces fill a buffer, and adding 3 rounds up so that a partly filled last one counts:
    // 10 frames give 13 / 4 = 3.
    player.SetNotify(MSG_PLAY_PROGRESS, static_cast<WPARAM>((frames + 3) / 4));
    if (!player.Start(device)) {
        player.Release();
        recognizer_->EndPlayback();
        SendOutputRoute(kRoutePlaybackEnd);
        return status::kPlaybackStartFailed;
    }

    volume = std::clamp(volume, 0, 100);
    bool finished = false;
    bool stalled = false;
    int waits = 0;
    while (!finished && !abort_requested()) {
        char* data = player.GetFreeBuffer();
        if (data == nullptr) {
            // Counts only consecutive failures, as it is reset below whenever a buffer is
            // obtained; a long tag does not use up the limit.
            if (++waits > kFreeBufferPolls) {
                stalled = true;  // the tag was cut short
                break;
            }
            Sleep(kFreeBufferPollMs);
            continue;
        }
        waits = 0;
        auto* samples = reinterpret_cast<std::int16_t*>(data);
        // Cleared first so that a tag ending inside the buffer is followed by silence: if the
        // third piece reports the end, 320 samples of sound and 320 zeros are submitted.
        std::memset(samples, 0, engine::kCaptureBlockSamples * sizeof(std::int16_t));
        int filled = 0;
        for (; filled < kPiecesPerBlock; ++filled) {
            if (recognizer_->PlaybackBlock(PcmBlockOut(samples + filled * kBlockSamples, kBlockSamples)) <
                0) {
                finished = true;
                break;
            }
        }
        // When the tag ends exactly on a buffer boundary, the next buffer gets no piece and is not
        // submitted, which avoids 80 ms of added silence.
        if (filled > 0) {
            engine::ApplyVolume(samples, engine::kCaptureBlockSamples, volume);
            player.Submit(data, -1);
        }
    }

    // Gets the address of the flag, not its value, so a request made during this call is visible
    // to it.
    player.Finish(true, -1, &abort_);
    player.Release();
    SendOutputRoute(kRoutePlaybackEnd);
    recognizer_->EndPlayback();
    if (abort_requested()) {
        return status::kAborted;
    }
    return stalled ? status::kPlaybackStalled : status::kOk;
}

// This and the tag calls below only forward to the recognizer; the busy mark makes Cancel wait for
// them too.
std::int32_t SpeechController::DeleteTag(const TagId& id) {
    BusyScope busy(*this);
    return recognizer_->DeleteTag(id);
}

std::int32_t SpeechController::DeleteAllTags() {
    BusyScope busy(*this);
    return recognizer_->DeleteAllTags();
}

std::int32_t SpeechController::EnableTag(const TagId& id, bool enabled) {
    BusyScope busy(*this);
    return recognizer_->EnableTag(id, enabled);
}

std::int32_t SpeechController::FreeSpace() {
    BusyScope busy(*this);
    return recognizer_->FreeSpace();
}

std::int32_t SpeechController::CountUsed(std::span<TagId> ids) {
    BusyScope busy(*this);
    return recognizer_->CountUsed(ids);
}

// Takes no busy scope and does not wait, so it can be called while another thread is inside an
// operation. The flag is set even when kIdle is returned, and the operations do not clear it.
std::int32_t SpeechController::RequestAbort() {
    abort_.store(1);
    return busy_.load() ? status::kOk : status::kIdle;
}

// Only waits for the running operation and does not ask it to stop; without RequestAbort first, it
// may wait until listening or playback ends by itself. It must not run on the thread that is
// inside the operation, which would then never finish.
std::int32_t SpeechController::Cancel() {
    while (busy_.load()) {
        Sleep(kCancelPollMs);
    }
    BusyScope busy(*this);
    abort_.store(0);
    // A training session waiting for its next utterance is dropped, so the next Train begins a new
    // one.
    training_idle_ = true;
    recognizer_->EndTraining();
    recognizer_->EndRecognition();
    recognizer_->EndPlayback();
    return status::kOk;
}

}  // namespace vsd
