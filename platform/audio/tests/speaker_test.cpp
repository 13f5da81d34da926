// The virtual speaker: what is played lands in numbered WAV files with a log line each, and the position in
// bytes follows what was played.
#include <fstream>

#include "platform/audio/speaker.h"
#include "platform/audio/tests/audio_fixture.h"

namespace vsd::audio::testing {
namespace {

// Plays `buffers` buffers of `samples` 16-bit mono samples on `device`; the samples count up from `first`.
void Play(UINT device, DWORD rate, int buffers, std::size_t samples, std::int16_t first,
          std::uint32_t* position) {
    NoteLog log;
    HWAVEOUT out = nullptr;
    const auto format = PcmFormat(rate);
    ASSERT_EQ(waveOutOpen(&out, device, &format, reinterpret_cast<DWORD_PTR>(&RecordOutNote),
                          reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<std::vector<std::int16_t>> data(static_cast<std::size_t>(buffers));
    std::vector<WAVEHDR> headers(static_cast<std::size_t>(buffers));
    std::int16_t value = first;
    for (std::size_t b = 0; b < headers.size(); ++b) {
        for (std::size_t i = 0; i < samples; ++i)
            data[b].push_back(value++);
        headers[b].lpData = reinterpret_cast<LPSTR>(data[b].data());
        headers[b].dwBufferLength = static_cast<DWORD>(samples * 2);
        ASSERT_EQ(waveOutPrepareHeader(out, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(log.WaitFor(WOM_DONE, headers.size()));
    MMTIME time{};
    time.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(out, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.wType, TIME_BYTES);
    if (position)
        *position = time.u.cb;
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetPosition(out, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.u.cb, 0u);
    for (auto& header : headers)
        ASSERT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

std::vector<std::int16_t> ReadWav(const std::filesystem::path& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file)
        return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

TEST_F(AudioDeviceTest, EachPlaybackBecomesAWavFileAndALogLine) {
    config_.outputs = {{"Audio Output"}, {"Bluetooth Audio"}};
    Save();
    std::uint32_t position = 0;
    Play(0, 8000, 3, 640, 0, &position);
    EXPECT_EQ(position, 3u * 1280);
    Play(1, 11025, 1, 656, 1000, nullptr);

    const auto records = ListSpeakerFiles();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].file.filename(), "000001.wav");
    EXPECT_EQ(records[1].file.filename(), "000002.wav");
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
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], static_cast<std::int16_t>(i)) << i;
    const auto second = ReadWav(records[1].file, info);
    EXPECT_EQ(info.samplerate, 11025);
    ASSERT_EQ(second.size(), 656u);
    EXPECT_EQ(second.front(), 1000);
}

// Real time: the position moves with the clock, and a buffer is done only once it has been heard.
TEST_F(AudioDeviceTest, RealTimePlaybackTakesAsLongAsTheAudio) {
    config_.pacing = Pacing::kRealTime;
    Save();
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t position = 0;
    Play(0, 8000, 4, 800, 0, &position);  // 4 x 100 ms
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(395));
    EXPECT_EQ(position, 4u * 1600);
}

TEST_F(AudioDeviceTest, PauseHoldsBuffersUntilRestart) {
    NoteLog log;
    HWAVEOUT out = nullptr;
    const auto format = PcmFormat(8000);
    ASSERT_EQ(waveOutOpen(&out, 0, &format, reinterpret_cast<DWORD_PTR>(&RecordOutNote),
                          reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    std::vector<BYTE> data(1280);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = 1280;
    ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.Count(WOM_DONE), 0u);
    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    EXPECT_TRUE(log.WaitFor(WOM_DONE, 1));
    ASSERT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(AudioDeviceTest, AnOpenWithoutPlayingLeavesNoFile) {
    HWAVEOUT out = nullptr;
    const auto format = PcmFormat(8000);
    ASSERT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_TRUE(ListSpeakerFiles().empty());
}

}  // namespace
}  // namespace vsd::audio::testing
