// The recognizer on real speech: training from one and two utterances and its failure codes, retraining,
// the recording and its playback, recognition with rejection, thresholds and noise classes, tag management
// and the normalisation state kept in the model file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "recognizer/background_noise.h"
#include "recognizer/gsm_codec.h"
#include "recognizer/recognizer.h"
#include "recognizer/tests/speech_fixture.h"

namespace vsd {
namespace {

using testing::LoadDigit;
using testing::PaddedDigit;

constexpr TagId kTagA{1, 100};
constexpr TagId kTagB{2, 200};

class RecognizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               (std::string("recognizer-") + info->test_suite_name() + "-" + info->name() + "-" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::unique_ptr<Recognizer> Open(int count, std::int32_t size = kDefaultModelSize) {
        std::int32_t status = 1;
        auto r = Recognizer::Create(dir_.string(), size, count, &status);
        EXPECT_EQ(status, status::kOk);
        return r;
    }

    // Trains one tag from the given recordings (one per utterance) and returns the last status.
    static std::int32_t Train(Recognizer& r, const TagId& id,
                              const std::vector<std::vector<std::int16_t>>& pcm) {
        std::int32_t result = r.BeginTraining(id);
        for (std::size_t i = 0; i < pcm.size() && (result == status::kOk || result == status::kTrainAgain);
             ++i) {
            result = TrainFromPcm(r, pcm[i]);
        }
        return result;
    }

    static std::int32_t Recognize(Recognizer& r, const std::vector<std::int16_t>& pcm, TagId& id) {
        std::int32_t result = r.BeginRecognition(false);
        if (result == status::kOk) {
            result = RecognizeFromPcm(r, pcm, id);
        }
        r.EndRecognition();
        return result;
    }

    std::filesystem::path dir_;
};

TEST_F(RecognizerTest, CreateRefusesSmallSizesAndModelFilesOfAnotherLayout) {
    std::int32_t status = 0;
    EXPECT_EQ(Recognizer::Create(dir_.string(), 9999, 1, &status), nullptr);
    EXPECT_EQ(status, status::kModelTooSmall);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CommandModel1.bin"));
    EXPECT_NE(Recognizer::Create(dir_.string(), 10000, 1, &status), nullptr);
    // The file now has 10000 bytes: opening it for another size fails and leaves it as it is.
    const auto before = std::filesystem::last_write_time(dir_ / "CommandModel1.bin");
    EXPECT_EQ(Recognizer::Create(dir_.string(), kDefaultModelSize, 1, &status), nullptr);
    EXPECT_EQ(status, status::kModelFile);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "CommandModel1.bin"), 10000u);
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / "CommandModel1.bin"), before);
}

TEST_F(RecognizerTest, DefaultThresholdsFollowTheTrainCountAndAreValidated) {
    auto one = Open(1);
    EXPECT_EQ(one->train_rejection(), 10);
    EXPECT_EQ(one->recog_rejection(), -1);
    EXPECT_EQ(one->mode(), 1);
    auto two = Open(2);
    EXPECT_EQ(two->train_rejection(), 0);
    EXPECT_EQ(two->mode(), 2);

    EXPECT_EQ(one->SetThresholds(101, 0, 0), status::kBadArgument);
    EXPECT_EQ(one->SetThresholds(0, 101, 0), status::kBadArgument);
    EXPECT_EQ(one->SetThresholds(-5, -4, 200), status::kOk);
    EXPECT_EQ(one->train_rejection(), 255);  // check off
    EXPECT_EQ(one->recog_rejection(), -4);
    EXPECT_EQ(one->auto_recog_level(), -56);  // kept as a signed byte
}

