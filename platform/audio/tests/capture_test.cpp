// The virtual microphone as a program hears it through waveIn*: block sizes at each rate, a continuous
// stream, queued utterances in order at the right rate and level, room noise, pacing, and a second process
// queueing.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/audio/microphone.h"
#include "platform/audio/tests/audio_fixture.h"

namespace vsd::audio::testing {
namespace {

class CaptureRateTest : public AudioDeviceTest, public ::testing::WithParamInterface<int> {};

// Every block is full, and the blocks joined are exactly the stream the microphone produces: nothing lost,
// repeated or reordered between buffers. The 8 kHz utterance arrives resampled to the capture rate.
TEST_P(CaptureRateTest, BlocksFormOneContinuousStreamWithTheUtteranceAtTheCaptureRate) {
    const int rate = GetParam();
    const auto tone = WriteTone("tone.wav", 8000, 1, 0.5, 440, 8000);
    ASSERT_EQ(QueueUtterance(tone), "");
    const std::size_t block = static_cast<std::size_t>(rate) * 80 / 1000;  // 640 at 8 kHz, 3528 at 44.1 kHz
    const std::size_t blocks = 20;
    std::vector<std::int16_t> captured;
    {
        CaptureClient client(PcmFormat(static_cast<DWORD>(rate)), block, 6);
        ASSERT_EQ(client.result(), MMSYSERR_NOERROR);
        ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
        captured = client.Capture(blocks);
    }
    ASSERT_EQ(captured.size(), blocks * block);

    ASSERT_EQ(QueueUtterance(tone), "");
    VirtualMicrophone reference(config_, static_cast<std::uint32_t>(rate));
    std::vector<std::int16_t> expected(captured.size());
    reference.Read(expected.data(), expected.size());
    EXPECT_EQ(captured, expected);

    const auto runs = LoudRuns(captured, rate, 1e6);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(static_cast<double>(runs[0].first) / rate, 0.4, 0.011);   // after the lead-in
    EXPECT_NEAR(static_cast<double>(runs[0].second) / rate, 0.5, 0.011);  // same length at every rate
    const double rms =
        std::sqrt(Power(captured.data() + runs[0].first + block / 8, runs[0].second - block / 4));
    EXPECT_NEAR(rms, 8000 / std::sqrt(2.0), 120);
}

INSTANTIATE_TEST_SUITE_P(SupportedRates, CaptureRateTest,
                         ::testing::Values(8000, 11025, 16000, 22050, 44100));

// Other formats carry the same mono stream: on every channel, and as unsigned bytes at 8 bits.
TEST_F(AudioDeviceTest, StereoAndEightBitCaptureCarryTheMonoStream) {
    struct Case {
        WORD channels, bits;
    };
    for (const Case c : {Case{2, 16}, Case{1, 8}, Case{2, 8}}) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, " << c.bits << " bits");
        const auto format = PcmFormat(8000, c.channels, c.bits);
        std::vector<BYTE> bytes;
        {
            NoteLog log;
            HWAVEIN in = nullptr;
            ASSERT_EQ(waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(&RecordInNote),
                                 reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
                      MMSYSERR_NOERROR);
            bytes.resize(640u * format.nBlockAlign);
            WAVEHDR header{};
            header.lpData = reinterpret_cast<LPSTR>(bytes.data());
            header.dwBufferLength = static_cast<DWORD>(bytes.size());
            ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
            ASSERT_TRUE(log.WaitFor(WIM_DATA, 1));
            ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        }
        VirtualMicrophone reference(config_, 8000);
        std::vector<std::int16_t> mono(640);
        reference.Read(mono.data(), mono.size());
        for (std::size_t i = 0; i < mono.size(); ++i) {
            for (std::size_t ch = 0; ch < c.channels; ++ch) {
                const std::size_t at = (i * c.channels + ch) * (c.bits / 8);
                // 8-bit PCM is unsigned with 128 for silence: the top byte of the 16-bit sample, offset.
                const int got =
                    c.bits == 8 ? bytes[at] - 128 : static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
                const int want = c.bits == 8 ? static_cast<int>(std::floor(mono[i] / 256.0)) : mono[i];
                ASSERT_EQ(got, want) << "sample " << i << " channel " << ch;
            }
        }
    }
}

// Files of every kind a person has: stereo is mixed to mono, other rates converted, played in queue order
// with noise gaps between them.
TEST_F(AudioDeviceTest, QueuedUtterancesOfAnyFormatArriveInOrder) {
    struct Utterance {
        const char* name;
        int rate, channels, format;
        double seconds;
    };
    const Utterance utterances[] = {
        {"one.flac", 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.3},
        {"two.ogg", 22050, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.6},
        {"three.wav", 11025, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.9},
    };
    for (const auto& u : utterances) {
        ASSERT_EQ(QueueUtterance(WriteTone(u.name, u.rate, u.channels, u.seconds, 300, 6000, u.format)), "");
    }
    ASSERT_EQ(ListMicQueue().size(), 3u);

    CaptureClient client(PcmFormat(16000), 1280, 10);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    const auto captured = client.Capture(40);  // 3.2 s
    const auto runs = LoudRuns(captured, 16000, 1e6);
    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(utterances[i].name);
        EXPECT_NEAR(runs[i].second / 16000.0, utterances[i].seconds, 0.03);
        if (i > 0) {
            EXPECT_NEAR((runs[i].first - runs[i - 1].first - runs[i - 1].second) / 16000.0, 0.3, 0.03);
        }
    }
    EXPECT_TRUE(ListMicQueue().empty());
}

