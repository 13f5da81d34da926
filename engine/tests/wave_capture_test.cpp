/*
 * Drives ResamplingCapture against a simulated audio device and checks the resampler, the silence
 * test and the audio path choice that go with it. The capture tests share one pattern: write the
 * device settings and perhaps queue an utterance, then OpenAtRate, Start, read 640-sample blocks
 * at 8000 Hz, and Stop or Close. Whatever rate the device runs at, one block covers 80 ms. Results
 * are compared with a second computation, either ResampleBlock run by hand or the virtual
 * microphone read directly, so those comparisons check agreement and not stored sample values.
 */
#include "engine/wave_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/audio_path.h"
#include "engine/tests/temp_device.h"
#include "platform/audio/microphone.h"

namespace vsd::engine {
namespace {

using testing::TempDevice;
using testing::Tone;
using testing::WriteWavFile;
using testing::ZeroCrossings;

// googletest builds a new fixture for each TEST_F, so settings changed through device_ in one test
// start over in the next.
class CaptureTest : public ::testing::Test {
  protected:
    // Returns void because ASSERT_EQ needs it. A failed assertion leaves only this helper: the
    // calling test is marked failed but runs on.
    void Queue(const std::vector<std::int16_t>& samples, std::uint32_t rate,
               const std::string& name = "u.wav") {
        const auto file = device_.root() / name;
        WriteWavFile(file, samples, rate);
        ASSERT_EQ(audio::QueueUtterance(file), "");
    }
    TempDevice device_;
};

// Device samples per block are rate * 80 / 1000, for example 11025 * 0.08 = 882. Divisibility is
// not what decides acceptance: 48000 would give a whole 3840 and is still refused.
TEST_F(CaptureTest, RatesAndBlockSizes) {
    const struct {
        DWORD rate;
        int result;
        DWORD device_samples;
    } cases[] = {
        {8000, 0, 640},   {11025, 0, 882},          {16000, 0, 1280},         {22050, 0, 1764},
        {44100, 0, 3528}, {12000, kCaptureBusy, 0}, {48000, kCaptureBusy, 0}, {0, kCaptureBusy, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        ResamplingCapture capture;
        EXPECT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, c.rate), c.result);
        // A refused rate must leave no trace: rate and block size read as zero, and Start below
        // reports not ready instead of opening a device.
        EXPECT_EQ(capture.DeviceRate(), c.result == 0 ? c.rate : 0);
        EXPECT_EQ(capture.BufferSamples(), c.device_samples);
        // Samples are 16-bit on a single channel, hence two bytes each.
        EXPECT_EQ(capture.BufferBytes(), c.device_samples * 2);
        if (c.result != 0) {
            EXPECT_EQ(capture.Start(), kCaptureNotReady);
        }
    }
}

TEST_F(CaptureTest, Blocks44100GiveExactly640SamplesOfTheSameTone) {
    // Without a lead-in the 2000 ms tone outlasts the 20 blocks (1600 ms) read below, so the later
    // blocks can be checked for a steady tone.
    device_.audio.lead_in_ms = 0;
    device_.audio.noise_rms = 2;
    device_.SaveAudio();
    Queue(Tone(1000, 10000, 2000, 44100), 44100);

    ResamplingCapture capture;
    ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, 44100), 0);
    ASSERT_EQ(capture.Start(), 0);
    // Starts zeroed, so the filter sees silence before the first block, as the capture must also
    // assume for block 0 to match.
    std::vector<std::int16_t> history(kResampleHistory + 3528);
    for (int block = 0; block < 20; ++block) {
        SCOPED_TRACE(block);
        std::array<std::int16_t, kCaptureBlockSamples + 1> out{};
        // A guard value just past the 640 samples Read8k may write; an overrun would change it.
        out.back() = 12345;
        std::vector<std::int16_t> raw(3528);
        ASSERT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples, raw.data(), static_cast<int>(raw.size())),
                  0);
        EXPECT_EQ(out.back(), 12345);  // exactly 640 written
        EXPECT_EQ(std::memcmp(capture.RawBlock(), raw.data(), raw.size() * 2), 0);
        // The filter runs over the previous block's last 32 samples and this one.
        std::copy(history.end() - kResampleHistory, history.end(), history.begin());
        // Has to follow the copy above: the new block overwrites the tail that the filter still
        // needs as its history.
        std::copy(raw.begin(), raw.end(), history.begin() + kResampleHistory);
        std::array<std::int16_t, kCaptureBlockSamples> expected{};
        ResampleBlock(history.data(), 3528, 44100, expected.data());
        EXPECT_EQ(std::memcmp(expected.data(), out.data(), sizeof expected), 0);
        if (block >= 2 && block < 20) {
            // 1 kHz at 8000 Hz: two sign changes per millisecond, and the level kept.
            EXPECT_NEAR(ZeroCrossings(out.data(), kCaptureBlockSamples), 160, 2);
            // Stops one short of the end because the guard value 12345 is larger than the accepted
            // peak range of 9800 to 10600 and would win.
            const auto peak = *std::max_element(out.begin(), out.end() - 1);
            EXPECT_NEAR(peak, 10200, 400);
        }
    }
    EXPECT_EQ(capture.Stop(), 0);
    EXPECT_EQ(capture.Close(), 0);
}