TEST_F(RecognizerTest, TrainsFromOneUtteranceAndRecognisesAnotherRepetition) {
    auto r = Open(1);
    ASSERT_EQ(Train(*r, kTagA, {PaddedDigit(3, "george", 0)}), status::kOk);
    ASSERT_EQ(Train(*r, kTagB, {PaddedDigit(7, "george", 0)}), status::kOk);
    EXPECT_EQ(r->CountUsed(), 2);
    std::array<TagId, 2> ids;
    EXPECT_EQ(r->CountEnabled(ids), 2);
    EXPECT_EQ(ids[0], kTagA);
    EXPECT_EQ(ids[1], kTagB);
    EXPECT_GT(r->store().ReadScore(0), 0);

    TagId id;
    EXPECT_EQ(Recognize(*r, PaddedDigit(3, "george", 21), id), status::kOk);
    EXPECT_EQ(id, kTagA);
    EXPECT_EQ(Recognize(*r, PaddedDigit(7, "george", 21), id), status::kOk);
    EXPECT_EQ(id, kTagB);
}

TEST_F(RecognizerTest, TwoUtteranceTrainingContinuesAfterAFailedSecondAttempt) {
    auto r = Open(2);
    ASSERT_EQ(r->BeginTraining(kTagA), status::kOk);
    EXPECT_EQ(TrainFromPcm(*r, PaddedDigit(1, "george", 0)), status::kTrainAgain);
    // A second utterance of another word does not match the first; nothing is stored and the first stays.
    EXPECT_EQ(TrainFromPcm(*r, PaddedDigit(8, "george", 0)), status::kSecondMismatch);
    EXPECT_EQ(r->CountUsed(), 0);
    // Background noise alone is no speech.
    EXPECT_EQ(TrainFromPcm(*r, MakeBackgroundNoise(48000, kQuietRoomRms, 5)), status::kNoSpeech);
    EXPECT_EQ(TrainFromPcm(*r, PaddedDigit(1, "george", 1)), status::kOk);
    EXPECT_EQ(r->CountUsed(), 1);
    EXPECT_GT(r->store().ReadScore(0), 0);
    TagId id;
    EXPECT_EQ(Recognize(*r, PaddedDigit(1, "george", 12), id), status::kOk);
    EXPECT_EQ(id, kTagA);
}

TEST_F(RecognizerTest, TrainingFailureCodes) {
    const std::vector<std::int16_t> three = LoadDigit(3, "george", 0);
    std::vector<std::int16_t> clipped = LoadDigit(5, "jackson", 0);
    clipped.resize(1200);               // 150 ms of speech: enough to be detected, too short for a template
    std::vector<std::int16_t> talking;  // 6.6 s of digits without a pause
    for (int i = 0; i < 12; ++i) {
        const auto digit = LoadDigit(i % 10, "george", 2);
        talking.insert(talking.end(), digit.begin(), digit.end());
    }
    const struct {
        const char* what;
        std::vector<std::int16_t> pcm;
        std::int32_t expected;
    } cases[] = {
        {"room noise only", MakeBackgroundNoise(48000, kQuietRoomRms, 5), status::kNoSpeech},
        {"speech that never ends", PadWithNoise(talking, kQuietRoomRms, 6), status::kSpeechTooLong},
        {"a word of 24 frames or fewer", PadWithNoise(clipped, kQuietRoomRms, 7), status::kTemplateTooShort},
        // Without 1 s of audio before the word has been followed by silence, the self-check cannot decide.
        {"word right at the start", PadWithNoise(three, kQuietRoomRms, 8, 0, 32000), status::kSelfMismatch},
        {"the file ends before the word is complete", PadWithNoise(three, kQuietRoomRms, 9, 3200, 800),
         status::kNeedMoreAudio},
    };
    auto r = Open(1);
    for (const auto& c : cases) {
        EXPECT_EQ(Train(*r, kTagA, {c.pcm}), c.expected) << c.what;
        EXPECT_EQ(r->CountUsed(), 0) << c.what;
    }
}

TEST_F(RecognizerTest, TooSimilarToAnExistingTagIsRefusedUnlessTheCheckIsOff) {
    // The same recording again: its word scores about the tag's own training score, well above 90% of it (a
    // new repetition of the word seldom does: about 1 in 90 of the spoken-digit set's).
    auto r = Open(1);
    const std::vector<std::int16_t> four = PaddedDigit(4, "george", 0);
    ASSERT_EQ(Train(*r, kTagA, {four}), status::kOk);
    EXPECT_EQ(Train(*r, kTagB, {four}), status::kTooSimilar);
    EXPECT_EQ(r->CountUsed(), 1);
    ASSERT_EQ(r->SetThresholds(-1, -1, 0), status::kOk);
    EXPECT_EQ(Train(*r, kTagB, {four}), status::kOk);
    EXPECT_EQ(r->CountUsed(), 2);
}

