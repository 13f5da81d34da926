/*
 * Drives SpeechController from end to end on virtual audio devices. A test queues recorded digits
 * as microphone input with Say, then calls Train or Recognize, which listen to them, and examines
 * the results: status codes, speaker files, wave dumps and window messages. The order matters,
 * since an utterance has to be queued before the call that is to hear it. Noise, pacing, lead-in
 * and device failures are changed in device_.audio and saved with SaveAudio before the next
 * controller call, often after training so that the training itself runs under normal conditions.
 */
#include "engine/speech_controller.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/audio_path.h"
#include "engine/engine_settings.h"
#include "engine/tests/temp_device.h"
#include "engine/wave_player.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"

namespace vsd {
namespace {

using engine::testing::TempDevice;

// Digit(7, "jackson", 1) names 7_jackson_1.wav in the speech folder.
std::filesystem::path Digit(int digit, const std::string& speaker, int repetition) {
    return std::filesystem::path(VSD_SPEECH_DIR) /
           (std::to_string(digit) + "_" + speaker + "_" + std::to_string(repetition) + ".wav");
}

// The RMS of the loudest 100 ms of a recording.
double LoudestWindowRms(const std::vector<std::int16_t>& samples) {
    // 800 samples are 100 ms at 8000 Hz, so recordings have to be loaded at that rate.
    constexpr std::size_t kWindow = 800;
    double best = 0, sum = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
        // From the 801st sample on, the sample that leaves the window is taken off again: at i =
        // 800 the sum covers samples 1 to 800. The squares are whole numbers small enough for a
        // double to hold their sum exactly, so the adding and subtracting leaves no error behind.
        if (i >= kWindow) {
            sum -= static_cast<double>(samples[i - kWindow]) * samples[i - kWindow];
        }
        best = std::max(best, sum);
    }
    // The sum is divided by the full window even for a shorter recording, as if silence filled the
    // rest.
    return std::sqrt(best / kWindow);
}

std::vector<std::filesystem::path> DumpFiles(const TempDevice& device, const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(device.Host(""))) {
        if (entry.path().filename().string().starts_with(prefix)) {
            files.push_back(entry.path());
        }
    }
    // A directory iterator has no fixed order. Tests that expect two dumps of one recognition rely
    // on the sorted order, with the 8000 Hz file first and the one ending in "Real.wav" second.
    std::sort(files.begin(), files.end());
    return files;
}

class SpeechControllerTest : public ::testing::Test {
  protected:
    static constexpr const char* kSpeaker = "jackson";
    // The names match the spoken digits only in some tests; elsewhere kOne stands for a recorded
    // 3, 6, 7 or 9.
    const TagId kZero{2, 100};
    const TagId kOne{2, 101};
    const TagId kTwo{3, 102};

    void SetUp() override {
        TempDevice::CreateKey(engine::kSpeechKey);
        // Create fails with kModelFile when this folder does not exist.
        engine::EnsureDirectoryPath(u"\\Program Files\\SAPI");
    }

    // Starting the status at 1 shows that Create really set it to 0. A failed check here does not
    // end the test, and the pointer may be null, so callers check it with ASSERT_NE before using
    // it.
    std::unique_ptr<SpeechController> MakeController(int train_count) {
        std::int32_t status = 1;
        auto controller = SpeechController::Create("\\Program Files\\SAPI", 409600, train_count, &status);
        EXPECT_EQ(status, 0);
        return controller;
    }

    // QueueUtterance returns an error text, empty on success. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void Say(const std::filesystem::path& file) { ASSERT_EQ(audio::QueueUtterance(file), ""); }

    // Trains a tag from two repetitions of a digit.
    void TrainDigit(SpeechController& controller, const TagId& id, int digit) {
        // Needs a controller made with a train count of 2; with a count of 1 the first Train would
        // already return kOk.
        Say(Digit(digit, kSpeaker, 0));
        ASSERT_EQ(controller.Train(id), status::kTrainAgain);
        Say(Digit(digit, kSpeaker, 1));
        ASSERT_EQ(controller.Train(id), status::kOk);
    }

    // Controllers are local to the test bodies, so they are destroyed before the device they use.
    TempDevice device_;
};

