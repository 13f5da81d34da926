// `vtag features` as a user runs it: on every real recording and on broken files.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recognizer/tests/search_support.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind; status is -1 when the process did not exit by itself, for
// example when a signal ended it.
struct ToolRun {
    int status;
    std::string out, err;
};

std::string ReadText(const fs::path& p) {
    // Binary mode keeps positions in the string equal to offsets in the file, which
    // DataChunkOffset depends on. A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class VtagTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's files.
        dir_ = fs::temp_directory_path() / ("vtag_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs vtag; `slot` names the capture files, so runs of different slots may go on at the same time.
    ToolRun Vtag(const std::string& args, int slot = 0) {
        const fs::path out = dir_ / ("stdout" + std::to_string(slot)),
                       err = dir_ / ("stderr" + std::to_string(slot));
        const std::string cmd =
            std::string(VSD_BINARY_DIR "/bin/vtag ") + args + " >" + out.string() + " 2>" + err.string();
        // The command goes through the shell, which does the redirection, so callers put file
        // names in single quotes. system returns only after vtag has ended, so both capture files
        // are complete when they are read.
        const int raw = std::system(cmd.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
    }

    // A WAV file written by libsndfile in the given layout.
    fs::path Write(const std::string& name, int format, int channels, int rate, int frames = 4000) {
        const fs::path path = dir_ / name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        // frames counts sample frames, while sf_write_short takes single items: 4000 stereo frames
        // need 8000 values.
        std::vector<short> samples(static_cast<std::size_t>(frames) * channels);
        // A fixed pattern from -10000 to 9999, starting -10000, -2081, 5838. The subtraction is
        // done in size_t and wraps below zero; the cast to short brings the negative value back.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((i * 7919) % 20000 - 10000);
        sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
        // Closing completes the header, so the file must not be used before this.
        sf_close(f);
        return path;
    }

    // "" when `vtag features` prints what it should for the recording, else what went wrong.
    std::string CheckFeaturesOf(const std::string& file, int slot);

    fs::path dir_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // A last line without a newline still counts, and an empty text gives no lines at all.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<int> Numbers(const std::string& line) {
    std::vector<int> v;
    std::istringstream in(line);
    // Reading stops at the first word that is no integer, so a line with a bad word among its
    // numbers comes back short and fails the callers' count.
    for (int x; in >> x;)
        v.push_back(x);
    return v;
}

// Every recording of the spoken-digit set: one line of 24 bytes per vector, two vectors per whole block of
// 160 samples, less the skipped reset frame and the three frames of delay.
std::string VtagTest::CheckFeaturesOf(const std::string& file, int slot) {
    // Problems are returned as text, so a worker thread can put them in its own place and the main
    // thread can make the assertion.
    std::vector<std::int16_t> pcm;
    std::string error;
    if (!ReadPcmWav(file, pcm, error))
        return file + ": " + error;
    const ToolRun run = Vtag("features '" + file + "'", slot);
    if (run.status != 0 || !run.err.empty())
        return file + ": status " + std::to_string(run.status) + " " + run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // Division drops a part block: 1650 samples are 10 blocks, so 16 lines. The formula gives 0
    // for two blocks and would wrap around for fewer, hence the condition.
    const std::size_t blocks = pcm.size() / 160;
    if (lines.size() != (blocks >= 2 ? 2 * blocks - 4 : 0))
        return file + ": " + std::to_string(lines.size()) + " lines";
    for (const std::string& line : lines) {
        const std::vector<int> v = Numbers(line);
        // Each value must fit a signed byte.
        if (v.size() != 24 || std::any_of(v.begin(), v.end(), [](int x) { return x < -128 || x > 127; })) {
            return file + ": bad line " + line;
        }
    }
    return "";
}

TEST_F(VtagTest, FeaturesOfEverySpokenDigitFile) {
    const std::vector<std::string> files = testing::SpokenDigitFiles();
    // Without this, a missing data set would let the test pass with nothing checked.
    ASSERT_EQ(files.size(), 1500u);
    // Eight tool runs at a time; each worker checks every eighth file.
    constexpr int kWorkers = 8;
    std::vector<std::string> failures(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        // w is copied because the loop goes on changing it while the thread runs; the vectors are
        // shared by reference.
        workers.emplace_back([&, w] {
            // Worker 3 takes files 3, 11, 19 and so on, and stops at its first failure. It writes
            // only failures[3] and capture slot 3, so no lock is needed.
            for (std::size_t i = w; i < files.size() && failures[w].empty(); i += kWorkers) {
                failures[w] = CheckFeaturesOf(files[i], w);
            }
        });
    }
    // The failures may be read only after every worker has finished.
    for (std::thread& t : workers)
        t.join();
    for (const std::string& f : failures)
        EXPECT_EQ(f, "");
}

TEST_F(VtagTest, EnergyPrefixesEachLine) {
    const std::string file = testing::SpokenDigitFiles()[123];
    const ToolRun plain = Vtag("features '" + file + "'");
    // Reuses capture slot 0, which is fine because the first run's text has already been read into
    // plain.
    const ToolRun energy = Vtag("features --energy '" + file + "'");
    ASSERT_EQ(energy.status, 0);
    const auto a = Lines(plain.out), b = Lines(energy.out);
    ASSERT_EQ(a.size(), b.size());
    // Two failed runs with no output would otherwise compare as equal.
    ASSERT_FALSE(a.empty());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::vector<int> v = Numbers(b[i]);
        ASSERT_EQ(v.size(), 25u);
        // Without its first word the line must match the plain output character for character, so
        // the option adds a column and changes nothing else.
        EXPECT_EQ(b[i].substr(b[i].find(' ') + 1), a[i]);
        EXPECT_GT(v[0], 0);  // speech energy: a sum of 23 positive Q9 logs
    }
}

TEST_F(VtagTest, HelpDescribesTheTool) {
    const ToolRun top = Vtag("--help");
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("features"), std::string::npos);
    const ToolRun features = Vtag("features --help");
    EXPECT_EQ(features.status, 0);
    EXPECT_NE(features.out.find("--energy"), std::string::npos);
}