TEST_F(RecognizerTest, RetrainingReplacesTheOldTagOnlyWhenTheNewOneIsStored) {
    auto r = Open(1);
    ASSERT_EQ(r->SetThresholds(-1, -1, 0), status::kOk);
    ASSERT_EQ(Train(*r, kTagA, {PaddedDigit(2, "jackson", 0)}), status::kOk);
    ASSERT_EQ(r->store().FindSlotById(kTagA), 0);
    const std::int32_t old_score = r->store().ReadScore(0);

    // A failed retraining keeps the old tag.
    EXPECT_EQ(Train(*r, kTagA, {MakeBackgroundNoise(48000, kQuietRoomRms, 3)}), status::kNoSpeech);
    EXPECT_EQ(r->CountUsed(), 1);
    EXPECT_EQ(r->store().FindSlotById(kTagA), 0);
    TagId id;
    EXPECT_EQ(Recognize(*r, PaddedDigit(2, "jackson", 15), id), status::kOk);
    EXPECT_EQ(id, kTagA);

    // A successful one goes to a free slot and frees the old one.
    ASSERT_EQ(Train(*r, kTagA, {PaddedDigit(6, "jackson", 0)}), status::kOk);
    EXPECT_EQ(r->CountUsed(), 1);
    EXPECT_EQ(r->store().FindSlotById(kTagA), 1);
    EXPECT_EQ(r->store().ReadStatus(0), kSlotFree);
    EXPECT_NE(r->store().ReadScore(1), old_score);
    EXPECT_EQ(Recognize(*r, PaddedDigit(6, "jackson", 15), id), status::kOk);
    EXPECT_EQ(id, kTagA);
}

// A retraining cut off after every possible number of model file writes (as a kill at that write would): the
// id names one tag afterwards, the old one or the new one, and deleting it leaves none.
// What the model file holds of one tag: nothing, or its template and recording as stored.
struct StoredTag {
    bool present = false;
    std::vector<std::uint8_t> template_bytes;
    std::vector<std::uint8_t> recording;
    bool operator==(const StoredTag&) const = default;
};

// The tag as a reopened model holds it; fails the test when the id names more than one slot.
StoredTag Stored(Recognizer& r, const TagId& id) {
    std::array<TagId, 8> ids{};
    const std::int32_t used = r.CountUsed(ids);
    EXPECT_EQ(std::count(ids.begin(), ids.begin() + std::max(used, 0), id), used > 0 ? 1 : 0);
    EXPECT_LE(used, 1);
    const std::int32_t slot = r.store().FindSlotById(id);
    if (slot < 0)
        return {};
    StoredTag tag{true, std::vector<std::uint8_t>(1001), std::vector<std::uint8_t>(100 * kGsmFrameBytes)};
    EXPECT_EQ(r.store().ReadTemplate(slot, tag.template_bytes), status::kOk);
    const std::int32_t frames = r.store().ReadFrameCount(slot);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(r.store().ReadRecording(slot, tag.recording), status::kOk);
    tag.recording.resize(static_cast<std::size_t>(std::max(frames, 0)) * kGsmFrameBytes);
    return tag;
}

