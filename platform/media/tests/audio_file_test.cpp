// Audio files of the device: what libsndfile and libmpg123 read is decoded; anything else is refused with its
// reason.
#include "platform/media/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <vector>

#include "platform/core/text.h"
#include "platform/testing/temp_device.h"

namespace vsd::media {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary device folder of its own. Tests write files through their host path
// and open them through the device path, so Host must point to the place that \My Documents stands
// for.
class AudioFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testing::MakeTempDevice("media");
        // A fatal failure here makes gtest skip the test's body, so no test writes below an empty
        // root.
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override {
        // The device root belongs to the whole process, so it is reset before the folder it named
        // is deleted.
        SetDeviceRootForProcess({});
        fs::remove_all(root_);
    }
    fs::path Host(const char* name) const { return root_ / "fs" / "My Documents" / name; }

    // `frames` frames of a ramp in `format`; false when libsndfile cannot write that format.
    bool Write(const char* name, int format, int rate, int channels, int frames) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        if (!sf_format_check(&info))
            return false;
        SNDFILE* file = sf_open(Host(name).c_str(), SFM_WRITE, &info);
        if (file == nullptr)
            return false;
        std::vector<short> samples(static_cast<std::size_t>(frames * channels));
        // The ramp climbs by 37 from -10000 and wraps after 541 samples: sample 540 is 9980,
        // sample 541 is -9983. The subtraction is done unsigned, and the cast to short brings the
        // negative values back. The index counts interleaved samples, so neighbouring channels
        // differ.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((i * 37) % 20000 - 10000);
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
        return true;
    }

    fs::path root_;
};

TEST_F(AudioFileTest, ReadsWhatTheDecodersReadAsSixteenBitMonoOrStereo) {
    struct Case {
        const char* name;
        int format, rate, channels;
        unsigned expected_channels;
    };
    const Case cases[] = {
        {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 1},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2},
        {"surround.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 4, 2},  // cut to the first two channels
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 1},
        {"song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reported without leaving the test, so the remaining formats are still tried.
        if (!Write(c.name, c.format, c.rate, c.channels, 4410)) {
            ADD_FAILURE() << "libsndfile cannot write " << c.name;
            continue;
        }
        // Starts as an error so that the check for kNone proves that Open has set it.
        AudioFileError error = AudioFileError::kNotFound;
        const auto file = AudioFile::Open((u"\\My Documents\\" + FromUtf8(c.name)).c_str(), &error);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(error, AudioFileError::kNone);
        EXPECT_EQ(file->rate(), static_cast<unsigned>(c.rate));
        EXPECT_EQ(file->channels(), c.expected_channels);
        // Read is asked for frames, not samples, so the block needs room for 1000 frames times the
        // channels, 2000 samples in stereo.
        std::vector<std::int16_t> block(1000 * file->channels());
        std::size_t total = 0;
        for (std::size_t got; (got = file->Read(block.data(), 1000)) > 0;)
            total += got;
        // The bounds count frames: each file was written with 4410 of them, and a count in samples
        // would give 8820 for stereo and fail.
        EXPECT_GE(total, 4000u);  // MPEG adds and drops a little at the edges
        EXPECT_LE(total, 6000u);
        // The loop above has read to the end, so a full block now shows that reading starts over.
        ASSERT_TRUE(file->Rewind());
        EXPECT_EQ(file->Read(block.data(), 1000), 1000u);
    }
}

TEST_F(AudioFileTest, Mpg123ReadsMpegAudioAndRefusesTheRest) {
    ASSERT_TRUE(Write("song.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, 22050));
    ASSERT_TRUE(Write("song.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 22050));
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything opens it.
    std::ofstream(Host("notes.mp3")) << "these are not the sounds you are looking for";
    AudioFileError error = AudioFileError::kNotFound;
    auto file = AudioFile::Open(u"\\My Documents\\song.mp3", &error, AudioDecoders::kMpg123Only);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->rate(), 22050u);
    EXPECT_EQ(file->channels(), 1u);
    // One second of mono sound, 22050 frames at 22050 Hz; the 2000 either way allow for the
    // padding of MPEG encoding.
    EXPECT_NEAR(static_cast<double>(file->frames()), 22050, 2000);
    std::vector<std::int16_t> block(4096);
    std::size_t total = 0;
    for (std::size_t got; (got = file->Read(block.data(), 4096)) > 0;)
        total += got;
    EXPECT_NEAR(static_cast<double>(total), 22050, 2000);
    ASSERT_TRUE(file->Rewind());
    EXPECT_EQ(file->Read(block.data(), 4096), 4096u);
    // The WAV is sound audio that the default decoders would take, so its refusal shows that the
    // choice of decoders holds. The text file shows that the name's ending is not enough.
    for (LPCWSTR other : {u"\\My Documents\\song.wav", u"\\My Documents\\notes.mp3"}) {
        EXPECT_EQ(AudioFile::Open(other, &error, AudioDecoders::kMpg123Only), nullptr) << ToUtf8(other);
        EXPECT_EQ(error, AudioFileError::kNotAudio) << ToUtf8(other);
    }
}

TEST_F(AudioFileTest, RefusesWhatItCannotPlay) {
    std::ofstream(Host("notes.wav")) << "these are not the sounds you are looking for";
    std::ofstream(Host("empty.mp3"));
    // A well-formed WAV at a rate the player does not take, which keeps kUnsupported apart from
    // the kNotAudio of unreadable content.
    ASSERT_TRUE(Write("bat.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 1, 1000));
    // A folder with an audio file's name must be reported as kNotFound, like a missing file.
    fs::create_directory(Host("folder.wav"));
    struct Case {
        LPCWSTR path;
        AudioFileError expected;
    };
    const Case cases[] = {
        {u"\\My Documents\\missing.wav", AudioFileError::kNotFound},
        {u"\\My Documents\\folder.wav", AudioFileError::kNotFound},
        {u"\\No Such Folder\\a.wav", AudioFileError::kNotFound},
        {u"\\My Documents\\notes.wav", AudioFileError::kNotAudio},
        {u"\\My Documents\\empty.mp3", AudioFileError::kNotAudio},
        {u"\\My Documents\\bat.wav", AudioFileError::kUnsupported},
    };
    for (const Case& c : cases) {
        // Starts as kNone, which no case expects, so an error left unset fails the check.
        AudioFileError error = AudioFileError::kNone;
        EXPECT_EQ(AudioFile::Open(c.path, &error), nullptr) << ToUtf8(c.path);
        EXPECT_EQ(error, c.expected) << ToUtf8(c.path);
    }
}

}  // namespace
}  // namespace vsd::media