TEST_F(SpeechControllerTest, TrainsRecognizesAndPlaysBackOnTheVirtualDevices) {
    auto controller = MakeController(2);
    ASSERT_NE(controller, nullptr);
    TrainDigit(*controller, kZero, 0);
    TrainDigit(*controller, kOne, 1);
    TrainDigit(*controller, kTwo, 2);
    EXPECT_EQ(controller->CountUsed(), 3);

    // Repetitions 7 and 8 were not used for training, which took 0 and 1, and the digits come in a
    // different order from the one they were trained in.
    for (const auto& [digit, repetition] : {std::pair{1, 7}, std::pair{2, 8}, std::pair{0, 7}}) {
        SCOPED_TRACE(digit);
        Say(Digit(digit, kSpeaker, repetition));
        TagId heard;
        std::int32_t path = -1;
        ASSERT_EQ(controller->Recognize(heard, path), status::kOk);
        EXPECT_EQ(path, engine::kAudioPathDevice);
        EXPECT_EQ(heard, digit == 0 ? kZero : digit == 1 ? kOne : kTwo);
        EXPECT_FALSE(controller->capture_open());
    }

    // Every listening began with a start beep on the speaker.
    const auto beeps = audio::ListSpeakerFiles();
    // Three tags with two utterances each, plus three recognitions, make 9.
    EXPECT_EQ(beeps.size(), 9u);

    // Playback is begun and ended only to learn how many frames the tag has; it is over before
    // PlayTag plays the tag for real.
    const std::int32_t frames = controller->recognizer().BeginPlayback(kOne);
    controller->recognizer().EndPlayback();
    ASSERT_GT(frames, 20);
    ASSERT_EQ(controller->PlayTag(kOne, false, 100), status::kOk);
    const auto records = audio::ListSpeakerFiles();
    ASSERT_EQ(records.size(), beeps.size() + 1);
    std::string error;
    const auto played = audio::LoadUtterance(records.back().file, 8000, error);
    ASSERT_EQ(error, "");
    // Whole buffers of four 20 ms frames, zero-padded.
    EXPECT_EQ(played.size(), static_cast<std::size_t>((frames + 3) / 4 * 640));
    // The voice is there, as loud as it was spoken (GSM keeps the level), over the room noise it was recorded
    // in.
    std::string error_spoken;
    const auto spoken = audio::LoadUtterance(Digit(1, kSpeaker, 1), 8000, error_spoken);
    ASSERT_EQ(error_spoken, "");
    // The loudest windows are compared because the two recordings differ in length and in the
    // silence around the word, which would shift an average over the whole.
    const double played_peak = LoudestWindowRms(played), spoken_peak = LoudestWindowRms(spoken);
    EXPECT_GT(played_peak, spoken_peak / 2);
    EXPECT_LT(played_peak, spoken_peak * 2);
    EXPECT_GT(played_peak, 20.0 * device_.audio.noise_rms);
    EXPECT_NE(records.back().log_line.find("8000"), std::string::npos) << records.back().log_line;
}

TEST_F(SpeechControllerTest, PlaybackVolumeIsClampedToOneHundred) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(3, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kOne), status::kOk);

    std::vector<std::vector<std::int16_t>> played;
    // 100 is the reference. 150 has to sound the same, and -5 has to give silence.
    for (int volume : {100, 150, -5, 50}) {
        ASSERT_EQ(controller->PlayTag(kOne, false, volume), status::kOk);
        std::string error;
        // Start beeps also leave speaker files, but the last file is the one PlayTag has just
        // made.
        played.push_back(audio::LoadUtterance(audio::ListSpeakerFiles().back().file, 8000, error));
    }
    EXPECT_EQ(played[1], played[0]);
    EXPECT_TRUE(std::all_of(played[2].begin(), played[2].end(), [](std::int16_t s) { return s == 0; }));
    ASSERT_EQ(played[3].size(), played[0].size());
    for (std::size_t i = 0; i < played[0].size(); ++i) {
        // Half volume is 64 parts of 128. The shift rounds down, also below zero: a sample of 3
        // gives 192 >> 7 = 1, and -3 gives -192 >> 7 = -2, where a division would give -1.
        ASSERT_EQ(played[3][i], (played[0][i] * 64) >> 7) << i;
    }
    // kTwo was never trained.
    EXPECT_EQ(controller->PlayTag(kTwo, false, 100), status::kNotFound);
}