// Only out[0] is checked, since the sign pattern is laid out from buffer[0] and lines up with the
// filter window there.
TEST(ResampleTest, FullScaleInputClampsInsteadOfWrapping) {
    // Samples that follow the signs of the 11025 Hz taps drive the sum past 32 bits.
    const std::array<int, 17> signs = {-1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    std::vector<std::int16_t> buffer(kResampleHistory + 882);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // The 33 taps are symmetric, so 17 signs describe them all: k = 17 maps back to signs[15]
        // and k = 32 to signs[0].
        const int k = static_cast<int>(i % 33);
        buffer[i] = static_cast<std::int16_t>(32767 * signs[k <= 16 ? k : 32 - k]);
    }
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    ResampleBlock(buffer.data(), 882, 11025, out.data());
    EXPECT_EQ(out[0], 32767);
}

TEST_F(CaptureTest, Read8kRefusesShortDestinations) {
    ResamplingCapture capture;
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    EXPECT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples), kCaptureNotReady);  // no rate yet
    ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, 11025), 0);
    ASSERT_EQ(capture.Start(), 0);
    std::vector<std::int16_t> raw(882);
    // Each refusal misses by the smallest step: 639 of 640 output samples, a null output, 881 of
    // 882 raw samples.
    EXPECT_EQ(capture.Read8k(out.data(), 639), kCaptureBadArgument);
    EXPECT_EQ(capture.Read8k(nullptr, kCaptureBlockSamples), kCaptureBadArgument);
    EXPECT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples, raw.data(), 881), kCaptureBadArgument);
    // Arguments are checked before a block is taken, so a refused call loses no audio and the next
    // valid read succeeds.
    EXPECT_EQ(capture.blocks_consumed(), 0);
    EXPECT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples, raw.data(), 882), 0);
    EXPECT_EQ(capture.blocks_consumed(), 1);
}

// Open and Start both succeed with this driver, so the missing data shows up only as a read that
// gives up. Stop must still get every queued buffer back.
TEST_F(CaptureTest, DriverThatNeverDeliversTimesOut) {
    device_.audio.inputs[0].failure = audio::Failure::kNoData;
    device_.SaveAudio();
    ResamplingCapture capture;
    ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, 8000), 0);
    ASSERT_EQ(capture.Start(), 0);
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    EXPECT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples), kCaptureNoBlock);
    EXPECT_EQ(capture.Stop(), 0);
    EXPECT_EQ(capture.buffers_queued(), 0);
}

TEST_F(CaptureTest, OpenFailures) {
    const struct {
        audio::Failure failure;
        int result;
    } cases[] = {{audio::Failure::kBusy, kCaptureBusy}, {audio::Failure::kRefused, kCaptureBadArgument}};
    for (const auto& c : cases) {
        device_.audio.inputs[0].failure = c.failure;
        device_.SaveAudio();
        ResamplingCapture capture;
        // Opening succeeds even with a failing driver, because the device is not touched until
        // Start. That is where callers must handle a busy or refusing device.
        ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, 8000), 0);
        EXPECT_EQ(capture.Start(), c.result);
        EXPECT_FALSE(capture.device_open());
        EXPECT_FALSE(capture.running());
    }
}

