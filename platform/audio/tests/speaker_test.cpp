// The virtual speaker: what is played lands in numbered WAV files with a log line each, and the position in
// bytes follows what was played.
#include <fstream>

#include "platform/audio/speaker.h"
#include "platform/audio/tests/audio_fixture.h"

namespace vsd::audio::testing {
namespace {

// Plays `buffers` buffers of `samples` 16-bit mono samples on `device`; the samples count up from `first`.
// Answers the position when all were played; a reset then sets it back to 0.
DWORD Play(UINT device, DWORD rate, int buffers, std::size_t samples, std::int16_t first) {
    PlaybackClient client(PcmFormat(rate), device);
    EXPECT_EQ(client.result(), MMSYSERR_NOERROR);
    // The count runs on from one buffer to the next, so a correct recording is one unbroken ramp:
    // 3 buffers of 640 from 0 give 0 to 1919. A lost, repeated or swapped buffer breaks it.
    std::int16_t value = first;
    for (int b = 0; b < buffers; ++b) {
        std::vector<std::int16_t> data;
        for (std::size_t i = 0; i < samples; ++i)
            data.push_back(value++);
        client.WriteSamples(data);
    }
    EXPECT_TRUE(client.log().WaitFor(WOM_DONE, static_cast<std::size_t>(buffers)));
    // Read after the last WOM_DONE, when the total is complete, and before the reset, which sets
    // the position back to 0.
    const DWORD position = client.PositionBytes();
    EXPECT_EQ(waveOutReset(client.handle()), MMSYSERR_NOERROR);
    EXPECT_EQ(client.PositionBytes(), 0u);
    return position;
}

// Reads a whole file as interleaved 16-bit samples and leaves its rate, channels and format in
// `info`. A file that cannot be opened fails the test and gives an empty vector, so callers check
// the size before they index.
std::vector<std::int16_t> ReadWav(const std::filesystem::path& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file)
        return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    // sf_read_short counts single samples, not frames, which is why the vector holds frames times
    // channels.
    sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

TEST_F(AudioDeviceTest, EachPlaybackBecomesAWavFileAndALogLine) {
    config_.outputs = {{"Audio Output"}, {"Bluetooth Audio"}};
    Save();
    // The position counts bytes: 3 buffers of 640 samples at 2 bytes each make 3840.
    EXPECT_EQ(Play(0, 8000, 3, 640, 0), 3u * 1280);
    // 656 samples at 11025 Hz last 0.0595 s, which the log line rounds to 0.060.
    Play(1, 11025, 1, 656, 1000);

    const auto records = ListSpeakerFiles();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].file.filename(), "000001.wav");
    EXPECT_EQ(records[1].file.filename(), "000002.wav");
    // Only the end of the line is compared; what stands before "device" is left open.
    EXPECT_THAT(
        records[0].log_line,
        ::testing::EndsWith("device 0 \"Audio Output\" PCM 8000 Hz 16-bit mono 0.240 s speaker/000001.wav"));
    EXPECT_THAT(records[1].log_line,
                ::testing::EndsWith("device 1 \"Bluetooth Audio\" PCM 11025 Hz 16-bit mono 0.060 s "
                                    "speaker/000002.wav"));

    SF_INFO info{};
    const auto first = ReadWav(records[0].file, info);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    ASSERT_EQ(first.size(), 1920u);
    // The first playback started its ramp at 0, so each sample must equal its own index.
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], static_cast<std::int16_t>(i)) << i;
    const auto second = ReadWav(records[1].file, info);
    EXPECT_EQ(info.samplerate, 11025);
    ASSERT_EQ(second.size(), 656u);
    EXPECT_EQ(second.front(), 1000);
}

// The file keeps the format the program played, and the log line says it.
TEST_F(AudioDeviceTest, TheSpeakerFileKeepsThePlayedFormat) {
    struct Case {
        DWORD rate;
        WORD channels, bits;
        const char* log_format;
        int file_format;
    };
    const Case cases[] = {
        {22050, 2, 8, "PCM 22050 Hz 8-bit stereo 0.500 s", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {44100, 2, 16, "PCM 44100 Hz 16-bit stereo 0.500 s", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log_format);
        const auto format = PcmFormat(c.rate, c.channels, c.bits);
        {
            // The client lives only in this inner block, so it is gone before the files are
            // listed.
            PlaybackClient client(format);
            // Half a second of one constant byte: 22050 bytes for the 8-bit stereo case and 88200
            // for the 16-bit one. Both come to rate / 2 frames, 11025 and 22050, which is what the
            // last check expects.
            client.Write(std::vector<BYTE>(format.nAvgBytesPerSec / 2, 0x90));
            ASSERT_TRUE(client.log().WaitFor(WOM_DONE, 1));
        }
        const auto records = ListSpeakerFiles();
        ASSERT_FALSE(records.empty());
        // Files pile up over the cases, so the newest record, at the back, belongs to the current
        // one.
        EXPECT_NE(records.back().log_line.find(c.log_format), std::string::npos) << records.back().log_line;
        SF_INFO info{};
        ReadWav(records.back().file, info);
        EXPECT_EQ(info.format, c.file_format);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, c.rate / 2);
    }
}

// Real time: the position moves with the clock, and a buffer is done only once it has been heard.
TEST_F(AudioDeviceTest, RealTimePlaybackTakesAsLongAsTheAudio) {
    config_.pacing = Pacing::kRealTime;
    Save();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Play(0, 8000, 4, 800, 0), 4u * 1600);  // 4 x 100 ms
    // Four buffers of 800 samples at 8000 Hz last 400 ms; the limit leaves 5 ms for clock
    // rounding. There is no upper limit, so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(395));
}

TEST_F(AudioDeviceTest, PauseHoldsBuffersUntilRestart) {
    PlaybackClient client(PcmFormat(8000));
    // The pause comes before the write; the other way round, the buffer could be done before the
    // device was held.
    ASSERT_EQ(waveOutPause(client.handle()), MMSYSERR_NOERROR);
    client.Write(std::vector<BYTE>(1280));
    // 1280 bytes are 640 samples, or 80 ms at 8000 Hz, so an unpaused device would have finished
    // the buffer within this wait even in real time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.log().Count(WOM_DONE), 0u);
    ASSERT_EQ(waveOutRestart(client.handle()), MMSYSERR_NOERROR);
    EXPECT_TRUE(client.log().WaitFor(WOM_DONE, 1));
}

// Opening alone must not use up a file number or add a log line; a record appears only for sound
// that was written.
TEST_F(AudioDeviceTest, AnOpenWithoutPlayingLeavesNoFile) {
    HWAVEOUT out = nullptr;
    const auto format = PcmFormat(8000);
    ASSERT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_TRUE(ListSpeakerFiles().empty());
}

}  // namespace
}  // namespace vsd::audio::testing