TEST_F(SpeechControllerTest, SecondUtteranceBelongsToTheFirstIdWhateverTheCall) {
    auto controller = MakeController(2);
    ASSERT_NE(controller, nullptr);
    Say(Digit(4, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kZero), status::kTrainAgain);
    EXPECT_FALSE(controller->training_idle());
    Say(Digit(4, kSpeaker, 1));
    // The id passed with the second utterance is ignored while a training is open: the tag is
    // stored under kZero, and kTwo does not appear in the list.
    ASSERT_EQ(controller->Train(kTwo), status::kOk);
    EXPECT_TRUE(controller->training_idle());
    std::array<TagId, 4> ids{};
    ASSERT_EQ(controller->CountUsed(ids), 1);
    EXPECT_EQ(ids[0], kZero);
}

TEST_F(SpeechControllerTest, AbortEndsTheOperationBeforeAnyAudioReachesTheRecognizer) {
    auto controller = MakeController(2);
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->SetOption(kOptionDumpWave, 1), 0);
    // kIdle says that nothing was running to be aborted, yet the flag is set and ends the next
    // operation.
    EXPECT_EQ(controller->RequestAbort(), status::kIdle);
    EXPECT_TRUE(controller->abort_requested());

    Say(Digit(5, kSpeaker, 0));
    EXPECT_EQ(controller->Train(kZero), status::kAborted);
    EXPECT_TRUE(controller->training_idle());
    EXPECT_FALSE(controller->capture_open());
    EXPECT_EQ(controller->CountUsed(), 0);
    // The dump of the utterance holds nothing: the pre-roll ended the operation.
    const auto dumps = DumpFiles(device_, "Train1_");
    ASSERT_EQ(dumps.size(), 1u);
    // A plain PCM WAV header takes 44 bytes, so the file holds no samples.
    EXPECT_EQ(std::filesystem::file_size(dumps[0]), 44u);
    // Neither Train nor Recognize clears the flag; Cancel does.
    EXPECT_EQ(controller->Train(kZero), status::kAborted);
    EXPECT_EQ(controller->Cancel(), 0);
    EXPECT_FALSE(controller->abort_requested());
}

TEST_F(SpeechControllerTest, AbortFromAnotherThreadStopsPlayback) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(6, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kOne), status::kOk);
    // Real-time pacing makes the playback last long enough for the other thread to reach it. It is
    // switched on only after training, which has no need to be slow.
    device_.audio.pacing = audio::Pacing::kRealTime;
    device_.SaveAudio();
    std::int32_t aborted = 1;
    std::thread aborter([&] {
        // RequestAbort is repeated until it returns 0; a call made while nothing is running
        // returns kIdle instead.
        while (aborted != 0) {
            aborted = controller->RequestAbort();
            Sleep(5);
        }
    });
    EXPECT_EQ(controller->PlayTag(kOne, false, 100), status::kAborted);
    // The thread uses the controller and a local variable by reference, so it has to end before
    // they go out of scope.
    aborter.join();
    EXPECT_EQ(controller->Cancel(), 0);
}

TEST_F(SpeechControllerTest, WaveDumpsOfARecognitionAtTheDeviceRate) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(7, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kOne), status::kOk);
    controller->SetOption(kOptionDumpWave, 1);
    // Set after training, so only the recognition captures at 11025 Hz. A device rate other than
    // 8000 is what adds the second dump.
    controller->SetOption(kOptionStartSampleRate, 11025);
    Say(Digit(7, kSpeaker, 1));
    TagId heard;
    std::int32_t path = -1;
    EXPECT_EQ(controller->Recognize(heard, path), status::kOk);
    const auto dumps = DumpFiles(device_, "Recog_");
    ASSERT_EQ(dumps.size(), 2u);
    const auto main = engine::testing::ReadHostFile(dumps[0]);
    const auto real = engine::testing::ReadHostFile(dumps[1]);
    ASSERT_TRUE(dumps[1].filename().string().ends_with("Real.wav"));
    // In a plain WAV header the sample rate stands at byte 24 and the data size at byte 40.
    EXPECT_EQ(engine::testing::U32At(main, 24), 8000u);
    EXPECT_EQ(engine::testing::U32At(real, 24), 11025u);
    // A block is 80 ms: 640 samples or 1280 bytes at 8000 Hz, and 882 samples at 11025 Hz. Both
    // dumps must hold the same number of whole blocks.
    const std::uint32_t blocks = engine::testing::U32At(main, 40) / 1280;
    EXPECT_GT(blocks, 10u);
    EXPECT_EQ(engine::testing::U32At(main, 40), blocks * 1280);
    EXPECT_EQ(engine::testing::U32At(real, 40), blocks * 882 * 2);
}