TEST_F(AudioDeviceTest, FilesThatAreNotAudioAreRefusedAndNothingIsQueued) {
    const auto text = root_ / "notes.wav";
    std::ofstream(text) << "not a RIFF file at all";
    const auto empty = root_ / "empty.wav";
    std::ofstream(empty).flush();
    EXPECT_NE(QueueUtterance(text), "");
    EXPECT_NE(QueueUtterance(empty), "");
    EXPECT_NE(QueueUtterance(root_ / "missing.wav"), "");
    EXPECT_TRUE(ListMicQueue().empty());
}

// An entry that became unreadable after it was queued is skipped (and logged); the next one still plays.
TEST_F(AudioDeviceTest, AnEntryCorruptedInTheQueueIsSkipped) {
    ASSERT_EQ(QueueUtterance(WriteTone("a.wav", 8000, 1, 0.3, 300, 6000)), "");
    ASSERT_EQ(QueueUtterance(WriteTone("b.wav", 8000, 1, 0.3, 300, 6000)), "");
    std::ofstream(ListMicQueue().front(), std::ios::trunc) << "garbage";
    CaptureClient client(PcmFormat(8000), 640, 6);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    EXPECT_EQ(LoudRuns(client.Capture(15), 8000, 1e6).size(), 1u);
    std::ifstream log(MicLogFile());
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("skipped"), std::string::npos);
    EXPECT_NE(text.find("played"), std::string::npos);
}

TEST_F(AudioDeviceTest, ClearEmptiesTheQueue) {
    const auto tone = WriteTone("a.wav", 8000, 1, 0.2, 300, 6000);
    ASSERT_EQ(QueueUtterance(tone), "");
    ASSERT_EQ(QueueUtterance(tone), "");
    EXPECT_EQ(ClearMicQueue(), 2);
    EXPECT_TRUE(ListMicQueue().empty());
}

class NoiseLevelTest : public AudioDeviceTest, public ::testing::WithParamInterface<int> {};

