// The speech controller joins the device-free Recognizer to the device's audio: for training and recognition
// it opens capture, discards the start-up noise, feeds 80 ms blocks to the recognizer in 20 ms pieces until
// it answers, and can write the audio to wave dumps; for playback it decodes a tag's recording and streams it
// to an output device at a volume. It also offers a cross-thread abort.
//
// Operations run on the caller's thread and block until done; the engine serialises callers with its mutex.
// RequestAbort comes from another thread and only sets the abort flag, which the loops test after every block
// and while they wait for output buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/capture_stages.h"
#include "engine/diagnostics.h"
#include "engine/engine_settings.h"
#include "engine/wave_capture.h"
#include "platform/window/window.h"
#include "recognizer/recognizer.h"
#include "recognizer/types.h"

namespace vsd {

// Status codes of the controller, beside the recognizer's.
namespace status {
inline constexpr std::int32_t kDeviceOpenFailed = -3;  // capture or playback device could not be opened
inline constexpr std::int32_t kCaptureStartFailed = -61;
inline constexpr std::int32_t kPlaybackStartFailed = -62;
inline constexpr std::int32_t kPlaybackStalled = -63;  // the output device took no buffer for 2 s
inline constexpr std::int32_t kCaptureReadFailed = -71;
inline constexpr std::int32_t kAborted = -81;
inline constexpr std::int32_t kIdle = -73;  // RequestAbort while no operation runs
}  // namespace status

// SetOption kinds.
enum ControllerOption : int {
    kOptionDumpWave = 1,         // value 1: wave dumps on
    kOptionNotifyWindow = 2,     // value: HWND for capture ticks and playback progress
    kOptionStartSampleRate = 3,  // value: Hz
    kOptionChangeTagId = 5,      // value: pointer to four words: old id (category, target), new id
    kOptionBeepVolume = 6,       // value: percent
};

class SpeechController {
  public:
    // Opens the recognizer on the model folder (a device path) for `train_count` utterances per tag. Null on
    // failure with *status_out set (-33, -31, -3).
    static std::unique_ptr<SpeechController> Create(std::string_view model_directory, std::int32_t model_size,
                                                    int train_count, std::int32_t* status_out = nullptr);
    ~SpeechController();
    SpeechController(const SpeechController&) = delete;
    SpeechController& operator=(const SpeechController&) = delete;

    std::int32_t SetOption(int kind, std::intptr_t value);
    // What the engine takes from its settings at initialisation: thresholds, noise suppression, input gain,
    // wave dumps, start sample rate and beep volume.
    void ApplySettings(const engine::EngineSettings& settings);
    std::int32_t SetThresholds(int train_rejection, int recog_rejection, int auto_recog_level);
    // The stages of the capture path in front of the recognizer, noise suppression then gain (both off until
    // set); the wave dump of the 8000 Hz audio holds the samples after them.
    void SetInputGain(const engine::InputGain& gain);
    const engine::InputGain& input_gain() const { return capture_stages_.input_gain(); }
    void SetNoiseSuppression(const engine::NoiseSuppression& suppression);
    const engine::NoiseSuppression& noise_suppression() const { return capture_stages_.noise_suppression(); }

    // One utterance of a tag: 0 stored, -11 when the second utterance is needed (the next call records it,
    // whatever id it is given), or an error. -81 when aborted.
    std::int32_t Train(const TagId& id);
    // Listens once against every enabled tag: 0 with the id, or an error; `audio_path` gets the
    // AudioPathCode.
    std::int32_t Recognize(TagId& id, std::int32_t& audio_path);
    // Plays a tag's recording at `volume` percent (0..100).
    std::int32_t PlayTag(const TagId& id, bool avoid_bluetooth, int volume);

    std::int32_t DeleteTag(const TagId& id);
    std::int32_t DeleteAllTags();
    std::int32_t EnableTag(const TagId& id, bool enabled);
    std::int32_t FreeSpace();
    std::int32_t CountUsed(std::span<TagId> ids = {});

    // From another thread: 0 while an operation runs, -73 when idle (the flag is set either way).
    std::int32_t RequestAbort();
    // Waits for the running operation, clears the abort flag and ends every activity of the recognizer.
    std::int32_t Cancel();

    // Opens capture at 8000 Hz on a Bluetooth path, else at the start sample rate; nothing changes when it is
    // open already. 0, -3 (open failed) or -61 (start failed).
    std::int32_t OpenCapture(bool bluetooth, HWND notify);
    std::int32_t CloseCapture();

    Recognizer& recognizer() { return *recognizer_; }
    engine::ResamplingCapture& capture() { return capture_; }
    bool capture_open() const { return capture_open_; }
    bool training_idle() const { return training_idle_; }
    bool abort_requested() const { return abort_.load() == 1; }
    DWORD start_sample_rate() const { return start_sample_rate_; }

  private:
    class BusyScope;

    explicit SpeechController(std::unique_ptr<Recognizer> recognizer);

    // Drops the start-up blocks; -71 on a read failure, -81 when aborted.
    std::int32_t PreRoll();
    // Reads blocks and hands their pieces to `feed` until it answers something else than "need more audio".
    template <class Feed>
    std::int32_t ListenLoop(Feed feed);
    void OpenDumps(bool recognition, bool first_utterance);
    void CloseDumps();

    std::unique_ptr<Recognizer> recognizer_;
    std::atomic<HWND> notify_window_{nullptr};
    DWORD start_sample_rate_ = engine::kRecognizerRate;
    int beep_volume_ = 100;
    std::atomic<LONG> abort_{0};
    engine::ResamplingCapture capture_;
    engine::CaptureStages capture_stages_;
    bool capture_open_ = false;
    bool training_idle_ = true;
    std::atomic<bool> busy_{false};
    bool dump_wave_ = false;
    engine::WaveFileWriter dump_main_;
    engine::WaveFileWriter dump_raw_;
};

}  // namespace vsd