// Training a new tag, retraining it and deleting it, each cut after every possible number of writes (as a
// process killed at that moment leaves the file): reopened, the model holds the tag exactly as before the
// operation or exactly as after it, once, and it can be deleted.
TEST_F(RecognizerTest, TrainingRetrainingAndDeletingCutAtEveryWriteLeaveTheTagAsBeforeOrAsAfter) {
    const auto old_pcm = PaddedDigit(2, "jackson", 0);
    const auto new_pcm = PaddedDigit(6, "jackson", 0);
    enum class Operation { kTrain, kRetrain, kDelete };
    // The tag as each operation finds and leaves it, from runs that are not cut.
    const auto stored_after = [&](bool trained, const std::vector<std::int16_t>* pcm) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        auto r = Open(1);
        EXPECT_EQ(r->SetThresholds(-1, -1, 0), status::kOk);
        if (trained) {
            EXPECT_EQ(Train(*r, kTagA, {old_pcm}), status::kOk);
        }
        if (pcm != nullptr) {
            EXPECT_EQ(Train(*r, kTagA, {*pcm}), status::kOk);
        }
        return Stored(*r, kTagA);
    };
    const StoredTag none;
    const StoredTag old_tag = stored_after(true, nullptr);
    const StoredTag new_tag = stored_after(true, &new_pcm);
    ASSERT_TRUE(old_tag.present);
    ASSERT_NE(old_tag, new_tag);
    const struct {
        Operation operation;
        const char* name;
        const StoredTag& before;
        const StoredTag& after;
    } cases[] = {{Operation::kTrain, "first training", none, old_tag},
                 {Operation::kRetrain, "retraining", old_tag, new_tag},
                 {Operation::kDelete, "deletion", old_tag, none}};
    for (const auto& c : cases) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE(std::string(c.name) + " cut after " + std::to_string(k) + " writes");
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            auto r = Open(1);
            ASSERT_EQ(r->SetThresholds(-1, -1, 0), status::kOk);
            if (c.operation != Operation::kTrain) {
                ASSERT_EQ(Train(*r, kTagA, {old_pcm}), status::kOk);
            }
            r->store().FailWritesAfter(k);
            const std::int32_t result =
                c.operation == Operation::kDelete
                    ? r->DeleteTag(kTagA)
                    : Train(*r, kTagA, {c.operation == Operation::kTrain ? old_pcm : new_pcm});
            r->store().FailWritesAfter(-1);
            r.reset();
            r = Open(1);
            const StoredTag found = Stored(*r, kTagA);
            EXPECT_TRUE(found == c.before || found == c.after);
            if (found.present) {
                ASSERT_EQ(r->DeleteTag(kTagA), status::kOk);
                EXPECT_EQ(r->CountUsed(), 0);
            }
            if (result == status::kOk) {
                EXPECT_EQ(found, c.after);
                break;
            }
            ASSERT_EQ(result, status::kModelFile);
            ASSERT_LT(k, 100);
        }
    }
}

TEST_F(RecognizerTest, RetrainingInAFullBlockAreaStoresOverTheOldTag) {
    auto r = Open(1, 10740);  // 4 slots, 19 recording blocks
    ASSERT_EQ(r->store().slot_count(), 4);
    const int blocks = r->store().layout().blocks;
    ASSERT_EQ(r->SetThresholds(-1, -1, 0), status::kOk);
    ASSERT_EQ(Train(*r, kTagA, {PaddedDigit(1, "george", 0)}), status::kOk);
    const int old_blocks = (r->store().ReadFrameCount(0) + 9) / 10;
    // Two more tags take every block that is left.
    Template t{};
    t[0] = 12;
    const std::vector<std::uint8_t> gsm(100 * kGsmFrameBytes, 0);
    const int rest = (blocks - old_blocks - 10) * 10;
    ASSERT_GT(rest, 0);
    ASSERT_EQ(r->store().StoreTag(1, t, gsm, 100, 1000, TagId{3, 1}), status::kOk);
    ASSERT_EQ(r->store().StoreTag(2, t, gsm, rest, 1000, TagId{3, 2}), status::kOk);
    ASSERT_EQ(r->FreeSpace(), 0);

    // The new recording is shorter than the old one: it fits only in the old tag's blocks.
    ASSERT_EQ(Train(*r, kTagA, {PaddedDigit(2, "lucas", 0)}), status::kOk);
    EXPECT_EQ(r->store().FindSlotById(kTagA), 0);
    EXPECT_EQ(r->store().ReadStatus(3), kSlotFree);
    EXPECT_EQ(r->CountUsed(), 3);
    const int new_blocks = (r->store().ReadFrameCount(0) + 9) / 10;
    ASSERT_LT(new_blocks, old_blocks);
    EXPECT_EQ(r->FreeSpace(), (old_blocks - new_blocks) * 200);
}

