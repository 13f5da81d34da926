/*
 * Checks the stored beep, the choice of output device and the buffered player by listening to what
 * a simulated speaker recorded. A test sets up a TempDevice, saves its audio settings if it
 * changed them, plays something, and then compares the recordings sample by sample. The player
 * tests follow the order the player needs: OpenPcm for the buffers, Start for the device, Write or
 * GetFreeBuffer with Submit for the data, and Finish to end the playback.
 */
#include "engine/wave_player.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/tests/temp_device.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"

namespace vsd::engine {
namespace {

using testing::TempDevice;
using testing::U32At;
using testing::ZeroCrossings;

// The samples of every playback the speaker recorded, in order.
std::vector<std::vector<std::int16_t>> Played(std::uint32_t rate) {
    std::vector<std::vector<std::int16_t>> played;
    for (const auto& record : audio::ListSpeakerFiles()) {
        std::string error;
        played.push_back(audio::LoadUtterance(record.file, rate, error));
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns a vector.
        EXPECT_EQ(error, "");
    }
    return played;
}

// Skips the 44-byte header and copies the rest as 16-bit samples: (1356 - 44) / 2 = 656 of them.
std::vector<std::int16_t> BeepSamples() {
    const auto image = BeepImage();
    std::vector<std::int16_t> samples((image.size() - 44) / 2);
    std::memcpy(samples.data(), image.data() + 44, samples.size() * 2);
    return samples;
}

TEST(BeepImageTest, CanonicalWaveOfATwoKilohertzBurst) {
    const auto image = BeepImage();
    const std::vector<std::uint8_t> bytes(image.begin(), image.end());
    ASSERT_EQ(bytes.size(), 44u + 1312u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, so the 44-byte header counts as 36.
    EXPECT_EQ(U32At(bytes, 4), 36u + 1312u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32At(bytes, 16), 16u);
    // Two 16-bit fields read as one little-endian word: format 1 (PCM) in the low half, one
    // channel in the high half.
    EXPECT_EQ(U32At(bytes, 20), 1u | 1u << 16);
    EXPECT_EQ(U32At(bytes, 24), 11025u);
    EXPECT_EQ(U32At(bytes, 28), 22050u);
    // Again two fields in one word: 2 bytes per frame and 16 bits per sample, which makes 11025 *
    // 2 = 22050 bytes per second above.
    EXPECT_EQ(U32At(bytes, 32), 2u | 16u << 16);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(U32At(bytes, 40), 1312u);

    const auto samples = BeepSamples();
    int peak = 0;
    for (auto s : samples) {
        peak = std::max(peak, std::abs(int{s}));
    }
    // A peak of at most 13500 leaves room for the largest gain tested below: 13500 * 192 / 128 =
    // 20250, still within 16 bits.
    EXPECT_GE(peak, 13000);
    EXPECT_LE(peak, 13500);
    // 2 kHz over 656 / 11025 s: about 238 sign changes.
    EXPECT_NEAR(ZeroCrossings(samples.data(), samples.size()), 238, 4);
    // It fades in and out.
    EXPECT_LT(std::abs(int{samples.front()}), 200);
    EXPECT_LT(std::abs(int{samples.back()}), 1000);
}

TEST(PlayBeepTest, VolumeScalesTheStoredSamples) {
    const auto stored = BeepSamples();
    const struct {
        int volume;
        int gain;  // in 1/128
    } cases[] = {{100, 128}, {150, 192}, {200, 192}, {-10, 0}, {50, 64}};
    // The gain is volume * 128 / 100 with the volume held to 0..150: 50 gives 64, 150 gives 192,
    // 200 also gives 192 and -10 gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        // A fresh device for each case, so that the single recording expected below is the one of
        // this case.
        TempDevice device;
        ASSERT_TRUE(PlayBeep(false, c.volume));
        const auto played = Played(11025);
        ASSERT_EQ(played.size(), 1u);
        ASSERT_EQ(played[0].size(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // The shift rounds towards minus infinity, where a division would round towards zero:
            // -3 at gain 64 gives -192 >> 7 = -2, not -1.
            ASSERT_EQ(played[0][i], (stored[i] * c.gain) >> 7) << i;
        }
        const auto log = audio::ListSpeakerFiles()[0].log_line;
        EXPECT_NE(log.find("11025"), std::string::npos) << log;
    }
}

TEST(PlayBeepTest, SkippedWhenTheDeviceCannotBeOpened) {
    TempDevice device;
    device.audio.outputs[0].failure = audio::Failure::kBusy;
    device.SaveAudio();
    EXPECT_FALSE(PlayBeep(false, 100));
    EXPECT_TRUE(audio::ListSpeakerFiles().empty());
}

// The answer is the index of the first output without "Bluetooth" in its name, in whatever case it
// is written. It is -1 when no such output exists or when avoiding was not asked for.
TEST(SelectOutputDeviceTest, AvoidsBluetoothWhenAsked) {
    const struct {
        std::vector<std::string> names;
        bool avoid;
        int expected;
    } cases[] = {
        {{"Audio Output", "Bluetooth Audio"}, true, 0},
        {{"Bluetooth Audio", "Audio Output"}, true, 1},
        {{"Bluetooth Audio"}, true, -1},
        {{"Audio Output", "Bluetooth Audio"}, false, -1},
        {{"BLUETOOTH hands-free", "bluetooth A2DP"}, true, -1},
        {{"Bluetooth Audio", "BlueTooth Stereo", "Speaker"}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        TempDevice device;
        // TempDevice starts with an output of its own, which would shift the expected indexes.
        device.audio.outputs.clear();
        for (const auto& name : c.names) {
            device.audio.outputs.push_back({name});
        }
        device.SaveAudio();
        EXPECT_EQ(SelectOutputDevice(c.avoid), c.expected);
    }
}

TEST(PlayBeepTest, PlaysOnTheDeviceThatIsNotBluetooth) {
    TempDevice device;
    // Bluetooth comes first, so a beep that simply went to device 0 would fail the test.
    device.audio.outputs = {{"Bluetooth Audio"}, {"Audio Output"}};
    device.SaveAudio();
    ASSERT_TRUE(PlayBeep(true, 100));
    const auto records = audio::ListSpeakerFiles();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].log_line.find("Audio Output"), std::string::npos) << records[0].log_line;
}

// The device belongs to the fixture and so outlives the player that each test body declares.
class PlayerTest : public ::testing::Test {
  protected:
    TempDevice device_;
};

TEST_F(PlayerTest, PartlyFilledBufferWaitsForFinishWithFlush) {
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 8, nullptr, 1));
    // 80 ms at 8000 samples per second is 640 samples, or 1280 bytes.
    EXPECT_EQ(player.buffer_bytes(), 1280u);
    EXPECT_EQ(player.buffer_ms(), 80u);
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    std::vector<std::int16_t> samples(500);
    // The values -250 to 249 are all different, so a lost or displaced sample shows up in the
    // comparison.
    std::iota(samples.begin(), samples.end(), std::int16_t{-250});
    ASSERT_TRUE(player.Write(samples.data(), 1000));
    // 1000 of 1280 bytes leave the buffer unfilled, and Write queues full buffers only.
    EXPECT_EQ(player.buffers_queued(), 0);
    EXPECT_EQ(player.bytes_queued(), 0u);
    ASSERT_TRUE(player.Finish(true, -1, nullptr));
    // The flush queues just the 1000 bytes written; the rest of the buffer is not padded out.
    EXPECT_EQ(player.bytes_queued(), 1000u);
    EXPECT_FALSE(player.device_open());
    player.Release();
    const auto played = Played(8000);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], samples);
}

