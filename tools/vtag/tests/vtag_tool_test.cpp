// The vtag tool as a person runs it: status lines, exit statuses, and bad input that leaves the model file
// untouched.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "recognizer/background_noise.h"
#include "recognizer/codebook.h"
#include "recognizer/tests/speech_fixture.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

// One finished run; exit is -1 unless the process ended by itself with a status.
struct ToolRun {
    int exit = -1;
    std::string out;
    std::string err;
};

// The words of a one-line output; empty unless it is exactly one line ending in a newline.
std::vector<std::string> Words(const std::string& out) {
    // The first newline must also be the last character: "0 512\n" gives two words, while "0 512"
    // without its newline or a text of two lines gives none. Callers check the number of words, so
    // an output of the wrong shape fails there.
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1) {
        return {};
    }
    std::istringstream in(out);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

bool IsInteger(const std::string& text) {
    std::size_t used = 0;
    try {
        // stol throws on a text without digits and on overflow, and otherwise tells how many
        // characters it used: for "12x" that is 2 of 3, so the text is no integer.
        std::stol(text, &used);
    } catch (...) {
        return false;
    }
    return used == text.size();
}

// Gives each test a folder of its own with a model path inside it. The helpers write recordings
// there, run vtag as a child process, and hand back its exit status and texts.
class VtagToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               (std::string("vtag-") + info->name() + "-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would bring its old model into this
        // test.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Only named here and not created, so the first training run in a test also shows that
        // vtag makes the folder.
        model_ = (dir_ / "model").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ToolRun Vtag(const std::string& args) const {
        const std::string err_path = (dir_ / "stderr.txt").string();
        // The shell sees the arguments without added quotes, so paths and names must hold no
        // blanks. Standard output comes through the pipe and errors go to a file, which keeps the
        // two apart; the file is overwritten by each run.
        const std::string command = std::string(VSD_BINARY_DIR) + "/bin/vtag " + args + " 2>" + err_path;
        ToolRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        char buffer[4096];
        // The pipe is read to its end before pclose, so vtag cannot get stuck on a full pipe.
        // pclose then waits for the exit, after which the error file is complete.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            run.out.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(err_path);
        run.err.assign(std::istreambuf_iterator<char>(err), {});
        return run;
    }

    std::string Wav(const std::string& name, const std::vector<std::int16_t>& pcm) const {
        const std::string path = (dir_ / name).string();
        std::string error;
        // A failed write is recorded but the path is still returned, so the test goes on and the
        // vtag run shows the consequence too.
        EXPECT_TRUE(WritePcmWav(path, pcm, error)) << error;
        return path;
    }
    std::string Digit(int digit, int repetition) const {
        // The name comes from digit and repetition, as in 3_0.wav, so asking for the same pair
        // again rewrites the same file with the same sound.
        return Wav(std::to_string(digit) + "_" + std::to_string(repetition) + ".wav",
                   testing::PaddedDigit(digit, "george", repetition));
    }
    // Must follow the naming of ModelStore::FileName; the default of 1 matches that of --count.
    std::string ModelFile(int count = 1) const {
        return model_ + "/CommandModel" + std::to_string(count) + ".bin";
    }
    std::string Bytes(const std::string& path) const {
        // A file that does not exist reads as an empty string, not as an error.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
    std::string model_;
};

// Walks one model through its whole life. The steps build on each other: the two tags trained
// first are the ones later recognized, listed, played, disabled and deleted.
TEST_F(VtagToolTest, TrainRecognizeListPlayDeleteEnable) {
    const ToolRun trained = Vtag("train --model " + model_ + " --id 10:3 " + Digit(3, 0));
    EXPECT_EQ(trained.exit, 0) << trained.err;
    const auto words = Words(trained.out);
    ASSERT_EQ(words.size(), 2u) << trained.out;
    EXPECT_EQ(words[0], "0");
    EXPECT_TRUE(IsInteger(words[1]) && std::stol(words[1]) > 0) << trained.out;
    // A second tag gives recognition something to choose between and the listing a second slot.
    ASSERT_EQ(Vtag("train --model " + model_ + " --id 10:7 " + Digit(7, 0)).exit, 0);

    // Repetition 11 is not the recording that was trained, so the match is between two separate
    // utterances of the word.
    const ToolRun recognized = Vtag("recognize --model " + model_ + " " + Digit(3, 11));
    EXPECT_EQ(recognized.exit, 0) << recognized.err;
    const auto match = Words(recognized.out);
    ASSERT_EQ(match.size(), 3u) << recognized.out;
    EXPECT_EQ(match[0], "0");
    EXPECT_EQ(match[1], "10:3");
    EXPECT_TRUE(IsInteger(match[2])) << recognized.out;

    // Nine seconds of quiet noise, 72000 samples, are enough for the recognizer to decide that
    // nobody spoke. A shorter recording ends with -10 instead, as the next case shows.
    const ToolRun noise = Vtag("recognize --model " + model_ + " " +
                               Wav("noise.wav", MakeBackgroundNoise(8000 * 9, kQuietRoomRms, 3)));
    EXPECT_EQ(noise.exit, 1);
    EXPECT_EQ(noise.out, "-12 no speech, or too short\n");

    // A recording that ends before a decision reports -10 and says why.
    const ToolRun early = Vtag("recognize --model " + model_ + " " +
                               Wav("short.wav", MakeBackgroundNoise(4000, kQuietRoomRms, 4)));
    // Only half a second of noise, 4000 samples at 8000 Hz. Both outcomes exit with 1, because the
    // file was readable and the recognizer gave a negative answer; 2 is kept for bad input.
    EXPECT_EQ(early.exit, 1);
    EXPECT_EQ(early.out, "-10 the recording ended before the recognizer decided\n");
    EXPECT_NE(early.err.find("more audio was needed"), std::string::npos) << early.err;
    EXPECT_NE(early.err.find("vtag pad"), std::string::npos) << "how to add the room noise: " << early.err;

    const ToolRun list = Vtag("list --model " + model_);
    EXPECT_EQ(list.exit, 0);
    // Slots follow the order of training, and the listing starts with slot 0.
    EXPECT_EQ(list.out.rfind("slot 0 10:3 enabled score ", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("slot 1 10:7 enabled score "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("2 tag(s)"), std::string::npos) << list.out;

    const std::string played = (dir_ / "played.wav").string();
    const ToolRun play = Vtag("play --model " + model_ + " --id 10:3 " + played);
    ASSERT_EQ(play.exit, 0) << play.err;
    const auto frames = Words(play.out);
    ASSERT_EQ(frames.size(), 2u) << play.out;
    EXPECT_EQ(frames[0], "0");
    std::vector<std::int16_t> audio;
    std::string error;
    ASSERT_TRUE(ReadPcmWav(played, audio, error)) << error;
    // The second word counts frames of 160 samples, so a figure of 50 would mean 8000 samples, one
    // second of sound.
    EXPECT_EQ(audio.size(), std::stoul(frames[1]) * 160);

    EXPECT_EQ(Vtag("enable --model " + model_ + " --id 10:3 --off").out, "0\n");
    // Disabling keeps the tag in its slot; only its state in the listing changes, and it can be
    // enabled again.
    EXPECT_NE(Vtag("list --model " + model_).out.find("10:3 disabled"), std::string::npos);
    EXPECT_EQ(Vtag("enable --model " + model_ + " --id 10:3").exit, 0);
    EXPECT_EQ(Vtag("delete --model " + model_ + " --id 10:3").out, "0\n");
    // The same well-formed command now finds no tag, so the exit status is 1 and not 2.
    const ToolRun again = Vtag("delete --model " + model_ + " --id 10:3");
    EXPECT_EQ(again.exit, 1);
    EXPECT_EQ(again.out, "-73 tag not found, or the model is full\n");
    EXPECT_EQ(Vtag("play --model " + model_ + " --id 10:3 " + played).out,
              "-73 tag not found, or the model is full\n");
}

TEST_F(VtagToolTest, TwoUtteranceTrainingTakesBothFiles) {
    const ToolRun trained =
        Vtag("train --model " + model_ + " --count 2 --id 1:5 " + Digit(5, 0) + " " + Digit(5, 1));
    EXPECT_EQ(trained.exit, 0) << trained.err;
    const auto words = Words(trained.out);
    ASSERT_EQ(words.size(), 2u) << trained.out;
    EXPECT_EQ(words[0], "0");
    // The training count is part of the file name, so this model is kept apart from one trained
    // with single utterances.
    EXPECT_TRUE(std::filesystem::exists(ModelFile(2)));
    // A second utterance of another word is refused and stores nothing.
    const ToolRun mismatch =
        Vtag("train --model " + model_ + " --count 2 --id 1:6 " + Digit(1, 0) + " " + Digit(8, 0));
    // Both recordings are valid files and the refusal comes from the recognizer, hence 1 rather
    // than 2.
    EXPECT_EQ(mismatch.exit, 1);
    EXPECT_EQ(mismatch.out, "-15 the second utterance does not match the first\n");
}

TEST_F(VtagToolTest, BadInputExitsWith2AndLeavesTheModelUntouched) {
    ASSERT_EQ(Vtag("train --model " + model_ + " --id 10:3 " + Digit(3, 0)).exit, 0);
    // The bytes of a working model, against which the file is compared after every bad command.
    const std::string before = Bytes(ModelFile());
    const std::string text = (dir_ / "text.wav").string();
    std::ofstream(text) << "not a wave file";
    // A valid recording, so that a command using it fails for the reason its case names and not
    // for its sound.
    const std::string good = Digit(3, 12);
    // Several cases sit just outside a limit: size 9999 where 10000 is the least, rejection 101
    // and gain +31 where 100 and 30 are the most. Size 10000 is itself allowed, but the model was
    // made with the default size.
    const struct {
        const char* what;
        std::string args;
    } cases[] = {
        {"missing input", "train --model " + model_ + " --id 10:4 " + (dir_ / "missing.wav").string()},
        {"not a WAV file", "train --model " + model_ + " --id 10:4 " + text},
        {"malformed id", "train --model " + model_ + " --id 10-4 " + good},
        {"the no-tag id", "train --model " + model_ + " --id 4294967295:4294967295 " + good},
        {"second file for one utterance", "train --model " + model_ + " --id 10:4 " + good + " " + good},
        {"one file for two utterances", "train --model " + model_ + " --count 2 --id 10:4 " + good},
        {"model of another size", "train --model " + model_ + " --size 10000 --id 10:4 " + good},
        {"size below 10000", "train --model " + model_ + " --size 9999 --id 10:4 " + good},
        {"rejection above 100", "recognize --model " + model_ + " --rejection 101 " + good},
        {"an input gain that is no setting",
         "train --model " + model_ + " --id 10:4 --input-gain +31 " + good},
        {"an input gain that is no setting (recognize)",
         "recognize --model " + model_ + " --input-gain loud " + good},
        {"recognize from a missing model", "recognize --model " + (dir_ / "none").string() + " " + good},
        {"list a missing model", "list --model " + (dir_ / "none").string()},
        {"list an empty model file", "list --model " + (dir_ / "empty").string()},
        {"train into an empty model file",
         "train --model " + (dir_ / "empty").string() + " --id 10:4 " + good},
        {"a required option left out", "list"},
        {"an unknown option", "list --model " + model_ + " --colour"},
        {"an unknown command", "frobnicate"},
    };
    // The cases above hold only path texts, so the folder and its zero-byte model file need to
    // exist no sooner than the loop.
    std::filesystem::create_directories(dir_ / "empty");
    std::ofstream(dir_ / "empty" / "CommandModel1.bin").close();
    for (const auto& c : cases) {
        const ToolRun run = Vtag(c.args);
        EXPECT_EQ(run.exit, 2) << c.what << ": " << run.out << run.err;
        // Standard output stays empty so that a script reading status lines is not given one for a
        // command that never reached the recognizer.
        EXPECT_TRUE(run.out.empty()) << c.what << ": " << run.out;
        EXPECT_FALSE(run.err.empty()) << c.what;
        EXPECT_EQ(Bytes(ModelFile()), before) << c.what;
    }
    // Reading from a missing model must not create even its folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none"));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "empty" / "CommandModel1.bin"), 0u)
        << "an empty file is left alone";
    EXPECT_NE(Vtag("frobnicate").err.find("frobnicate is not a command"), std::string::npos);
    // The case with --count 2 and a single file was refused before a model for two utterances was
    // created.
    EXPECT_FALSE(std::filesystem::exists(ModelFile(2)));
}

// The engine's model file on a device: the tags are listed with what they dial, and can be disabled and
// deleted.
TEST_F(VtagToolTest, LiveTagsAreListedByWhatTheyDialAndCanBeDisabledAndDeleted) {
    // A shell prefix that points a single command at this test's device folder. It is repeated
    // before each command below, because such an assignment holds only for the command it
    // precedes.
    const std::string device = "VSD_DEVICE='" + (dir_ / "device").string() + "' ";
    ASSERT_EQ(std::system((device + "'" VSD_BINARY_DIR "/bin/vsd-device' create >/dev/null && " + device +
                           "'" VSD_BINARY_DIR "/bin/vsd-device' audio config --pacing fast >/dev/null")
                              .c_str()),
              0);
    const auto run = [&](const std::string& args) {
        // Vtag puts the program's name first and leaves no room for a prefix, so the variable is
        // set in this process and inherited by the child. It is removed afterwards, so that other
        // runs are not pointed at the device.
        setenv("VSD_DEVICE", (dir_ / "device").c_str(), 1);
        ToolRun result = Vtag("live " + args);
        unsetenv("VSD_DEVICE");
        return result;
    };
    // With --say the recording takes the place of a person at the device's microphone, so live
    // training runs without sound hardware.
    const ToolRun trained = run("train 2:17 --say " + Digit(3, 0));
    ASSERT_EQ(trained.exit, 0) << trained.out << trained.err;
    ToolRun list = run("list");
    EXPECT_NE(list.out.find("2:17"), std::string::npos) << list.out;
    // No contact was added to the new device, so the listing has to describe the tag without a
    // name.
    EXPECT_NE(list.out.find("Mobile number of a contact not in the contact store"), std::string::npos)
        << list.out;
    // A microphone held by another listener: the run fails and takes its utterance back out of the queue.
    ASSERT_EQ(std::system((device + "'" VSD_BINARY_DIR
                                    "/bin/vsd-device' audio config --set input.0.failure=busy >/dev/null")
                              .c_str()),
              0);
    const ToolRun busy = run("recognize --say " + Digit(3, 1));
    EXPECT_EQ(busy.exit, 1);
    EXPECT_NE(busy.out.find("capture could not be started"), std::string::npos) << busy.out;
    // An utterance left in the queue would be heard by whoever opens the microphone next.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "device" / "audio" / "mic" / "queue"))
        << "nothing left for the other listener";
    // The simulated failure is kept in the device's settings between runs, so it has to be
    // switched off explicitly.
    ASSERT_EQ(std::system((device + "'" VSD_BINARY_DIR
                                    "/bin/vsd-device' audio config --set input.0.failure=none >/dev/null")
                              .c_str()),
              0);
    EXPECT_EQ(run("enable 2:17 --off").exit, 0);
    EXPECT_NE(run("list").out.find("(disabled)"), std::string::npos);
    EXPECT_EQ(run("delete 2:17").exit, 0);
    list = run("list");
    EXPECT_NE(list.out.find("0 tags"), std::string::npos) << list.out;
    // The first delete removed the tag, so a second one has nothing to work on and reports
    // failure.
    EXPECT_EQ(run("delete 2:17").exit, 1);

    // A damaged registry is named, with what to do.
    std::ofstream(dir_ / "device" / "registry.db", std::ios::trunc) << std::string(5000, '#');
    const ToolRun damaged = run("list");
    EXPECT_EQ(damaged.exit, 1);
    EXPECT_NE(damaged.err.find("registry.db"), std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find("move it aside"), std::string::npos) << damaged.err;
}

TEST_F(VtagToolTest, PadSurroundsTheRecordingWithSeededNoise) {
    const std::vector<std::int16_t> speech = testing::LoadDigit(2, "lucas", 3);
    const std::string in = Wav("in.wav", speech);
    // Runs vtag pad and returns the samples it wrote. It uses EXPECT throughout because gtest's
    // ASSERT macros return without a value and so cannot be used in a function that has a result.
    auto pad = [&](const std::string& name, const std::string& options) {
        const std::string out = (dir_ / name).string();
        EXPECT_EQ(Vtag("pad " + in + " " + out + " " + options).exit, 0);
        std::vector<std::int16_t> pcm;
        std::string error;
        EXPECT_TRUE(ReadPcmWav(out, pcm, error)) << error;
        return pcm;
    };
    const auto a = pad("a.wav", "--seed 7");
    const auto b = pad("b.wav", "--seed 7");
    const auto c = pad("c.wav", "--seed 8");
    // At 8000 Hz the padding is 3200 samples, 0.4 seconds, in front of the recording and 32000
    // samples, 4 seconds, after it.
    ASSERT_EQ(a.size(), speech.size() + 3200 + 32000);
    // The seed alone decides the noise: the same seed repeats the file exactly, another one
    // changes it.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Low-level noise, never a run of digital silence the front end would skip.
    const std::span<const std::int16_t> before(a.data(), 3200);
    EXPECT_NEAR(Rms(before), kQuietRoomRms, 10.0);
    // Windows of 80 samples start every 40. Because they overlap, any run of 119 or more zeros
    // covers a whole window wherever it begins.
    for (std::size_t at = 0; at + 80 <= a.size(); at += 40) {
        ASSERT_TRUE(std::any_of(a.begin() + at, a.begin() + at + 80, [](std::int16_t s) { return s != 0; }))
            << at;
    }
    const auto noisy = pad("d.wav", "--snr 10");
    // 10 dB is a power ratio of 10, so the amplitudes differ by the square root of 10, about 3.16.
    // Speech with an RMS of 1000 calls for noise near 316, and the tolerance is 5 percent of the
    // speech level, here 50.
    EXPECT_NEAR(Rms(std::span(noisy.data(), 3200)), Rms(speech) / std::sqrt(10.0), Rms(speech) * 0.05);
    EXPECT_EQ(Vtag("pad " + (dir_ / "missing.wav").string() + " " + (dir_ / "e.wav").string()).exit, 2);
}

// The cells of the Markdown table rows of `out` that hold one speaker's figures: codebook, noise, count,
// speaker, then the figures.
std::vector<std::vector<std::string>> TableRows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        // The bar that opens a row yields an empty first cell, while the closing bar yields none.
        // A row with nine columns therefore gives ten cells.
        for (std::string cell; std::getline(fields, cell, '|');) {
            // A cell of blanks has no first character to start from, and substr would throw on
            // npos, so it becomes an empty string.
            const auto first = cell.find_first_not_of(' ');
            cells.push_back(
                first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
        }
        // Headings, separator lines and rows for anything but the two speakers fail this test and
        // are left out.
        if (cells.size() == 10 && (cells[1] == "installed" || cells[1] == "held out") &&
            (cells[4] == "george" || cells[4] == "jackson")) {
            // Drops the empty first cell, so index 0 is the codebook, 1 the noise, 2 the count, 3
            // the speaker, and 4 to 8 are the figures.
            rows.emplace_back(cells.begin() + 1, cells.end());
        }
    }
    return rows;
}

// Held-out rows run each speaker with the codebook of its own file: the installed codebook's bytes give the
// installed figures exactly, a different codebook changes them.
TEST_F(VtagToolTest, EvaluateRunsEachHeldOutSpeakerWithItsOwnCodebook) {
    const std::filesystem::path held = dir_ / "held";
    std::filesystem::create_directories(held);
    const std::string installed = Bytes(std::string(VSD_SOURCE_DIR) + "/recognizer/data/codebook.bin");
    ASSERT_EQ(installed.size(), static_cast<std::size_t>(kCodebookFileBytes));
    // The unnamed stream closes at the end of the statement, so the file is complete before vtag
    // reads it.
    std::ofstream(held / "george.bin", std::ios::binary) << installed;
    // Every state and statistic a copy of the first entry's.
    std::string flat = installed;
    // Each replacement is as long as what it replaces, so the file keeps its size and layout. The
    // states lie one after another from the start, kSingleStateBytes each; the statistics begin at
    // kCodebookStateBytes and take kFeatureDims * 4 bytes per entry.
    for (int k = 1; k < kCodebookEntries; ++k) {
        flat.replace(static_cast<std::size_t>(k * kSingleStateBytes), kSingleStateBytes, installed, 0,
                     kSingleStateBytes);
        flat.replace(static_cast<std::size_t>(kCodebookStateBytes + k * kFeatureDims * 4), kFeatureDims * 4,
                     installed, kCodebookStateBytes, kFeatureDims * 4);
    }
    std::ofstream(held / "jackson.bin", std::ios::binary) << flat;

    const ToolRun run = Vtag(std::string("evaluate --data ") + VSD_SPEECH_DIR +
                             " --speakers george,jackson --last 10 --verbose --held-out " + held.string());
    ASSERT_EQ(run.exit, 0) << run.err;
    const auto rows = TableRows(run.out);
    ASSERT_EQ(rows.size(), 24u) << run.out;  // 3 noise conditions x 2 counts x 2 speakers x 2 codebooks
    int same = 0;
    int differ = 0;
    for (const auto& a : rows) {
        for (const auto& b : rows) {
            // Pairs an installed row with the held-out row of the same noise, count and speaker,
            // which makes 3 x 2 = 6 pairs for each speaker.
            if (a[0] == "installed" && b[0] == "held out" && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]) {
                // Compares only the figures after the four naming columns. TableRows returns rows
                // of equal length, so the second range is long enough.
                const bool equal = std::equal(a.begin() + 4, a.end(), b.begin() + 4);
                if (a[3] == "george") {
                    EXPECT_TRUE(equal) << a[1] << " " << a[2] << "\n" << run.out;
                    same += 1;
                } else {
                    differ += equal ? 0 : 1;
                }
            }
        }
    }
    // Shows that all six pairs were found; with no pairs the loops would pass without comparing
    // anything.
    EXPECT_EQ(same, 6);
    // One difference is enough, since a cell may happen to agree even with a much poorer codebook.
    EXPECT_GT(differ, 0) << run.out;
}

// Room noise alone goes to the ten tags of the quiet condition only, at two levels per recording asked for.
TEST_F(VtagToolTest, EvaluatePresentsRoomNoiseAloneInTheQuietCondition) {
    const ToolRun run = Vtag(std::string("evaluate --data ") + VSD_SPEECH_DIR +
                             " --speakers george --last 10 --noise-alone 2");
    ASSERT_EQ(run.exit, 0) << run.err;
    for (const std::string count : {"1", "2"}) {
        // Built without the noise column, so find stops at the first row with this count and
        // speaker.
        const std::string row = "| installed | " + count + " | george | ";
        const std::size_t at = run.out.find(row);
        ASSERT_NE(at, std::string::npos) << count << "\n" << run.out;
        // Takes the text between the speaker's cell and the next bar, the first figure of the row.
        const std::string cell =
            run.out.substr(at + row.size(), run.out.find(" |", at + row.size()) - at - row.size());
        // Two recordings at two levels make four presentations, so the cell reads from "0/4" to
        // "4/4".
        EXPECT_TRUE(cell.size() == 3 && cell[0] >= '0' && cell[0] <= '4' && cell.substr(1) == "/4") << cell;
    }
    EXPECT_EQ(Vtag(std::string("evaluate --data ") + VSD_SPEECH_DIR + " --noise-alone 101").exit, 2);
}

TEST_F(VtagToolTest, EvaluateRefusesMissingOrDamagedHeldOutCodebooks) {
    const std::filesystem::path held = dir_ / "held";
    std::filesystem::create_directories(held);
    const std::string installed = Bytes(std::string(VSD_SOURCE_DIR) + "/recognizer/data/codebook.bin");
    // george has a usable codebook, so the case with two speakers can fail only over jackson's
    // missing one.
    std::ofstream(held / "george.bin", std::ios::binary) << installed;
    // One byte short of the full size, which must be enough for the file to be refused.
    std::ofstream(held / "short.bin", std::ios::binary) << installed.substr(1);
    std::string uncounted = installed;
    // Clears the first byte of entry 7's state, counted from 0, and leaves the size right, so only
    // a look at the entries themselves can find it.
    uncounted[static_cast<std::size_t>(7 * kSingleStateBytes)] = 0;
    std::ofstream(held / "uncounted.bin", std::ios::binary) << uncounted;
    const std::string evaluate = std::string("evaluate --data ") + VSD_SPEECH_DIR + " --last 10 ";
    const struct {
        const char* what;
        std::string args;
        const char* message;
    } cases[] = {
        {"no such folder", "--speakers george --held-out " + (dir_ / "none").string(), "not a folder"},
        {"a speaker without a codebook", "--speakers george,jackson --held-out " + held.string(),
         "jackson.bin"},
        {"a short file", "--speakers short --held-out " + held.string(), "not a codebook (37375 bytes"},
        {"an entry without its count", "--speakers uncounted --held-out " + held.string(), "entry 7"},
        {"a repetition before the tests", "--speakers george --last 9", "--last"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Vtag(evaluate + c.args);
        EXPECT_EQ(run.exit, 2) << c.what << ": " << run.out << run.err;
        // The refusal has to come before any part of the table is printed.
        EXPECT_TRUE(run.out.empty()) << c.what << ": " << run.out;
        // The message must name what was wrong, such as the missing file or the number of the bad
        // entry, and not just fail.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    }
}

}  // namespace
}  // namespace vsd