TEST_F(RecognizerTest, FullStoreRefusesTraining) {
    auto r = Open(1, 10000);  // 3 slots
    ASSERT_EQ(r->store().slot_count(), 3);
    ASSERT_EQ(r->SetThresholds(-1, -1, 0), status::kOk);
    for (int d = 0; d < 3; ++d) {
        ASSERT_EQ(Train(*r, TagId{10, static_cast<std::uint32_t>(d)}, {PaddedDigit(d, "lucas", 0)}),
                  status::kOk);
    }
    EXPECT_EQ(r->BeginTraining(kTagA), status::kNotFound);
}

TEST(StoredRecordingFramesTest, DropsTheTailAndCapsAt100) {
    const struct {
        int recorded;
        int stored;
    } cases[] = {{11, 1}, {44, 34}, {105, 95}, {109, 99}, {110, 100}, {150, 100}, {200, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(StoredRecordingFrames(c.recorded), c.stored) << c.recorded;
    }
}

// Log energy of each 160-sample block.
std::vector<double> BlockEnvelope(std::span<const std::int16_t> pcm) {
    std::vector<double> envelope;
    for (std::size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        envelope.push_back(std::log10(1.0 + Rms(pcm.subspan(at, 160))));
    }
    return envelope;
}

double Correlation(std::span<const double> a, std::span<const double> b) {
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / a.size();
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / b.size();
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// Offset (in blocks) of the input at which `played` matches best, and that correlation.
std::pair<int, double> BestLag(const std::vector<double>& input, const std::vector<double>& played) {
    std::pair<int, double> best{-1, -2.0};
    for (std::size_t lag = 0; lag + played.size() <= input.size(); ++lag) {
        const double c = Correlation(std::span(input).subspan(lag, played.size()), played);
        if (c > best.second) {
            best = {static_cast<int>(lag), c};
        }
    }
    return best;
}

// A tag trained from `input` and played back: one 160-sample block per PlaybackBlock call until -51.
struct Playback {
    std::int32_t frames = 0;  // what BeginPlayback reported
    std::int32_t stored = 0;  // the frame count in the model file
    std::vector<std::int16_t> audio;
    int blocks = 0;
    int lag = -1;  // input block at which the played envelope fits best
    double correlation = 0;
};

Playback TrainAndPlay(Recognizer& r, const std::vector<std::int16_t>& input) {
    Playback p;
    EXPECT_EQ(r.BeginTraining(kTagA), status::kOk);
    EXPECT_EQ(TrainFromPcm(r, input), status::kOk);
    p.stored = r.store().ReadFrameCount(r.store().FindSlotById(kTagA));
    p.frames = r.BeginPlayback(kTagA);
    std::array<std::int16_t, 160> block;
    for (std::int32_t left = r.PlaybackBlock(block); left >= 0; left = r.PlaybackBlock(block)) {
        p.blocks += 1;
        EXPECT_EQ(left, p.frames - p.blocks);
        p.audio.insert(p.audio.end(), block.begin(), block.end());
    }
    EXPECT_EQ(r.PlaybackBlock(block), status::kPlaybackDone);
    r.EndPlayback();
    std::tie(p.lag, p.correlation) = BestLag(BlockEnvelope(input), BlockEnvelope(p.audio));
    return p;
}

TEST_F(RecognizerTest, PlaybackFollowsTheTrainingUtteranceAtItsOriginalPace) {
    auto r = Open(1);
    // 1.2 s of room noise before the word, which starts at block 60.
    const std::vector<std::int16_t> input = PadWithNoise(LoadDigit(9, "lucas", 0), kQuietRoomRms, 11, 9600);
    const Playback p = TrainAndPlay(*r, input);
    EXPECT_EQ(p.frames, p.stored);
    EXPECT_GT(p.frames, 0);
    EXPECT_LE(p.frames, 100);
    EXPECT_EQ(p.blocks, p.frames);  // one 160-sample block per stored frame
    EXPECT_GT(p.correlation, 0.9);

    // At double pace (every other block of the input) the envelope no longer fits.
    const std::vector<double> input_envelope = BlockEnvelope(input);
    const std::vector<double> played_envelope = BlockEnvelope(p.audio);
    std::vector<double> double_pace;
    for (std::size_t i = p.lag; double_pace.size() < played_envelope.size() && i < input_envelope.size();
         i += 2) {
        double_pace.push_back(input_envelope[i]);
    }
    double_pace.resize(played_envelope.size(), input_envelope.back());
    EXPECT_LT(Correlation(double_pace, played_envelope), p.correlation - 0.2);

    // The recording starts in the room noise before the word, at most 18 blocks before the block in which
    // the start was detected (which comes after the word has begun).
    EXPECT_LT(p.lag, 60);
    EXPECT_GE(p.lag, 60 - 18);
}

TEST_F(RecognizerTest, RecordingKeepsEveryBlockWhenFewerThan18PrecedeTheStart) {
    auto r = Open(1);
    // 50 ms of noise: the start is detected within the first 18 blocks.
    const Playback p = TrainAndPlay(*r, PadWithNoise(LoadDigit(9, "lucas", 0), kQuietRoomRms, 12, 400));
    EXPECT_EQ(p.lag, 0);
    EXPECT_GT(p.correlation, 0.9);
}

TEST_F(RecognizerTest, PlaybackOfTenFramesDeliversTenBlocksThenFinishes) {
    auto r = Open(1);
    // A tone of 10 frames stored directly.
    GsmCodec encoder;
    std::vector<std::uint8_t> frames(10 * kGsmFrameBytes);
    std::array<std::int16_t, 160> tone;
    for (int f = 0; f < 10; ++f) {
        for (int i = 0; i < 160; ++i) {
            tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 500 * (f * 160 + i) / 8000.0));
        }
        encoder.Encode(tone, frames.data() + f * kGsmFrameBytes);
    }
    Template t{};
    t[0] = 12;
    ASSERT_EQ(r->store().StoreTag(0, t, frames, 10, 1000, kTagA), status::kOk);

    ASSERT_EQ(r->BeginPlayback(kTagA), 10);
    std::array<std::int16_t, 160> block;
    for (int left = 9; left >= 0; --left) {
        ASSERT_EQ(r->PlaybackBlock(block), left);
        if (left < 8) {  // past the codec's start-up, the tone is back at its level
            EXPECT_GT(Rms(block), 3000);
        }
    }
    EXPECT_EQ(r->PlaybackBlock(block), status::kPlaybackDone);
    EXPECT_EQ(r->BeginPlayback(kTagB), status::kNotFound);
}

