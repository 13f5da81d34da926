// The sound card path without a sound card: ALSA's "null" PCM stands in for a card, and a card that is not
// there fails the open cleanly.
#include "platform/audio/tests/audio_fixture.h"

namespace vsd::audio::testing {
namespace {

class AlsaTest : public AudioDeviceTest {
  protected:
    void UseAlsa(const std::string& capture, const std::string& playback) {
        config_.backend = Backend::kAlsa;
        config_.alsa_capture = capture;
        config_.alsa_playback = playback;
        Save();
    }
};

TEST_F(AlsaTest, CaptureAndPlaybackRunThroughAnAlsaPcm) {
    UseAlsa("null", "null");
    {
        CaptureClient client(PcmFormat(16000), 1280, 4);
        ASSERT_EQ(client.result(), MMSYSERR_NOERROR);
        ASSERT_EQ(client.Start(), MMSYSERR_NOERROR);
        EXPECT_EQ(client.Capture(3).size(), 3u * 1280);
    }
    NoteLog log;
    HWAVEOUT out = nullptr;
    const auto format = PcmFormat(11025);
    ASSERT_EQ(waveOutOpen(&out, 0, &format, reinterpret_cast<DWORD_PTR>(&RecordOutNote),
                          reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<BYTE> data(1312);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = 1312;
    ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(log.WaitFor(WOM_DONE, 1));
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(log.Notes().back().message, WOM_CLOSE);
}

TEST_F(AlsaTest, AMissingCardFailsTheOpenCleanly) {
    UseAlsa("hw:7,0", "hw:7,0");
    const auto format = PcmFormat(8000);
    HWAVEIN in = reinterpret_cast<HWAVEIN>(1);
    EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(in, nullptr);
    HWAVEOUT out = reinterpret_cast<HWAVEOUT>(1);
    EXPECT_EQ(waveOutOpen(&out, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(out, nullptr);
    // The microphone is free again for the next client.
    UseAlsa("null", "null");
    EXPECT_EQ(waveInOpen(&in, 0, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace vsd::audio::testing