TEST_F(CaptureTest, StreamArrivesWholeAndInOrderWhileTheReaderIsBusy) {
    // In real time: the driver keeps capturing into its 50 buffers (4 s) while the engine thread is away.
    device_.audio.pacing = audio::Pacing::kRealTime;
    device_.audio.lead_in_ms = 300;
    device_.SaveAudio();
    const auto utterance = Tone(440, 6000, 1500, 8000);
    Queue(utterance, 8000);

    ResamplingCapture capture;
    ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, 8000), 0);
    ASSERT_EQ(capture.Start(), 0);
    std::vector<std::int16_t> captured;
    for (int block = 0; block < 60; ++block) {
        if (block == 3) {
            // 3000 ms is 37.5 blocks, which fits in the 50 buffers. A pause beyond their 4 s would
            // leave the driver nowhere to put new audio.
            Sleep(3000);
        }
        std::array<std::int16_t, kCaptureBlockSamples> out{};
        ASSERT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples), 0);
        captured.insert(captured.end(), out.begin(), out.end());
    }
    ASSERT_EQ(capture.Close(), 0);

    // The same session of the microphone, heard directly.
    Queue(utterance, 8000, "again.wav");
    audio::VirtualMicrophone microphone(audio::LoadAudioConfig(), 8000);
    std::vector<std::int16_t> expected(captured.size());
    microphone.Read(expected.data(), expected.size());
    EXPECT_EQ(captured, expected);
}

TEST_F(CaptureTest, DrainDropsWhatWaitsAndKeepsCapturing) {
    device_.audio.noise_rms = 1;
    device_.SaveAudio();
    ResamplingCapture capture;
    ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, nullptr, 8000), 0);
    ASSERT_EQ(capture.Start(), 0);
    // Waits at most 2 s for two blocks. More may arrive before Drain runs, so the count is checked
    // as a minimum.
    for (int wait = 0; wait < 200 && capture.blocks_captured() < 2; ++wait) {
        Sleep(10);
    }
    int silent = -1;
    const int drained = capture.Drain(&silent);
    EXPECT_GE(drained, 2);
    // Noise this low keeps every block near silent, so both counts agree; starting from -1 shows
    // that Drain really wrote the value.
    EXPECT_EQ(silent, drained);
    // Drained blocks count as consumed, just like blocks that were read.
    EXPECT_EQ(capture.blocks_consumed(), drained);
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    EXPECT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples), 0);
    EXPECT_EQ(capture.Stop(), 0);
    // Stopped: nothing is handed back any more.
    EXPECT_GE(capture.Drain(), 0);
    EXPECT_EQ(capture.buffers_queued(), 0);
}

// The limit is exclusive: 15 / 4 = 3.75 is silent, 16 / 4 = 4 is not. -32768 has no positive
// 16-bit counterpart, so its magnitude needs a wider type. An empty block counts as silent and
// must not cause a division by zero.
TEST(NearSilentTest, MeanAbsoluteValueBelowFour) {
    const struct {
        std::vector<std::int16_t> samples;
        bool silent;
    } cases[] = {
        {{3, -3, 3, -3}, true}, {{4, -4, 4, -4}, false},    {{0, 0, 0, 15}, true},
        {{0, 0, 0, 16}, false}, {{-32768, 0, 0, 0}, false}, {{}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNearSilent(c.samples.data(), static_cast<int>(c.samples.size())), c.silent)
            << ::testing::PrintToString(c.samples);
    }
}