// A real microphone never delivers digital silence: not one zero sample, at the configured level.
TEST_P(NoiseLevelTest, RoomNoiseIsNeverZeroAndHasTheConfiguredLevel) {
    config_.noise_rms = GetParam();
    Save();
    CaptureClient client(PcmFormat(8000), 640, 4);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    const auto captured = client.Capture(50);
    EXPECT_EQ(std::count(captured.begin(), captured.end(), 0), 0);
    const double rms = std::sqrt(Power(captured.data(), captured.size()));
    EXPECT_NEAR(rms, GetParam(), 0.15 * GetParam() + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Levels, NoiseLevelTest, ::testing::Values(1, 20, 400));

// Level 0 is a muted microphone: digital silence, as a muted phone microphone or ALSA's null device gives.
TEST_F(AudioDeviceTest, AMutedMicrophoneDeliversZeros) {
    config_.noise_rms = 0;
    Save();
    CaptureClient client(PcmFormat(8000), 640, 4);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    const auto captured = client.Capture(10);
    EXPECT_EQ(std::count(captured.begin(), captured.end(), 0), static_cast<std::ptrdiff_t>(captured.size()));
}

TEST(RoomNoise, TheSeedDecidesTheSequence) {
    RoomNoise a(7, 20), b(7, 20), c(8, 20);
    int same = 0, differ = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto x = a.Next();
        same += x == b.Next() ? 1 : 0;
        differ += x != c.Next() ? 1 : 0;
    }
    EXPECT_EQ(same, 1000);
    EXPECT_GT(differ, 900);
}

// Fast pacing runs only a few blocks ahead of the reader, so a reader that throws away what has piled up
// (as after a start beep) loses little of what was queued.
TEST_F(AudioDeviceTest, FastPacingKeepsOnlyAFewBlocksReadyAhead) {
    CaptureClient client(PcmFormat(8000), 640, 50);
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(client.log().WaitFor(WIM_DATA, 4));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(client.log().Count(WIM_DATA), 4u);
    client.Capture(3);
    EXPECT_TRUE(client.log().WaitFor(WIM_DATA, 7));
}

// Real time: blocks cannot come sooner than the audio they hold lasts.
TEST_F(AudioDeviceTest, RealTimePacingDeliversBlocksNoFasterThanTheyLast) {
    config_.pacing = Pacing::kRealTime;
    Save();
    CaptureClient client(PcmFormat(11025), 882, 50);  // 80 ms blocks
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    client.Capture(5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(395));
}

// Stop hands back the buffer being filled with what it holds; empty buffers stay queued until reset.
TEST_F(AudioDeviceTest, StopReturnsThePartlyFilledBuffer) {
    config_.pacing = Pacing::kRealTime;
    Save();
    CaptureClient client(PcmFormat(8000), 80000, 2);  // 10 s buffers
    ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(waveInStop(client.handle()), MMSYSERR_NOERROR);
    ASSERT_TRUE(client.log().WaitFor(WIM_DATA, 1));
    const auto notes = client.log().Notes();
    const WAVEHDR* partial = notes.back().header;
    EXPECT_GT(partial->dwBytesRecorded, 0u);
    EXPECT_LT(partial->dwBytesRecorded, partial->dwBufferLength);
    EXPECT_EQ(partial->dwBytesRecorded % 2, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.log().Count(WIM_DATA), 1u);
}

// The device tool runs in another process: what it queues while a program listens is heard by that program.
// The other process is forked before the capture threads exist (a child forked from a threaded process may
// find the allocator locked by a thread it does not have) and waits on a pipe for the moment to queue.
TEST_F(AudioDeviceTest, AnUtteranceQueuedByAnotherProcessIsHeardWhileListening) {
    const auto tone = WriteTone("late.wav", 8000, 1, 0.4, 300, 6000);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        const bool told = ::read(go[0], &byte, 1) == 1;
        _exit(told && QueueUtterance(tone).empty() ? 0 : 1);
    }
    ::close(go[0]);
    const auto queue_in_the_child = [&] {
        const char byte = 1;
        const bool sent = ::write(go[1], &byte, 1) == 1;
        ::close(go[1]);
        int status = 0;
        const bool reaped = waitpid(child, &status, 0) == child;
        return sent && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    std::vector<std::int16_t> before, after;
    {
        CaptureClient client(PcmFormat(8000), 640, 8);
        if (client.Start() != MMSYSERR_NOERROR) {
            queue_in_the_child();
            FAIL() << "capture did not start";
        }
        before = client.Capture(10);
        ASSERT_TRUE(queue_in_the_child());
        after = client.Capture(15);
    }
    EXPECT_TRUE(LoudRuns(before, 8000, 1e6).empty());
    const auto runs = LoudRuns(after, 8000, 1e6);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].second / 8000.0, 0.4, 0.02);
}

}  // namespace
}  // namespace vsd::audio::testing
