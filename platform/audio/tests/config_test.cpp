// The audio configuration file: every key the tool writes reads back, and bad values are refused with a
// reason.
#include <fstream>

#include "platform/audio/tests/audio_fixture.h"

namespace vsd::audio::testing {
namespace {

// Exercises the text form of the audio configuration from three sides: keys set one at a time and
// carried through a save and a load, values that must be refused, and a file written by hand.
// SetConfigValue answers an empty string when it takes a value and a reason when it does not.
// FormatAudioConfig turns a whole configuration into text, so two of them can be compared at once,
// and the checks on single fields show that the text also reached the right member.
TEST_F(AudioDeviceTest, ConfigurationRoundTripsThroughTheFile) {
    AudioConfig config;
    const std::pair<const char*, const char*> settings[] = {
        {"backend", "alsa"},
        {"pacing", "fast"},
        {"inputs", "Mic A, Mic B"},
        {"outputs", "Audio Output, Bluetooth Audio"},
        {"input.1.failure", "nodata"},
        {"input.0.failure", "busy:3"},
        {"output.0.failure", "refused:7"},
        {"maker_driver", "bluetooth"},
        {"mic.noise_rms", "35"},
        {"mic.seed", "99"},
        {"mic.lead_in_ms", "250"},
        {"mic.gap_ms", "0"},
        {"alsa.capture", "hw:1,0"},
        {"alsa.playback", "plughw:0"},
    };
    for (const auto& [key, value] : settings)
        ASSERT_EQ(SetConfigValue(config, key, value), "") << key;
    ASSERT_TRUE(SaveAudioConfig(config));
    const AudioConfig loaded = LoadAudioConfig();
    EXPECT_EQ(FormatAudioConfig(loaded), FormatAudioConfig(config));
    EXPECT_EQ(loaded.inputs[1].failure, Failure::kNoData);
    // The number after the colon lands in a field of its own beside the failure kind: "busy:3"
    // gives a busy_count of 3, and "refused:7" gives a refused_code of 7.
    EXPECT_EQ(loaded.inputs[0].busy_count, 3);
    EXPECT_EQ(loaded.outputs[0].refused_code, 7u);
    EXPECT_EQ(loaded.outputs[1].name, "Bluetooth Audio");
    EXPECT_EQ(loaded.noise_seed, 99u);
}

TEST_F(AudioDeviceTest, BadValuesAreRefusedWithAReason) {
    const std::pair<const char*, const char*> settings[] = {
        {"backend", "pulse"},
        {"pacing", "slow"},
        {"inputs", ""},
        {"outputs", "A,,B"},
        {"input.3.failure", "busy"},
        {"output.0.failure", "sometimes"},
        {"output.0.failure", "refused:0"},
        {"input.x.failure", "busy"},
        {"mic.noise_rms", "3001"},
        {"mic.noise_rms", "12abc"},
        {"mic.gap_ms", "-1"},
        {"maker_driver", "yes"},
        {"volume", "3"},
        {"outputs", "Audio\nbackend = alsa"},
        {"inputs", "Mic #2"},
        {"outputs", "say \"hi\""},
        {"alsa.capture", "hw:0\tx"},
    };
    AudioConfig config;
    const std::string before = FormatAudioConfig(config);
    for (const auto& [key, value] : settings)
        EXPECT_NE(SetConfigValue(config, key, value), "") << key << "=" << value;
    // All the refusals work on the same config, so one that had changed a field before answering
    // shows up here, though not which entry did it.
    EXPECT_EQ(FormatAudioConfig(config), before);
}

// A hand-edited file: comments, blanks, any order, a bad line that keeps its default.
TEST_F(AudioDeviceTest, AHandWrittenFileIsRead) {
    std::ofstream(AudioConfigFile(), std::ios::trunc) << "# test device\n"
                                                         "output.1.failure = busy   # failures before names\n"
                                                         "\n"
                                                         "outputs = Audio Output , Bluetooth Audio\n"
                                                         "pacing = sometimes\n"
                                                         "mic.gap_ms=120\n";
    const AudioConfig config = LoadAudioConfig();
    ASSERT_EQ(config.outputs.size(), 2u);
    EXPECT_EQ(config.outputs[0].name, "Audio Output");
    // The failure for output 1 is read before the line that names the outputs, and has to survive
    // it; the remark after the # is not part of the value.
    EXPECT_EQ(config.outputs[1].failure, Failure::kBusy);
    // "sometimes" is no pacing, so the default stays, and reading goes on: the next line, with no
    // blanks around its equals sign, still takes effect.
    EXPECT_EQ(config.pacing, Pacing::kRealTime);
    EXPECT_EQ(config.gap_ms, 120);
    EXPECT_EQ(config.inputs[0].name, "Microphone");
}

}  // namespace
}  // namespace vsd::audio::testing