// Sources are asked in the order system state, maker flag, engine flag, driver, and the device
// path is the fallback. A flag that is present but 0 still decides: maker 0 with engine 1 and a
// Bluetooth driver gives the device path. For the system state only bit 0x20 matters, so 0x1F does
// not select it while 0x21 does.
TEST(AudioPathTest, FirstSourceThatKnowsWins) {
    const WCHAR* kHardware = u"System\\State\\Hardware";
    const WCHAR* kMaker = u"SOFTWARE\\OEM\\VoiceCommand";
    const struct {
        const char* what;
        // An empty optional leaves the registry value unwritten, which differs from writing 0.
        std::optional<DWORD> system_bluetooth, maker_flag, engine_flag;
        audio::MakerDriver driver;
        std::int32_t expected;
    } cases[] = {
        {"nothing set", {}, {}, {}, audio::MakerDriver::kNone, kAudioPathDevice},
        {"system state", 0x20, {}, {}, audio::MakerDriver::kNone, kAudioPathSystemState},
        {"system state other bits", 0x1F, {}, {}, audio::MakerDriver::kNone, kAudioPathDevice},
        {"maker flag beats engine flag", {}, 0, 1, audio::MakerDriver::kBluetooth, kAudioPathDevice},
        {"maker flag", {}, 1, {}, audio::MakerDriver::kNone, kAudioPathMakerRegistry},
        {"engine flag", {}, {}, 1, audio::MakerDriver::kNone, kAudioPathEngineRegistry},
        {"engine flag beats driver", {}, {}, 0, audio::MakerDriver::kBluetooth, kAudioPathDevice},
        {"driver", {}, {}, {}, audio::MakerDriver::kBluetooth, kAudioPathDriver},
        {"driver on the device path", {}, {}, {}, audio::MakerDriver::kDevice, kAudioPathDevice},
        {"system state beats maker flag", 0x21, 1, {}, audio::MakerDriver::kNone, kAudioPathSystemState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case so that values written for one case do not decide the next.
        TempDevice device;
        device.audio.maker_driver = c.driver;
        device.SaveAudio();
        if (c.system_bluetooth) {
            TempDevice::SetDword(kHardware, u"Bluetooth", *c.system_bluetooth);
        }
        if (c.maker_flag) {
            TempDevice::SetDword(kMaker, u"VoiceCmdEnable", *c.maker_flag);
        }
        if (c.engine_flag) {
            TempDevice::SetDword(kSpeechKey, u"AudioPathIsBlueTooth", *c.engine_flag);
        }
        EXPECT_EQ(DetectAudioPath(), c.expected);
    }
}

}  // namespace
}  // namespace vsd::engine

namespace vsd::engine {
namespace {

TEST(CaptureNotifyTest, EveryBlockTicksTheNotifyWindow) {
    TempDevice device;
    testing::NotifyWindow window;
    ResamplingCapture capture;
    ASSERT_EQ(capture.OpenAtRate(kCaptureBuffers, window.hwnd(), 8000), 0);
    // Set before Start so that the start message and the first block already use it. The second
    // argument comes back as the WPARAM, 50 in the checks below.
    capture.SetNotifyMessage(MSG_CAPTURE_TICK, kCaptureBuffers);
    ASSERT_EQ(capture.Start(), 0);
    std::array<std::int16_t, kCaptureBlockSamples> out{};
    for (int block = 0; block < 6; ++block) {
        ASSERT_EQ(capture.Read8k(out.data(), kCaptureBlockSamples), 0);
    }
    ASSERT_EQ(capture.Stop(), 0);
    // Read after Stop, when the count no longer moves. It can exceed the six blocks read, because
    // the driver may run ahead of the reader.
    const LONG captured = capture.blocks_captured();
    auto ticks = window.Take(MSG_CAPTURE_TICK);
    // The start (count 0, posted once the driver runs, so a fast driver's first ticks may precede it), then
    // one per captured block with the running count, in order.
    const auto start = std::find(ticks.begin(), ticks.end(), std::pair<WPARAM, LPARAM>{50, 0});
    ASSERT_NE(start, ticks.end());
    // With the start message gone, what remains must be exactly 1, 2, 3 and so on, which exposes a
    // lost, doubled or reordered tick.
    ticks.erase(start);
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(captured));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i], (std::pair<WPARAM, LPARAM>{50, static_cast<LPARAM>(i + 1)}));
    }
}

}  // namespace
}  // namespace vsd::engine