TEST_F(PlayerTest, FinishWithoutFlushDropsThePartialBuffer) {
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 2, nullptr, 1));
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    std::vector<std::int16_t> samples(800, 100);  // one full buffer and 160 samples more
    ASSERT_TRUE(player.Write(samples.data(), 1600));
    ASSERT_TRUE(player.Finish(false, -1, nullptr));
    // Started again, the player still has both buffers.
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    // GetFreeBuffer takes the buffer out of the pool, so with two buffers the third call finds
    // none. Had the dropped partial buffer stayed in use, the second call would already fail.
    EXPECT_NE(player.GetFreeBuffer(), nullptr);
    EXPECT_NE(player.GetFreeBuffer(), nullptr);
    EXPECT_EQ(player.GetFreeBuffer(), nullptr);
}

TEST_F(PlayerTest, WriteStreamsManyBuffersInOrder) {
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 3, nullptr, 1));
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    // Ten full buffers and 17 samples more, with only three buffers to carry them: Write has to
    // reuse buffers that have been played.
    std::vector<std::int16_t> samples(640 * 10 + 17);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The product passes 32767 at i = 4682 and wraps, but no value repeats within the 6417
        // samples.
        samples[i] = static_cast<std::int16_t>(i * 7);
    }
    ASSERT_TRUE(player.Write(samples.data(), static_cast<DWORD>(samples.size() * 2)));
    ASSERT_TRUE(player.Finish(true, 5, nullptr));
    // The short last buffer counts as well: 10 + 1.
    EXPECT_EQ(player.buffers_completed(), 11);
    const auto played = Played(8000);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], samples);
}