TEST(RejectionThresholdTest, FollowsTheSettingTheModeAndTheNoiseClass) {
    const struct {
        int rr, mode, level, noise_class;
        std::int32_t score, threshold;
    } cases[] = {
        {50, 1, 0, 0, 1000, 500},    // percent of the training score
        {7, 2, 0, 5, -999, -69},     // truncating toward zero
        {0, 1, 0, 0, 1000, 0},       // (0 accepts everything; the threshold is not used)
        {-2, 1, 0, 0, 1000, -1500},  // fixed
        {-1, 1, 0, 0, 1000, 300},    // class 0, one utterance
        {-1, 2, 0, 0, 1000, 500},    // class 0, two utterances
        {-1, 1, 0, 5, 1000, 0},     {-1, 2, 0, 5, 1000, 10},    {-3, 1, 0, 2, 1000, 140},
        {-3, 2, 0, 3, 1000, 120},   {-4, 1, 0, 4, 1000, 50},    {-4, 2, 0, 1, 1000, 350},
        {-4, 2, 20, 3, 1000, 190},  // (16 * 120) / 100 = 19 percent
        {-1, 1, -50, 0, 1000, 150}, {-1, 1, 0, 0, -1000, -300}, {-5, 1, 0, 0, 1000, 0},
        {-128, 2, 0, 0, 1000, 0},  // other negative settings
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RejectionThreshold(c.rr, c.mode, c.level, c.noise_class, c.score), c.threshold)
            << "rr " << c.rr << " mode " << c.mode << " level " << c.level << " class " << c.noise_class;
    }
}

