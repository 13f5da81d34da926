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
    PlaybackClient player(PcmFormat(11025));
    ASSERT_EQ(player.result(), MMSYSERR_NOERROR);
    player.Write(std::vector<BYTE>(1312));
    EXPECT_TRUE(player.log().WaitFor(WOM_DONE, 1));
    player.Close();
    EXPECT_EQ(player.log().Notes().back().message, WOM_CLOSE);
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