// The capture stages sit between capture and recognizer (the 8000 Hz dump holds what the recognizer heard):
// the same captured stream, heard with both "off" (which changes no sample, see InputGainTest and
// NoiseSuppressionTest), with +6 dB and with noise suppression of 12 dB, differs by exactly what the stages
// of vtag do to it, sample for sample.
TEST_F(SpeechControllerTest, CaptureStagesChangeWhatTheRecognizerHearsAndOffLeavesItAsCaptured) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(7, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kOne), status::kOk);
    controller->SetOption(kOptionDumpWave, 1);
    std::vector<std::vector<std::int16_t>> heard;
    const struct {
        const char* gain;
        const char* suppression;
    } settings[] = {{"off", "off"}, {"+6", "off"}, {"off", "12"}};
    // The first round, with both stages off, gives the captured stream that the later rounds are
    // measured against, so it has to stay first.
    for (const auto& setting : settings) {
        SCOPED_TRACE(std::string(setting.gain) + " " + setting.suppression);
        controller->SetInputGain(*engine::ParseInputGain(setting.gain));
        controller->SetNoiseSuppression(*engine::ParseNoiseSuppression(setting.suppression));
        Say(Digit(7, kSpeaker, 1));
        TagId id;
        std::int32_t path = -1;
        EXPECT_EQ(controller->Recognize(id, path), status::kOk);
        const auto dumps = DumpFiles(device_, "Recog_");
        ASSERT_EQ(dumps.size(), 1u);
        std::string error;
        heard.push_back(audio::LoadUtterance(dumps[0], 8000, error));
        ASSERT_EQ(error, "");
        // Each round expects to find exactly one dump, so the last one is removed.
        std::filesystem::remove(dumps[0]);
    }
    ASSERT_GT(heard[0].size(), 8000u);
    for (std::size_t i = 1; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        // The recognizer may decide a block earlier or later on what it heard: the common part is compared.
        const std::size_t common = std::min(heard[0].size(), heard[i].size());
        ASSERT_GT(common, 8000u);
        // The stages are built anew for each comparison, so they start without any state from
        // earlier sound. Working on only the common part is sound because the output does not
        // depend on how the stream is cut.
        engine::CaptureStages stages(*engine::ParseNoiseSuppression(settings[i].suppression),
                                     *engine::ParseInputGain(settings[i].gain));
        std::vector<std::int16_t> expected(heard[0].begin(), heard[0].begin() + common);
        stages.Apply(expected);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard[i].begin()));
    }
}

TEST_F(SpeechControllerTest, CaptureOpenedAheadIsUsedAndThenClosed) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(7, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kOne), status::kOk);
    controller->SetOption(kOptionDumpWave, 1);
    controller->SetOption(kOptionStartSampleRate, 16000);
    ASSERT_EQ(controller->OpenCapture(false, nullptr), 0);
    // The option changes after capture is open. Had Recognize opened capture again, it would have
    // listened at 8000 Hz and left only one dump.
    controller->SetOption(kOptionStartSampleRate, 8000);
    Say(Digit(7, kSpeaker, 1));
    TagId heard;
    std::int32_t path = -1;
    EXPECT_EQ(controller->Recognize(heard, path), status::kOk);
    EXPECT_FALSE(controller->capture_open());
    // The recognition listened at the rate of the capture opened ahead.
    const auto dumps = DumpFiles(device_, "Recog_");
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(engine::testing::U32At(engine::testing::ReadHostFile(dumps[1]), 24), 16000u);
}