TEST(NoiseClassTest, BoundariesBelongToTheQuieterClass) {
    const struct {
        std::int32_t floor;
        int noise_class;
    } cases[] = {{0, 0},     {50000, 0}, {50001, 1}, {70000, 1}, {70001, 2}, {80000, 2},
                 {80001, 3}, {88000, 3}, {88001, 4}, {97000, 4}, {97001, 5}, {1000000, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(NoiseClass(c.floor), c.noise_class) << c.floor;
    }
}

class RecognitionTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        r_ = Open(1);
        for (int d = 0; d < 3; ++d) {
            ASSERT_EQ(Train(*r_, TagId{10, static_cast<std::uint32_t>(d)}, {PaddedDigit(d, "george", 0)}),
                      status::kOk);
        }
    }
    std::unique_ptr<Recognizer> r_;
};

TEST_F(RecognitionTest, SettingZeroAcceptsAnyDecisionAndMinusTwoOnlyScoresAboveMinus1500) {
    // A word that is not enrolled is rejected by the default setting...
    const std::vector<std::int16_t> unknown = PaddedDigit(7, "george", 12);
    TagId id;
    EXPECT_EQ(Recognize(*r_, unknown, id), status::kRejected);
    // ...accepted as some tag with 0...
    ASSERT_EQ(r_->SetThresholds(10, 0, 0), status::kOk);
    EXPECT_EQ(Recognize(*r_, unknown, id), status::kOk);
    EXPECT_EQ(id.category, 10u);
    // ...and with -2 exactly when its word score is above -1500.
    ASSERT_EQ(r_->SetThresholds(10, -2, 0), status::kOk);
    ASSERT_EQ(r_->BeginRecognition(false), status::kOk);
    const std::int32_t result = RecognizeFromPcm(*r_, unknown, id);
    const std::int32_t score = r_->LastWordScore();
    r_->EndRecognition();
    EXPECT_EQ(result, score > -1500 ? status::kOk : status::kRejected) << "word score " << score;
}

TEST_F(RecognitionTest, BluetoothPathListensAgainstTheSilenceModel) {
    // Two recognizers in the same state (copies of one model file), one on the Bluetooth path: its first
    // background model is replaced, so the same audio gets another word score; the word is still found.
    r_.reset();
    const std::filesystem::path copy = dir_ / "copy";
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(dir_ / "CommandModel1.bin", copy / "CommandModel1.bin");
    // A louder room, where the models differ on the frames around the word.
    const auto pcm = PadWithNoise(LoadDigit(0, "george", 16), 200, 77);
    std::int32_t scores[2];
    for (const bool bluetooth : {false, true}) {
        auto r = Recognizer::Create((bluetooth ? copy : dir_).string(), kDefaultModelSize, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->SetThresholds(0, 0, 0), status::kOk);
        ASSERT_EQ(r->BeginRecognition(bluetooth), status::kOk);
        TagId id;
        EXPECT_EQ(RecognizeFromPcm(*r, pcm, id), status::kOk) << bluetooth;
        EXPECT_EQ(id, (TagId{10, 0})) << bluetooth;
        scores[bluetooth] = r->LastWordScore();
    }
    EXPECT_NE(scores[0], scores[1]);
}

TEST_F(RecognitionTest, NoiseOnlyFindsNoSpeechAndShortAudioNeedsMore) {
    TagId id;
    EXPECT_EQ(Recognize(*r_, MakeBackgroundNoise(8000 * 9, kQuietRoomRms, 4), id), status::kNoSpeech);
    // No decision before the search has seen 1 s, whatever the audio.
    EXPECT_EQ(Recognize(*r_, PadWithNoise(LoadDigit(1, "george", 14), kQuietRoomRms, 5, 800, 800), id),
              status::kNeedMoreAudio);
}

TEST_F(RecognitionTest, DisabledTagsAreNotRecognised) {
    for (int d = 0; d < 3; ++d) {
        ASSERT_EQ(r_->EnableTag(TagId{10, static_cast<std::uint32_t>(d)}, d == 1), status::kOk);
    }
    EXPECT_EQ(r_->CountEnabled(), 1);
    EXPECT_EQ(r_->CountUsed(), 3);
    ASSERT_EQ(r_->SetThresholds(10, 0, 0), status::kOk);
    TagId id;
    EXPECT_EQ(Recognize(*r_, PaddedDigit(2, "george", 11), id), status::kOk);
    EXPECT_EQ(id, (TagId{10, 1}));  // the only candidate left
    ASSERT_EQ(r_->EnableTag(TagId{10, 1}, false), status::kOk);
    EXPECT_EQ(r_->BeginRecognition(false), status::kNoEnabledTags);
}