void Patch32(const fs::path& path, std::size_t offset, std::uint32_t value) {
    // Opening for both reading and writing keeps the existing content; an output-only stream would
    // cut the file to nothing.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    // Lowest byte first, as WAV stores its sizes, whatever the host's byte order: 1000 becomes E8
    // 03 00 00.
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char(value >> 24)};
    f.write(bytes, 4);
}

std::size_t DataChunkOffset(const fs::path& path) {
    // Position of the first "data" in the bytes, or npos. The chunk's 32-bit size follows the four
    // letters, so callers patch at this offset plus 4.
    return ReadText(path).find("data");
}

// Anything but 8000 Hz 16-bit mono PCM WAV: one error line naming the file, exit status 2, no output.
TEST_F(VtagTest, RejectsBadFiles) {
    const fs::path good = Write("good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000);
    struct Case {
        std::string name;
        fs::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"8-bit", Write("u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000), "16-bit PCM"},
        {"float", Write("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000), "16-bit PCM"},
        {"stereo", Write("stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000), "mono"},
        {"16 kHz", Write("16k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000), "8000 Hz"},
        {"not WAV", Write("raw.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000), "RIFF/WAVE"},
        {"missing", dir_ / "missing.wav", "cannot open"},
    };
    const fs::path truncated = dir_ / "truncated.wav";
    fs::copy_file(good, truncated);
    // Half the file still holds the whole header, but fewer samples than its size field declares.
    fs::resize_file(truncated, fs::file_size(good) / 2);
    cases.push_back({"truncated", truncated, "truncated"});

    const fs::path long_data = dir_ / "long_data.wav";
    fs::copy_file(good, long_data);
    const std::size_t data = DataChunkOffset(long_data);
    ASSERT_NE(data, std::string::npos);
    // Here the samples are complete and only the declared size is wrong: larger than the entire
    // file, so it cannot fit behind the header.
    Patch32(long_data, data + 4, static_cast<std::uint32_t>(fs::file_size(good)) + 1000);
    cases.push_back({"data chunk longer than the file", long_data, "data chunk is longer"});

    const fs::path header_only = dir_ / "header_only.wav";
    fs::copy_file(good, header_only);
    // Ten bytes end in the middle of the word WAVE, which occupies bytes 8 to 11.
    fs::resize_file(header_only, 10);
    cases.push_back({"cut inside the header", header_only, "RIFF/WAVE"});

    const fs::path no_format = dir_ / "no_fmt.wav";
    fs::copy_file(good, no_format);
    {
        // The first chunk's name is at offset 12, right after the RIFF/WAVE header; renaming it
        // hides the format from a reader. The inner block closes the stream, so the change is on
        // disk before vtag runs.
        std::fstream f(no_format, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.write("junk", 4);
    }
    cases.push_back({"no format chunk", no_format, "format chunk"});

    const fs::path odd_data = dir_ / "odd_data.wav";
    fs::copy_file(good, odd_data);
    // The 44 is the header length. The 4000 samples take 8000 bytes, so the patched size is 7999,
    // an odd number that cannot hold whole 16-bit samples.
    Patch32(odd_data, DataChunkOffset(odd_data) + 4,
            static_cast<std::uint32_t>(fs::file_size(good) - 44 - 1));
    cases.push_back({"half a sample", odd_data, "whole 16-bit samples"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Vtag("features '" + c.path.string() + "'");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        // rfind from position 0 can match only at the start, so this tests that the line begins
        // with the tool's name and the path.
        EXPECT_EQ(lines[0].rfind("vtag: " + c.path.string() + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    // The file the damaged copies were made from is accepted, so they were refused for their
    // damage.
    EXPECT_EQ(Vtag("features '" + good.string() + "'").status, 0);
}

TEST(WavIoTest, WriteThenReadRoundTrips) {
    const fs::path path = fs::temp_directory_path() / ("wav_io_test_" + std::to_string(::getpid()) + ".wav");
    // Holds both ends of the 16-bit range and small values of either sign, where a slip in sign or
    // byte order would show.
    std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234, -4321};
    std::string error;
    ASSERT_TRUE(WritePcmWav(path.string(), samples, error)) << error;
    std::vector<std::int16_t> back;
    ASSERT_TRUE(ReadPcmWav(path.string(), back, error)) << error;
    EXPECT_EQ(back, samples);
    EXPECT_FALSE(ReadPcmWav(path.string(), back, error, 16000));  // the caller's rate is enforced
    EXPECT_NE(error.find("8000 Hz"), std::string::npos);
    // back still held the samples of the successful read, so this shows that a failed read clears
    // its output.
    EXPECT_TRUE(back.empty());
    fs::remove(path);
    EXPECT_FALSE(WritePcmWav("/nonexistent-dir/x.wav", samples, error));
}

}  // namespace
}  // namespace vsd