TEST_F(SpeechControllerTest, CaptureFailuresEndTheOperation) {
    auto controller = MakeController(2);
    ASSERT_NE(controller, nullptr);
    // A device that is busy or refuses fails when capture starts; one that gives no data starts
    // normally and fails only when it is read. No utterance is queued, as none of these cases gets
    // far enough to hear one.
    const struct {
        audio::Failure failure;
        std::int32_t expected;
    } cases[] = {
        {audio::Failure::kBusy, status::kCaptureStartFailed},
        {audio::Failure::kRefused, status::kCaptureStartFailed},
        {audio::Failure::kNoData, status::kCaptureReadFailed},
    };
    for (const auto& c : cases) {
        device_.audio.inputs[0].failure = c.failure;
        device_.SaveAudio();
        EXPECT_EQ(controller->Train(kZero), c.expected);
        // A failed first utterance must not leave a training open, or the next Train would count
        // as its second utterance.
        EXPECT_TRUE(controller->training_idle());
        EXPECT_FALSE(controller->capture_open());
    }
    // Unsupported start rates are refused when capture opens.
    device_.audio.inputs[0].failure = audio::Failure::kNone;
    device_.SaveAudio();
    // The refused rate has its own status, kDeviceOpenFailed, apart from the failures to start.
    controller->SetOption(kOptionStartSampleRate, 12000);
    EXPECT_EQ(controller->Train(kZero), status::kDeviceOpenFailed);
    // A Bluetooth path captures at 8000 Hz whatever the start rate.
    TempDevice::SetDword(engine::kSpeechKey, u"AudioPathIsBlueTooth", 1);
    // The start rate is still 12000, which was refused just above, so success here shows that the
    // option plays no part on this path.
    EXPECT_EQ(controller->OpenCapture(true, nullptr), 0);
    EXPECT_EQ(controller->capture().DeviceRate(), 8000u);
    // Opening anew for the device path would fail at 12000 Hz; 0 and the unchanged rate show that
    // the open capture was kept.
    EXPECT_EQ(controller->OpenCapture(false, nullptr), 0);  // already open: unchanged
    EXPECT_EQ(controller->capture().DeviceRate(), 8000u);
    EXPECT_EQ(controller->CloseCapture(), 0);
    EXPECT_FALSE(controller->capture_open());
}

// A muted microphone gives frames the recognizer does not count: listening still ends, with "no speech".
TEST_F(SpeechControllerTest, AMutedMicrophoneEndsListeningWithNoSpeech) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(3, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kZero), status::kOk);
    // Only now is the room made silent, as the training above needs a normal recording. No further
    // utterance is queued, so both calls below hear nothing at all.
    device_.audio.noise_rms = 0;
    device_.SaveAudio();
    TagId heard;
    std::int32_t path = -1;
    EXPECT_EQ(controller->Recognize(heard, path), status::kNoSpeech);
    EXPECT_EQ(controller->Train(kOne), status::kNoSpeech);
    EXPECT_FALSE(controller->capture_open());
    EXPECT_TRUE(controller->training_idle());
}

// An output driver that never hands a buffer back: the tag is cut short, and that is a failure.
TEST_F(SpeechControllerTest, PlaybackThatStallsFails) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    Say(Digit(3, kSpeaker, 0));
    ASSERT_EQ(controller->Train(kZero), status::kOk);
    // The output fails only after training, because listening also uses the speaker for its start
    // beep.
    device_.audio.outputs[0].failure = audio::Failure::kNoData;
    device_.SaveAudio();
    EXPECT_EQ(controller->PlayTag(kZero, false, 100), status::kPlaybackStalled);
}

TEST_F(SpeechControllerTest, RecognizeWithoutTagsDoesNotListen) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    TagId heard;
    std::int32_t path = -1;
    EXPECT_EQ(controller->Recognize(heard, path), status::kNoEnabledTags);
    // With no speaker file there was not even a start beep, so the call returned before it began
    // to listen.
    EXPECT_TRUE(audio::ListSpeakerFiles().empty());
}