// The laid-out templates are kept between recognitions while the model file stays as it was; a change by
// another writer (the templates of two slots swapped through a second store) is seen by the next
// recognition.
TEST_F(RecognitionTest, KeptTemplatesFollowChangesOfTheModelFile) {
    const auto file = dir_ / "CommandModel1.bin";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
    ASSERT_EQ(r_->SetThresholds(10, 0, 0), status::kOk);
    const std::vector<std::int16_t> one = PaddedDigit(1, "george", 13);
    for (int k = 0; k < 2; ++k) {
        TagId id;
        EXPECT_EQ(Recognize(*r_, one, id), status::kOk);
        EXPECT_EQ(id, (TagId{10, 1}));
    }

    auto store = ModelStore::Open(dir_.string(), kDefaultModelSize, 1);
    ASSERT_NE(store, nullptr);
    struct Tag {
        Template tmpl{};
        std::vector<std::uint8_t> recording;
        std::int32_t frames, score;
        TagId id;
    } tags[2];
    for (int slot = 0; slot < 2; ++slot) {
        Tag& t = tags[slot];
        ASSERT_EQ(store->ReadTemplate(slot, t.tmpl), status::kOk);
        t.frames = store->ReadFrameCount(slot);
        t.recording.resize(static_cast<std::size_t>(t.frames) * kGsmFrameBytes);
        ASSERT_EQ(store->ReadRecording(slot, t.recording), status::kOk);
        t.score = store->ReadScore(slot);
        ASSERT_EQ(store->ReadTagId(slot, t.id), status::kOk);
    }
    for (int slot = 0; slot < 2; ++slot) {
        const Tag& t = tags[slot];
        ASSERT_EQ(store->StoreTag(slot, tags[1 - slot].tmpl, t.recording, t.frames, t.score, t.id),
                  status::kOk);
    }
    TagId id;
    EXPECT_EQ(Recognize(*r_, one, id), status::kOk);
    EXPECT_EQ(id, (TagId{10, 0}));  // slot 0 now holds the template of the spoken word
}

TEST_F(RecognitionTest, TagManagement) {
    EXPECT_EQ(r_->ChangeTagId(TagId{10, 1}, kTagB), status::kOk);
    EXPECT_EQ(r_->DeleteTag(TagId{10, 1}), status::kNotFound);
    EXPECT_EQ(r_->DeleteTag(kTagB), status::kOk);
    EXPECT_EQ(r_->CountUsed(), 2);
    EXPECT_EQ(r_->EnableTag(kTagB, true), status::kNotFound);
    const std::int32_t free_before = r_->FreeSpace();
    EXPECT_EQ(r_->DeleteAllTags(), status::kOk);
    EXPECT_EQ(r_->CountUsed(), 0);
    EXPECT_EQ(r_->FreeSpace(), 152200);
    EXPECT_GT(r_->FreeSpace(), free_before);
}

TEST_F(RecognitionTest, DestroyKeepsTheNormalisationStateInTheModelFile) {
    TagId id;
    Recognize(*r_, PaddedDigit(1, "george", 13), id);
    std::int32_t count = 0;
    std::array<std::int32_t, kNormValues> long_term{}, utterance{};
    r_->extractor().GetNormState(count, long_term, utterance);
    ASSERT_GE(count, 0);
    r_.reset();

    auto reopened = Open(1);
    std::int32_t restored_count = 0;
    std::array<std::int32_t, kNormValues> restored_long_term{}, restored_utterance{};
    reopened->extractor().GetNormState(restored_count, restored_long_term, restored_utterance);
    EXPECT_EQ(restored_count, count);
    EXPECT_EQ(restored_long_term, long_term);
    EXPECT_EQ(restored_utterance, utterance);
}

}  // namespace
}  // namespace vsd