TEST_F(PlayerTest, SubmitRefusesForeignPointers) {
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 2, nullptr, 1));
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    char foreign[1284] = {};
    EXPECT_FALSE(player.Submit(foreign, -1));
    char* mine = player.GetFreeBuffer();
    ASSERT_NE(mine, nullptr);
    // An address inside one of the player's buffers is not enough; it must be the start. The
    // refusal leaves the buffer with the caller, who can still submit it below.
    EXPECT_FALSE(player.Submit(mine + 2, -1));
    EXPECT_EQ(player.buffers_queued(), 0);
    EXPECT_TRUE(player.Submit(mine, 640));
    player.Finish(true, 5, nullptr);
    EXPECT_EQ(player.bytes_queued(), 640u);
}

TEST_F(PlayerTest, SubmitWhileStoppedReturnsTheBuffer) {
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 1, nullptr, 1));
    char* buffer = player.GetFreeBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(player.Submit(buffer, -1));
    // With a single buffer, getting the same pointer again proves that the refused Submit put it
    // back.
    EXPECT_EQ(player.GetFreeBuffer(), buffer);
}

TEST_F(PlayerTest, FinishWithAbortStopsAtOnce) {
    // At real-time pace most of the 640 ms is still unplayed when Finish is called, so the abort
    // has something to cut short.
    device_.audio.pacing = audio::Pacing::kRealTime;
    device_.SaveAudio();
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 8, nullptr, 1));
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    const std::vector<std::int16_t> samples(640 * 8, 1000);  // 640 ms
    ASSERT_TRUE(player.Write(samples.data(), static_cast<DWORD>(samples.size() * 2)));
    const std::atomic<LONG> abort{1};
    ASSERT_TRUE(player.Finish(true, -1, &abort));
    EXPECT_FALSE(player.device_open());
    EXPECT_FALSE(player.running());
    const auto played = Played(8000);
    // The abort may come before anything was recorded, so no recording and a shortened one are
    // both right.
    ASSERT_LE(played.size(), 1u);
    if (!played.empty()) {
        EXPECT_LT(played[0].size(), samples.size());
    }
}

TEST_F(PlayerTest, StartFailsOnARefusedDevice) {
    device_.audio.outputs[0].failure = audio::Failure::kRefused;
    device_.SaveAudio();
    WavePlayer player;
    EXPECT_FALSE(player.Start(kDefaultOutputDevice));  // no buffers yet
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 2, nullptr, 1));
    EXPECT_FALSE(player.Start(kDefaultOutputDevice));
    EXPECT_FALSE(player.device_open());
}

}  // namespace
}  // namespace vsd::engine

namespace vsd::engine {
namespace {

TEST(PlayerNotifyTest, ProgressCountsTheBuffersPlayed) {
    TempDevice device;
    testing::NotifyWindow window;
    WavePlayer player;
    ASSERT_TRUE(player.OpenPcm(8000, 16, 80, 4, window.hwnd(), 1));
    player.SetNotify(MSG_PLAY_PROGRESS, 7);
    ASSERT_TRUE(player.Start(kDefaultOutputDevice));
    const std::vector<std::int16_t> samples(640 * 6 + 100, 9);
    ASSERT_TRUE(player.Write(samples.data(), static_cast<DWORD>(samples.size() * 2)));
    ASSERT_TRUE(player.Finish(true, 5, nullptr));
    // 3940 samples fill six buffers and part of a seventh, so the count runs from 0 to 7. The
    // first 7 of each pair is the value given to SetNotify, not a count.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{7, 0}, {7, 1}, {7, 2}, {7, 3},
                                                             {7, 4}, {7, 5}, {7, 6}, {7, 7}};
    EXPECT_EQ(window.Take(MSG_PLAY_PROGRESS), expected);
}

}  // namespace
}  // namespace vsd::engine
