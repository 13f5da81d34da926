#include "engine/input_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/installed_settings.h"
#include "recognizer/wav_io.h"

namespace vsd::engine {
namespace {

using Mode = InputGain::Mode;

std::vector<std::int16_t> Recording(const std::string& name) {
    std::vector<std::int16_t> pcm;
    std::string error;
    EXPECT_TRUE(ReadPcmWav((std::filesystem::path(VSD_SPEECH_DIR) / name).string(), pcm, error)) << error;
    return pcm;
}

std::vector<std::int16_t> Applied(const InputGain& gain, std::vector<std::int16_t> pcm) {
    InputGainStage stage(gain);
    stage.Apply(pcm);
    return pcm;
}

TEST(InputGainTest, ParsesTheFormsOfTheRegistryValue) {
    const struct {
        const char* text;
        std::optional<InputGain> expected;
    } cases[] = {
        {"off", InputGain{}},
        {" OFF ", InputGain{}},
        {"0", InputGain{Mode::kFixed, 0}},
        {"12", InputGain{Mode::kFixed, 12}},
        {"+30", InputGain{Mode::kFixed, 30}},
        {"auto", InputGain{Mode::kAutomatic, kAutoMaxGainDb}},
        {"Auto 6", InputGain{Mode::kAutomatic, 6}},
        {"auto  +24", InputGain{Mode::kAutomatic, 24}},
        {"31", std::nullopt},
        {"-6", std::nullopt},
        {"12 dB", std::nullopt},
        {"auto31", std::nullopt},
        {"auto x", std::nullopt},
        {"", std::nullopt},
        {"on", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto gain = ParseInputGain(c.text);
        EXPECT_EQ(gain, c.expected);
        if (gain) {
            EXPECT_EQ(ParseInputGain(InputGainText(*gain)), gain);  // the text form reads back
        }
    }
    // The installed setting is one of these forms.
    EXPECT_TRUE(ParseInputGain(kInstalledInputGain));
    EXPECT_EQ(InstalledInputGain(), *ParseInputGain(kInstalledInputGain));
}

// "off", and a fixed 0 dB, leave every sample of a real recording as it was.
TEST(InputGainTest, OffLeavesEverySampleUntouched) {
    const auto pcm = Recording("3_jackson_0.wav");
    ASSERT_FALSE(pcm.empty());
    EXPECT_EQ(Applied(InputGain{}, pcm), pcm);
    EXPECT_EQ(Applied(InputGain{Mode::kFixed, 0}, pcm), pcm);
}

TEST(InputGainTest, FixedGainRoundsAndSaturates) {
    const std::vector<std::int16_t> in = {0, 1, -1, 2, 100, -100, 5000, -5000, 16000, -17000, 32767, -32768};
    // +6 dB is 8173/4096 (1.995): round half up, then clamp to 16 bits.
    const std::vector<std::int16_t> expected = {0,    2,     -2,    4,      200,   -200,
                                                9977, -9977, 31926, -32768, 32767, -32768};
    EXPECT_EQ(Applied(InputGain{Mode::kFixed, 6}, in), expected);
    EXPECT_EQ(GainQ12(20), 40960);
    EXPECT_EQ(GainQ12(0), 4096);
}

// The automatic gain holds the voice under its target peak, lifts a quiet voice by up to its most gain, and
// gives the same samples however the stream is cut into calls.
TEST(InputGainTest, AutomaticGainFollowsThePeakWhateverTheCuts) {
    auto loud = Recording("3_jackson_0.wav");
    const InputGain automatic{Mode::kAutomatic, 20};
    const auto whole = Applied(automatic, loud);
    std::int32_t peak = 0;
    for (const std::int16_t v : whole) {
        peak = std::max(peak, std::abs(static_cast<std::int32_t>(v)));
    }
    EXPECT_LE(peak, kAutoTargetPeak + 1);
    EXPECT_GT(peak, kAutoTargetPeak / 2);

    InputGainStage stage(automatic);
    std::vector<std::int16_t> pieces = loud;
    std::size_t at = 0;
    for (std::size_t length = 1; at < pieces.size(); length = length * 7 % 641 + 1) {
        const std::size_t n = std::min(length, pieces.size() - at);
        stage.Apply(std::span(pieces).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(pieces, whole);

    // A voice 30 dB quieter gets the most gain (20 dB) and stays under the target.
    std::vector<std::int16_t> quiet(loud.size());
    std::transform(loud.begin(), loud.end(), quiet.begin(), [](std::int16_t v) { return v / 32; });
    const auto lifted = Applied(automatic, quiet);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        ASSERT_LE(std::abs(lifted[i]), std::abs(quiet[i]) * 10 + 1) << i;
    }
    // A stage that is reset starts again from the most gain.
    stage.Reset();
    std::vector<std::int16_t> again = loud;
    stage.Apply(again);
    EXPECT_EQ(again, whole);
}

}  // namespace
}  // namespace vsd::engine