TEST_F(SpeechControllerTest, BluetoothPathRejectsLateDecisions) {
    auto controller = MakeController(2);
    ASSERT_NE(controller, nullptr);
    TrainDigit(*controller, kZero, 8);
    TrainDigit(*controller, kOne, 9);
    // Set after training, so both tags are trained on the device path and only the recognitions
    // take the Bluetooth path.
    TempDevice::SetDword(engine::kSpeechKey, u"AudioPathIsBlueTooth", 1);
    const struct {
        int lead_in_ms;
        std::int32_t expected;
    } cases[] = {{1000, status::kOk}, {3800, status::kRejected}};
    // The same word comes after 1000 ms or after 3800 ms of lead-in; only the delay differs, so
    // the rejection cannot be due to the voice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead_in_ms);
        device_.audio.lead_in_ms = c.lead_in_ms;
        device_.SaveAudio();
        Say(Digit(9, kSpeaker, 5));
        TagId heard;
        std::int32_t path = -1;
        EXPECT_EQ(controller->Recognize(heard, path), c.expected);
        // The late one was decided, for the right tag, and only then turned down.
        EXPECT_EQ(heard, kOne);
        EXPECT_EQ(path, engine::kAudioPathEngineRegistry);
        // The test sets none of these three, so they are the values the engine itself arrives at
        // on this path.
        EXPECT_EQ(controller->recognizer().train_rejection(), 0);
        EXPECT_EQ(controller->recognizer().recog_rejection(), -2);
        EXPECT_EQ(controller->recognizer().auto_recog_level(), 0);
        // Anything left in the queue would be heard by the next case.
        audio::ClearMicQueue();
    }
}

TEST_F(SpeechControllerTest, ClientWindowHearsTheUtteranceAndThePlayback) {
    auto controller = MakeController(1);
    ASSERT_NE(controller, nullptr);
    engine::testing::NotifyWindow window;
    // The option takes a plain number, so the window handle is passed as one.
    controller->SetOption(kOptionNotifyWindow, reinterpret_cast<std::intptr_t>(window.hwnd()));
    Say(Digit(1, kSpeaker, 3));
    ASSERT_EQ(controller->Train(kOne), status::kOk);
    // Ticks only once the pre-roll is over: none for the start or the blocks thrown away before it.
    const auto ticks = window.Take(MSG_CAPTURE_TICK);
    ASSERT_GT(ticks.size(), 10u);
    // The first tick that arrives has a number above 1: the blocks thrown away were counted,
    // though not reported.
    EXPECT_GT(ticks.front().second, 1);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].first, 50u);
        // Tick numbers go up by one without a gap.
        EXPECT_EQ(ticks[i].second, ticks.front().second + static_cast<LPARAM>(i));
    }

    const std::int32_t frames = controller->recognizer().BeginPlayback(kOne);
    controller->recognizer().EndPlayback();
    ASSERT_EQ(controller->PlayTag(kOne, false, 100), status::kOk);
    const auto progress = window.Take(MSG_PLAY_PROGRESS);
    const auto total = static_cast<WPARAM>((frames + 3) / 4);
    // Progress runs from 0 to the number of buffers, both included: 21 frames make 6 buffers and 7
    // messages.
    ASSERT_EQ(progress.size(), total + 1);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i], (std::pair<WPARAM, LPARAM>{total, static_cast<LPARAM>(i)}));
    }
}

TEST(SpeechControllerCreateTest, RefusesWhatItCannotUse) {
    // The fixture is not used because it would create the model folder, and the first call needs
    // it to be missing.
    TempDevice device;
    std::int32_t status = 1;
    EXPECT_EQ(SpeechController::Create("\\Program Files\\SAPI", 409600, 1, &status), nullptr);
    EXPECT_EQ(status, status::kModelFile);  // no such folder
    engine::EnsureDirectoryPath(u"\\Program Files\\SAPI");
    // The folder exists now, so what remains to be refused is the size.
    EXPECT_EQ(SpeechController::Create("\\Program Files\\SAPI", 9999, 1, &status), nullptr);
    EXPECT_EQ(status, status::kModelTooSmall);
    // The folder is found although its case differs from the one it was created with.
    auto controller = SpeechController::Create("\\program files\\sapi", 409600, 2, &status);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(status, 0);
    // The model file is there as soon as the controller is created, before anything is trained.
    EXPECT_TRUE(std::filesystem::exists(device.Host("Program Files/SAPI/CommandModel2.bin")));
}

}  // namespace
}  // namespace vsd
