/*
 * Learns spoken tags from audio blocks, recognises them again and plays back their recordings,
 * with a model store holding what must outlast the object. Blocks pass through a blocker that cuts
 * them into frames, the shared feature extractor turns frames into vectors, and a template search
 * scores the vectors; training adds a speech detector and a GSM encoder. Training, recognition and
 * playback each keep their state in an object made by a Begin call and dropped by the matching End
 * call, and a block call without that state returns kBadArgument. Training and recognition share
 * one extractor, so their Begin calls set reset_ to make the next frame start it afresh. Results
 * other than kNeedMoreAudio end the attempt or report a decision.
 */
#include "recognizer/recognizer.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <new>

#include "recognizer/background_models.h"
#include "recognizer/template_trainer.h"

namespace vsd {
namespace {

// Lies outside the 0..100 range that SetThresholds accepts, so the marker for "no similarity
// check" can't collide with a real percentage.
constexpr int kUncheckedTrainRejection = 255;
// Above the last bound in NoiseClass, so an unmeasured floor falls into class 5, whose shares are
// the lowest. It also serves as the starting value for the running minimum.
constexpr std::int32_t kNoNoiseFloor = 1000000;
constexpr int kEnergyRing = 30;
constexpr int kRecordingTailFrames = 10;
constexpr int kMinWordFrames = 20;
constexpr int kMinTrailingFrames = 5;
// Bounds the repeated search steps in FinishUtterance, so a search that stays undecided can't hold
// up the end of an utterance.
constexpr int kExtraSearchSteps = 20;
constexpr int kSpeechStartLag = 24;

// Share of the training score (percent) a word score must exceed, by recog_rejection -1/-3/-4, mode and
// noise class.
constexpr int kThresholdShare[3][2][6] = {
    {{30, 17, 10, 5, 2, 0}, {50, 23, 17, 10, 5, 1}},  // -1
    {{50, 23, 14, 7, 3, 0}, {50, 30, 23, 12, 6, 1}},  // -3
    {{50, 28, 18, 9, 5, 1}, {50, 35, 28, 16, 8, 1}},  // -4
};

}  // namespace

// Drops the last 10 recorded frames and caps the rest at what one slot can hold: 90 recorded
// frames give 80, and 130 give 120, which is cut to 100.
int StoredRecordingFrames(int recorded_frames) {
    return std::min<int>(static_cast<std::uint8_t>(recorded_frames - kRecordingTailFrames),
                         kMaxRecordingFrames);
}

// The bounds are inclusive: 50000 is class 0, 50001 is class 1, and anything above 97000 is class
// 5. The result indexes the columns of kThresholdShare, so the number of bounds and the number of
// columns must change together.
int NoiseClass(std::int32_t noise_floor) {
    constexpr std::int32_t kUpper[] = {50000, 70000, 80000, 88000, 97000};
    for (int c = 0; c < 5; ++c) {
        if (noise_floor <= kUpper[c]) {
            return c;
        }
    }
    return 5;
}

// Gives the score that a word must exceed. A positive rr is a plain percentage of the training
// score, -2 is a fixed threshold, and -1, -3 and -4 choose a row of the share table, scaled by
// level. Other values give 0.
std::int32_t RejectionThreshold(int rr, int mode, int level, int noise_class, std::int32_t training_score) {
    // 64 bits, because a large training score times the percentage would overflow 32 bits before
    // the division.
    const std::int64_t r = training_score;
    if (rr > 0) {
        return static_cast<std::int32_t>((r * rr) / 100);
    }
    if (rr == -2) {
        return -1500;
    }
    if (rr == -1 || rr == -3 || rr == -4) {
        const int row = rr == -1 ? 0 : (rr == -3 ? 1 : 2);
        const std::int64_t share = kThresholdShare[row][mode == 1 ? 0 : 1][std::clamp(noise_class, 0, 5)];
        // Each division truncates. With rr -1, mode 1, noise class 1 and level 50 the share is 17
        // * 150 / 100 = 25, so a training score of 20000 gives a threshold of 5000.
        return static_cast<std::int32_t>((((share * (level + 100)) / 100) * r) / 100);
    }
    return 0;
}

// State of one tag's training, from BeginTraining to EndTraining. The two-element arrays are
// indexed by utterance. The recording is taken from the first utterance, while the detector and
// the search are started anew for each attempt.
struct Recognizer::Training {
    TagId id;
    int slot = -1;
    int utterance = 0;  // 0 first, 1 second
    std::array<std::vector<FeatureVector>, 2> frames;
    std::array<std::int32_t, 2> count{};
    // Frame numbers written by the speech detector; -1 means not found yet. RecordBlock also reads
    // the first pair to decide whether a block is kept as preroll, encoded or ignored.
    std::array<std::int32_t, 2> start{-1, -1};
    std::array<std::int32_t, 2> end{-1, -1};
    Template tmpl{};
    std::vector<std::uint8_t> gsm;  // kMaxRecordedFrames frames of 33 bytes
    int gsm_count = 0;
    // A ring of the latest blocks heard before the start of speech is known. It lets the recording
    // include audio from before the detector's report.
    std::vector<std::int16_t> preroll;  // kPrerollBlocks blocks
    int preroll_blocks = 0;
    bool preroll_encoded = false;
    GsmCodec encoder;
    std::optional<SpeechDetector> detector;
    TemplateSearch search;
    // Slot numbers in the order their templates were added to the search, so a search index can be
    // used directly as an index here.
    std::vector<std::uint8_t> enabled_slots;
    std::vector<Template> templates;
    FrameBlocker blocker;
    // Set once the tag is in the model file; TrainBlock then refuses further audio until a new
    // BeginTraining.
    bool stored = false;
};

// The search over the enabled templates, kept between recognitions while the model file is unchanged: its
// time stamp, length and identity and the list of enabled slots are the key. A file modified less than
// kSettledSeconds before it was read is not kept, since a later write could leave the same time stamp
// (time stamps are as coarse as the kernel's tick, or seconds on some file systems).
struct Recognizer::LoadedTemplates {
    static constexpr int kSettledSeconds = 2;
    struct Key {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = -1, seconds = 0, nanoseconds = 0;
        std::vector<std::uint8_t> slots;
        bool operator==(const Key&) const = default;
    };
    Key key;
    // False forces a reload at the next recognition even if the key matches.
    bool settled = false;
    TemplateSearch search;
};

// State of one recognition. It borrows the search owned by loaded_, so it must be dropped before
// loaded_ is replaced; BeginRecognition does so by calling EndRecognition first.
struct Recognizer::Recognition {
    TemplateSearch* search = nullptr;  // loaded_->search
    FrameBlocker blocker;
    // The second frame of the current block, analysed on a copy of the extractor while the first was
    // stepped (so that the search scores both in one pass); adopted when the first frame asks for more audio.
    bool lookahead = false;
    bool lookahead_produced = false;
    FeatureExtractor lookahead_extractor;
    FeatureVector lookahead_vector{};
    std::int32_t lookahead_energy = 0;
    std::int32_t frame_count = 0;
    // Estimated frame number at which speech began, -1 until the search reports it. It decides
    // between kNoSpeech and kSpeechTooLong when the frame limit is reached.
    std::int32_t start = -1;
    bool forced = false;
    std::int32_t word_score = 0;
    std::int32_t noise_floor = kNoNoiseFloor;
    // Training scores of the searched tags (by search index), read from the model file when a decision
    // first needs one; kScoreOnFailure until then, and again when the read failed.
    std::vector<std::int32_t> trained_scores;
    // Ring of the latest frame energies, with energy_sum kept equal to the sum of its entries. The
    // zero start matters: subtracting an unused entry then leaves the sum unchanged.
    std::array<std::int32_t, kEnergyRing> energy{};
    int ring_position = 0;
    std::int64_t energy_sum = 0;
};

struct Recognizer::Playback {
    std::int32_t position = 0;
    std::int32_t frames = 0;
    std::vector<std::uint8_t> gsm;
    GsmCodec decoder;
};

// Returns a recognizer that is ready for use, or null with the reason in *status when that is
// given. A train_count of 1 selects mode 1 with a similarity limit of 10; other counts select mode
// 2, two utterances, with a limit of 0. The mode is also part of the model file's name, so the two
// modes use separate files.
std::unique_ptr<Recognizer> Recognizer::Create(std::string_view directory, std::int32_t model_size,
                                               int train_count, std::int32_t* status) {
    auto fail = [status](std::int32_t code) -> std::unique_ptr<Recognizer> {
        if (status != nullptr) {
            *status = code;
        }
        return nullptr;
    };
    if (model_size < kMinModelSize) {
        return fail(status::kModelTooSmall);
    }
    std::unique_ptr<Recognizer> r(new (std::nothrow) Recognizer());
    if (!r) {
        return fail(status::kOutOfMemory);
    }
    r->train_rejection_ = train_count == 1 ? 10 : 0;
    r->mode_ = train_count == 1 ? 1 : 2;
    if (!r->extractor_.Configure(FeatureExtractor::kFrameLength, FeatureExtractor::kFrameShift,
                                 FeatureExtractor::kCepstrumCount, FeatureExtractor::kMaxNormCount)) {
        return fail(status::kOutOfMemory);
    }
    std::int32_t open_status = status::kModelFile;
    r->store_ = ModelStore::Open(directory, model_size, r->mode_, &open_status);
    if (!r->store_) {
        // Reasons other than memory shortage, such as a size above the maximum or a refused file,
        // are reported alike as a model file failure.
        return fail(open_status == status::kOutOfMemory ? status::kOutOfMemory : status::kModelFile);
    }
    CepstralNormState norm;
    norm.count = -1;
    const std::int32_t values = r->store_->ReadNormState(norm);
    // Unreadable normalisation state doesn't fail the creation; the extractor is given a count of
    // -1 and no stored values instead.
    if (values < 0) {
        r->extractor_.SetNormState(-1, {}, {}, 0);
    } else {
        r->extractor_.SetNormState(norm.count, norm.long_term_mean, norm.utterance_mean, values);
    }
    if (status != nullptr) {
        *status = status::kOk;
    }
    return r;
}

// Writes the extractor's normalisation state back to the model file, so that the next Create on it
// continues from what was learned. The state reaches the file nowhere else in this class's code
// here, so it is lost if the process ends without running the destructor.
Recognizer::~Recognizer() {
    EndTraining();
    EndRecognition();
    EndPlayback();
    if (store_) {  // none when Create failed to open the model file
        CepstralNormState norm;
        extractor_.GetNormState(norm.count, norm.long_term_mean, norm.utterance_mean);
        store_->WriteNormState(norm, kNormValues);
    }
}

// Checks both percentages before changing anything, so a refused call leaves the earlier settings
// in force. A negative train_rejection turns the similarity check off, whereas negative
// recog_rejection values select the modes of RejectionThreshold.
std::int32_t Recognizer::SetThresholds(int train_rejection, int recog_rejection, int auto_recog_level) {
    if (train_rejection > 100 || recog_rejection > 100) {
        return status::kBadArgument;
    }
    train_rejection_ = train_rejection < 0 ? kUncheckedTrainRejection : train_rejection;
    recog_rejection_ = static_cast<std::int8_t>(recog_rejection);
    auto_recog_level_ = static_cast<std::int8_t>(auto_recog_level);
    return status::kOk;
}

// Returns true when the frame yielded a vector for the caller to use. The first frame after a
// reset only restarts the extractor: its output is dropped, so the utterance's frame counts begin
// with a later frame.
bool Recognizer::Analyse(std::span<const std::int16_t> frame, FeatureVector& v, std::int32_t& energy) {
    if (reset_) {
        extractor_.ProcessFrame(frame, true, v, energy);
        reset_ = false;
        return false;
    }
    return extractor_.ProcessFrame(frame, false, v, energy) == FeatureExtractor::kVectorProduced;
}

// ---------------------------------------------------------------------------------------------------------
// Training

std::int32_t Recognizer::BeginTraining(const TagId& id) {
    EndTraining();
    const std::int32_t slot = store_->FindFreeSlot();
    if (slot < 0) {
        return slot;
    }
    try {
        auto t = std::make_unique<Training>();
        t->id = id;
        t->slot = slot;
        for (auto& frames : t->frames) {
            frames.reserve(kMaxUtteranceFrames);
        }
        t->gsm.assign(static_cast<std::size_t>(kMaxRecordedFrames) * kGsmFrameBytes, 0);
        t->preroll.assign(static_cast<std::size_t>(kPrerollBlocks) * kBlockSamples, 0);
        if (!t->encoder.ok()) {
            return status::kOutOfMemory;
        }
        // The new utterance is checked against every enabled tag; tags that cannot be read are left out.
        t->enabled_slots.resize(static_cast<std::size_t>(store_->slot_count()));
        const std::int32_t enabled = store_->ListSlots(ModelStore::SlotKind::kEnabled, t->enabled_slots);
        t->enabled_slots.resize(static_cast<std::size_t>(std::max(enabled, 0)));
        if (enabled > 0) {
            t->templates.resize(static_cast<std::size_t>(enabled));
            // The templates lie one after another in the vector, so a single span covers them all
            // and the store can fill them in one read. This needs at least one element, hence the
            // check on enabled above.
            std::span<std::uint8_t> bytes(t->templates.front().data(), t->templates.size() * kTemplateBytes);
            if (store_->ReadEnabledTemplates(bytes) == enabled) {
                for (int i = 0; i < enabled; ++i) {
                    // Stopping at the first failure keeps the search indices in step with
                    // enabled_slots; skipping one template and going on could shift the later
                    // ones.
                    if (t->search.AddTemplate(t->templates[i], i) < 0) {
                        break;
                    }
                }
            }
        }
        t->search.SetGapLevel(-1);
        training_ = std::move(t);
    } catch (const std::bad_alloc&) {
        return status::kOutOfMemory;
    }
    reset_ = true;
    return status::kOk;
}

void Recognizer::EndTraining() {
    training_.reset();
}

// Runs before the block is analysed, so it sees the boundaries as they stood after the previous
// block. The block in which the start is found therefore still goes into the ring, and the block
// after it triggers the encoding of the whole ring and then of itself.
void Recognizer::RecordBlock(PcmBlock block) {
    Training& t = *training_;
    if (t.utterance != 0 || t.end[0] != -1) {
        return;
    }
    if (t.start[0] == -1) {
        const int position = t.preroll_blocks % kPrerollBlocks;
        std::copy(block.begin(), block.end(), t.preroll.begin() + position * kBlockSamples);
        t.preroll_blocks += 1;
        return;
    }
    auto encode = [&t](std::span<const std::int16_t, kBlockSamples> samples) {
        // Frames beyond the buffer are dropped without an error; the training goes on with the
        // recording cut short.
        if (t.gsm_count < kMaxRecordedFrames) {
            t.encoder.Encode(samples, t.gsm.data() + static_cast<std::size_t>(t.gsm_count) * kGsmFrameBytes);
            t.gsm_count += 1;
        }
    };
    // Done once per attempt and before the current block, since the GSM encoder carries state from
    // frame to frame and needs the audio in time order.
    if (!t.preroll_encoded) {
        // The ring's blocks in time order: the oldest is at the next write position once it has wrapped.
        const int kept = std::min(t.preroll_blocks, kPrerollBlocks);
        // For example, in a ring of 4 after 6 blocks the next write position is 2, so the order is
        // 2, 3, 0, 1. Before the ring has overflowed, the oldest block is at 0.
        const int oldest = t.preroll_blocks > kPrerollBlocks ? t.preroll_blocks % kPrerollBlocks : 0;
        for (int i = 0; i < kept; ++i) {
            const int position = (oldest + i) % kPrerollBlocks;
            encode(std::span<const std::int16_t, kBlockSamples>(t.preroll.data() + position * kBlockSamples,
                                                                kBlockSamples));
        }
        t.preroll_encoded = true;
    }
    encode(block);
}

// Returns kNeedMoreAudio while the utterance is unfinished. Any other result, success included,
// clears the current attempt, so the next block after a failure begins the same utterance again
// without a new BeginTraining.
std::int32_t Recognizer::TrainBlock(PcmBlock block) {
    if (!training_ || training_->stored) {
        return status::kBadArgument;
    }
    RecordBlock(block);
    const std::int32_t result = training_->blocker.Feed(block, [this](std::span<const std::int16_t> frame) {
        FeatureVector v;
        std::int32_t energy = 0;
        if (!Analyse(frame, v, energy)) {
            return status::kNeedMoreAudio;
        }
        return TrainingFrameStep(v);
    });
    if (result != status::kNeedMoreAudio) {
        ResetAttempt();
    }
    return result;
}

// Takes one vector of the current utterance. The first one creates the detector and starts the
// search; the later ones step both, and a result outside the four cases listed below means the end
// was found.
std::int32_t Recognizer::TrainingFrameStep(const FeatureVector& v) {
    Training& t = *training_;
    const int u = t.utterance;
    t.count[u] += 1;
    // Tested before the vector is stored, so the buffer reserved in BeginTraining is never
    // outgrown. The same limit gives different results depending on whether speech had begun.
    if (t.count[u] >= kMaxUtteranceFrames) {
        return t.start[u] == -1 ? status::kNoSpeech : status::kSpeechTooLong;
    }
    t.frames[u].push_back(v);
    if (!t.detector) {
        t.detector.emplace(v);
        t.search.Start(v);
        return status::kNeedMoreAudio;
    }
    const int d = t.detector->Step(v, t.start[u], t.end[u]);
    // Stepped whatever the detector said, because the search has to see the utterance without gaps
    // for its scores to be valid at the end.
    const std::int32_t r = t.search.Step(v);
    switch (d) {
        case SpeechDetector::kNothingNew:
        case SpeechDetector::kStartFound:
            return status::kNeedMoreAudio;
        case SpeechDetector::kLimitAfterStart:
            return status::kSpeechTooLong;
        case SpeechDetector::kLimitWithoutStart:
            return status::kNoSpeech;
        default:
            return FinishUtterance(r, v);
    }
}

// Checks the finished utterance, then builds the template. The first utterance yields a template
// of its own; in mode 2 the second is scored against that template before both are combined. The
// score found here is stored with the tag and later becomes the base of the recognition threshold.
std::int32_t Recognizer::FinishUtterance(std::int32_t search_result, const FeatureVector& v) {
    Training& t = *training_;
    const int u = t.utterance;
    if (t.count[u] - t.end[u] < kMinTrailingFrames) {
        return status::kSpeechTooLong;
    }
    // For example, a start at frame 30 and an end at 48 give 18 frames, too short for a word, and
    // are reported as no speech.
    if (t.end[u] - t.start[u] < kMinWordFrames) {
        return status::kNoSpeech;
    }
    if (!t.enabled_slots.empty() && train_rejection_ != kUncheckedTrainRejection) {
        std::int32_t r = search_result;
        // -2 means the search is still undecided. Repeating the last vector gives it up to 20 more
        // steps to settle on a template.
        for (int i = 0; r == -2 && i < kExtraSearchSteps; ++i) {
            r = t.search.Step(v);
        }
        if (r >= 0 && r < static_cast<std::int32_t>(t.enabled_slots.size())) {
            const std::int64_t word = t.search.WordScore(r);
            const std::int64_t trained = store_->ReadScore(t.enabled_slots[r]);
            // With a limit of 10 and a training score of 20000, a word score above 18000 counts as
            // too similar. An unreadable score comes back as 300000, which makes a refusal less
            // likely rather than blocking the training.
            if (word > ((100 - train_rejection_) * trained) / 100) {
                return status::kTooSimilar;
            }
        }
    }
    if (u == 0) {
        TrainingUtterance first{t.frames[0], t.start[0], t.end[0]};
        if (TrainTemplate(std::span(&first, 1), t.tmpl) < 0) {
            return status::kTemplateTooShort;
        }
        // Training may have moved the boundaries; the new ones are kept for the combined training
        // after the second utterance.
        t.start[0] = first.start;
        t.end[0] = first.end;
        if (mode_ == 2) {
            // Set before returning, so that the ResetAttempt in TrainBlock clears the second
            // utterance's state and leaves the first one's frames, template and recording alone.
            t.utterance = 1;
            return status::kTrainAgain;
        }
        std::int32_t self = 0;
        ScoreUtterance(t.frames[0], std::span<const Template>(&t.tmpl, 1), self);
        // A template that doesn't score above 0 on the very utterance it was made from is refused.
        if (self <= 0) {
            return status::kSelfMismatch;
        }
        return StoreTrainedTag(t.tmpl, self);
    }
    std::int32_t check = 0;
    ScoreUtterance(t.frames[1], std::span<const Template>(&t.tmpl, 1), check);
    // The second utterance must match the template of the first. On failure utterance stays 1, so
    // only the second has to be spoken again.
    if (check <= 0) {
        return status::kSecondMismatch;
    }
    // Built aside, so that a failed store leaves the first utterance's template and boundaries for the
    // next attempt at the second.
    Template combined = t.tmpl;
    std::array<TrainingUtterance, 2> both = {TrainingUtterance{t.frames[0], t.start[0], t.end[0]},
                                             TrainingUtterance{t.frames[1], t.start[1], t.end[1]}};
    if (TrainTemplate(both, combined) < 0) {
        return status::kTemplateTooShort;
    }
    // The stored score is that of the second utterance against the first one's template, not a
    // score of the combined template.
    return StoreTrainedTag(combined, check);
}

// Writes the finished tag and, for an id that already exists, replaces the old tag. On failure the
// training isn't marked as stored, so the caller can try the last utterance again.
std::int32_t Recognizer::StoreTrainedTag(const Template& tmpl, std::int32_t score) {
    Training& t = *training_;
    // Between the two utterances of a two-utterance training another engine instance may have used the
    // slot chosen at the start; never overwrite a live tag.
    if (store_->ReadStatus(t.slot) != kSlotFree) {
        const std::int32_t slot = store_->FindFreeSlot();
        if (slot < 0) {
            return slot;
        }
        t.slot = slot;
    }
    const std::int32_t previous = store_->FindSlotById(t.id);
    const int frames = StoredRecordingFrames(t.gsm_count);
    const auto recording = std::span(t.gsm).first(static_cast<std::size_t>(t.gsm_count) * kGsmFrameBytes);
    // The old tag of a retrained id goes in the same write that makes the new one live.
    const int replaces = previous >= 0 && previous != t.slot ? previous : -1;
    std::int32_t stored = store_->StoreTag(t.slot, tmpl, recording, frames, score, t.id, replaces);
    if (stored < 0) {
        store_->FreeSlot(t.slot);
        if (previous < 0 || previous == t.slot) {
            return stored;
        }
        // A retrained id whose new recording only fits with the old one's blocks: store over the old tag.
        // The store is all-or-nothing, so a failure still leaves the old tag as it was.
        stored = store_->StoreTag(previous, tmpl, recording, frames, score, t.id);
        if (stored < 0) {
            return stored;
        }
        t.slot = previous;
    }
    t.stored = true;
    return status::kOk;
}

// Prepares the current utterance for a new attempt. The recording is cleared only for the first
// utterance, since the second adds nothing to it. Dropping the detector makes the next vector
// start both the detector and the search again.
void Recognizer::ResetAttempt() {
    Training& t = *training_;
    const int u = t.utterance;
    t.blocker.Clear();
    t.frames[u].clear();
    t.count[u] = 0;
    t.start[u] = -1;
    t.end[u] = -1;
    if (u == 0) {
        t.gsm_count = 0;
        t.preroll_blocks = 0;
        t.preroll_encoded = false;
    }
    t.detector.reset();
    reset_ = true;
}

// ---------------------------------------------------------------------------------------------------------
// Recognition

namespace {

// Key of the model file as it stands: identity, length and time stamp; false when it cannot be examined.
bool FileKey(const std::string& path, std::uint64_t& device, std::uint64_t& inode, std::int64_t& size,
             std::int64_t& seconds, std::int64_t& nanoseconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    seconds = st.st_mtim.tv_sec;
    nanoseconds = st.st_mtim.tv_nsec;
    return true;
}

}  // namespace

// Prepares the search over the enabled tags, reusing the loaded one when the model file and the
// slot list are unchanged. bluetooth_path selects the silence model as background instead of the
// non-speech model.
std::int32_t Recognizer::BeginRecognition(bool bluetooth_path) {
    EndRecognition();
    std::vector<std::uint8_t> slots(static_cast<std::size_t>(store_->slot_count()));
    const std::int32_t count = store_->ListSlots(ModelStore::SlotKind::kEnabled, slots);
    if (count == 0) {
        return status::kNoEnabledTags;
    }
    if (count < 0) {
        return count;
    }
    try {
        slots.resize(static_cast<std::size_t>(count));
        LoadedTemplates::Key key;
        // Taken before the templates are read. If the file is changed in between, the key holds
        // the older stamp, so the next recognition sees a difference and loads again.
        const bool examined =
            FileKey(store_->path(), key.device, key.inode, key.size, key.seconds, key.nanoseconds);
        key.slots = slots;
        if (!examined || !loaded_ || !loaded_->settled || !(loaded_->key == key)) {
            // Releases the old search before the new one is built, so both aren't in memory
            // together and a failed load leaves no outdated search behind.
            loaded_.reset();
            auto loaded = std::make_unique<LoadedTemplates>();
            std::vector<Template> templates(static_cast<std::size_t>(count));
            std::span<std::uint8_t> bytes(templates.front().data(), templates.size() * kTemplateBytes);
            if (store_->ReadEnabledTemplates(bytes) != count) {
                return status::kModelFile;
            }
            loaded->search.Reserve(templates);
            for (int i = 0; i < count; ++i) {
                if (loaded->search.AddTemplate(templates[static_cast<std::size_t>(i)], i) < 0) {
                    return status::kOutOfMemory;
                }
            }
            loaded->search.SetGapLevel(-1);
            struct timespec now {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            // A file modified at second 100 and loaded at 101 isn't settled, as 102 <= 101 fails;
            // loaded at 102 it is. A file that couldn't be examined is never settled.
            loaded->settled = examined && key.seconds + LoadedTemplates::kSettledSeconds <= now.tv_sec;
            loaded->key = std::move(key);
            loaded_ = std::move(loaded);
        } else {
            loaded_->search.Reset();
        }
        // Set on every call, even for a reused search, because the audio path may differ from that
        // of the previous recognition.
        loaded_->search.SetBackground(bluetooth_path ? SilenceModel() : NonSpeechModel());
        auto r = std::make_unique<Recognition>();
        r->search = &loaded_->search;
        r->trained_scores.assign(static_cast<std::size_t>(count), kScoreOnFailure);
        recognition_ = std::move(r);
    } catch (const std::bad_alloc&) {
        loaded_.reset();
        return status::kOutOfMemory;
    }
    reset_ = true;
    return status::kOk;
}

void Recognizer::EndRecognition() {
    recognition_.reset();
}

std::int32_t Recognizer::LastWordScore() const {
    return recognition_ ? recognition_->word_score : 0;
}

std::int32_t Recognizer::NoiseFloor() const {
    return recognition_ ? recognition_->noise_floor : kNoNoiseFloor;
}

// Returns kNeedMoreAudio until there is a decision, and fills id from the store when a tag is
// accepted. The frame callback also receives the following frame of the same block, if there is
// one, so that the search can score two vectors together.
std::int32_t Recognizer::RecognizeBlock(PcmBlock block, TagId& id) {
    if (!recognition_) {
        return status::kBadArgument;
    }
    Recognition& rec = *recognition_;
    return rec.blocker.FeedWithNext(
        block, [this, &rec, &id](std::span<const std::int16_t> frame, std::span<const std::int16_t> next) {
            FeatureVector v;
            std::int32_t energy = 0;
            bool produced;
            // The last frame of the block was already analysed ahead. Taking over the copied
            // extractor avoids processing the frame twice, which would also advance the
            // extractor's state twice.
            if (next.empty() && rec.lookahead) {
                extractor_ = rec.lookahead_extractor;
                produced = rec.lookahead_produced;
                v = rec.lookahead_vector;
                energy = rec.lookahead_energy;
            } else {
                produced = Analyse(frame, v, energy);
            }
            rec.lookahead = false;
            if (!produced) {
                return status::kNeedMoreAudio;
            }
            const FeatureVector* next_vector = nullptr;
            if (!next.empty()) {
                // Works on a copy so that extractor_ stays at the current frame in case that frame
                // already brings a decision. Passing false for the restart is right here: a
                // pending reset was used up by Analyse, whose false result returned before this
                // point.
                rec.lookahead_extractor = extractor_;
                rec.lookahead_produced = rec.lookahead_extractor.ProcessFrame(
                                             next, false, rec.lookahead_vector, rec.lookahead_energy) ==
                                         FeatureExtractor::kVectorProduced;
                rec.lookahead = true;
                next_vector = rec.lookahead_produced ? &rec.lookahead_vector : nullptr;
            }
            return RecognitionFrameStep(v, energy, id, next_vector);
        });
}

// Takes one vector: updates the noise floor, steps the search and, once the search names a
// template, tests its score against the threshold. next is only a hint for scoring ahead; the
// frame it belongs to still gets its own call.
std::int32_t Recognizer::RecognitionFrameStep(const FeatureVector& v, std::int32_t energy, TagId& id,
                                              const FeatureVector* next) {
    Recognition& rec = *recognition_;
    TemplateSearch& search = *rec.search;
    rec.frame_count += 1;
    std::int32_t decision;
    if (rec.frame_count >= kMaxUtteranceFrames) {
        // At the frame limit the search must name a template now. Without one, the result depends
        // on whether speech had been seen.
        rec.forced = true;
        decision = search.ForceDecision();
        if (decision < 0) {
            return rec.start == -1 ? status::kNoSpeech : status::kSpeechTooLong;
        }
    } else {
        // Noise floor: the lowest running average of 30 frame energies seen so far.
        rec.energy_sum += static_cast<std::int64_t>(energy) - rec.energy[rec.ring_position];
        rec.energy[rec.ring_position] = energy;
        rec.ring_position += 1;
        std::int64_t average;
        // Below 15 frames there is no average yet, from 15 to 29 it covers the frames so far, and
        // from 30 on it covers the latest 30. Frame 20 thus divides the sum by 20.
        if (rec.frame_count >= kEnergyRing) {
            average = rec.energy_sum / kEnergyRing;
        } else if (rec.ring_position < kEnergyRing / 2) {
            average = kNoNoiseFloor;
        } else {
            average = rec.energy_sum / rec.ring_position;
        }
        rec.noise_floor = static_cast<std::int32_t>(std::min<std::int64_t>(rec.noise_floor, average));
        if (rec.ring_position == kEnergyRing) {
            rec.ring_position = 0;
        }
        if (rec.frame_count == 1) {
            search.Start(v);
            return status::kNeedMoreAudio;
        }
        decision = next != nullptr ? search.Step(v, *next) : search.Step(v);
        if (decision == -1) {
            return status::kNeedMoreAudio;
        }
        if (decision == -2) {
            if (rec.start == -1) {
                // The search reports speech some frames after it began, so the start is set back
                // by 24: a report at frame 30 gives 6, and one at frame 10 gives 1. Later reports
                // leave the start alone.
                rec.start = rec.frame_count - kSpeechStartLag < 0 ? 1 : rec.frame_count - kSpeechStartLag;
            }
            return status::kNeedMoreAudio;
        }
        if (decision < 0) {
            return status::kRejected;
        }
    }
    rec.word_score = search.WordScore(decision);
    // The search's indices are those of the slots listed when the recognition began.
    const std::vector<std::uint8_t>& slots = loaded_->key.slots;
    const auto listed = static_cast<std::int32_t>(slots.size());
    if (recog_rejection_ != 0) {
        std::int32_t trained = kScoreOnFailure;
        if (decision < listed) {
            std::int32_t& known = rec.trained_scores[static_cast<std::size_t>(decision)];
            // kScoreOnFailure doubles as "not read yet", so a failed read is tried again at the
            // next decision. Until one succeeds, 300000 serves as the training score and makes
            // percentage thresholds high.
            if (known == kScoreOnFailure) {
                known = store_->ReadScore(slots[static_cast<std::size_t>(decision)]);
            }
            trained = known;
        }
        const std::int32_t threshold = RejectionThreshold(recog_rejection_, mode_, auto_recog_level_,
                                                          NoiseClass(rec.noise_floor), trained);
        // A score equal to the threshold isn't enough. If the search has seen both the start and
        // the end of speech, the word is rejected; otherwise more audio may still raise the score,
        // unless the frame limit forced this decision.
        if (rec.word_score <= threshold) {
            if (search.speech_started() && search.speech_ended()) {
                return status::kRejected;
            }
            if (rec.forced) {
                return rec.start == -1 ? status::kNoSpeech : status::kSpeechTooLong;
            }
            return status::kNeedMoreAudio;
        }
    }
    if (listed <= 0 || decision >= listed) {
        return status::kModelFile;
    }
    // The id is read from the file only now, so if the slot was freed since the recognition began,
    // the store's error is returned instead of an id.
    return store_->ReadTagId(slots[static_cast<std::size_t>(decision)], id);
}

// ---------------------------------------------------------------------------------------------------------
// Playback

std::int32_t Recognizer::BeginPlayback(const TagId& id) {
    EndPlayback();
    const std::int32_t slot = store_->FindSlotById(id);
    if (slot < 0) {
        return slot;
    }
    const std::int32_t frames = store_->ReadFrameCount(slot);
    if (frames < 0) {
        return status::kModelFile;
    }
    try {
        auto p = std::make_unique<Playback>();
        if (!p->decoder.ok()) {
            return status::kOutOfMemory;
        }
        p->gsm.resize(static_cast<std::size_t>(frames) * kGsmFrameBytes);
        if (store_->ReadRecording(slot, p->gsm) < 0) {
            return status::kModelFile;
        }
        p->frames = frames;
        playback_ = std::move(p);
    } catch (const std::bad_alloc&) {
        return status::kOutOfMemory;
    }
    return frames;
}

// Returns the number of frames still to come: a tag of 3 frames gives 2, 1 and 0, and the call
// after that gives kPlaybackDone. The 0 therefore still comes with valid samples.
std::int32_t Recognizer::PlaybackBlock(PcmBlockOut samples) {
    if (!playback_) {
        return status::kBadArgument;
    }
    Playback& p = *playback_;
    if (p.position >= p.frames) {
        return status::kPlaybackDone;
    }
    // One frame per call, so the tag plays at the pace it was spoken. A damaged frame plays as silence.
    p.decoder.Decode(p.gsm.data() + static_cast<std::size_t>(p.position) * kGsmFrameBytes, samples);
    p.position += 1;
    return p.frames - p.position;
}

void Recognizer::EndPlayback() {
    playback_.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Tag management

std::int32_t Recognizer::DeleteTag(const TagId& id) {
    const std::int32_t slot = store_->FindSlotById(id);
    return slot < 0 ? slot : store_->FreeSlot(slot);
}

// Frees the slots one at a time, each as its own change to the file. A failure stops the loop and
// leaves the remaining tags in place, so the call can be repeated.
std::int32_t Recognizer::DeleteAllTags() {
    std::vector<std::uint8_t> slots(static_cast<std::size_t>(store_->slot_count()));
    const std::int32_t count = store_->ListSlots(ModelStore::SlotKind::kUsed, slots);
    if (count < 0) {
        return count;
    }
    for (int i = 0; i < count; ++i) {
        const std::int32_t freed = store_->FreeSlot(slots[static_cast<std::size_t>(i)]);
        if (freed < 0) {
            return freed;
        }
    }
    return status::kOk;
}

// The lookup covers used slots, not just enabled ones, which is what allows a disabled tag to be
// found by its id and enabled again.
std::int32_t Recognizer::EnableTag(const TagId& id, bool enabled) {
    const std::int32_t slot = store_->FindSlotById(id);
    return slot < 0 ? slot : store_->SetEnabled(slot, enabled);
}

std::int32_t Recognizer::ChangeTagId(const TagId& old_id, const TagId& new_id) {
    const std::int32_t slot = store_->FindSlotById(old_id);
    return slot < 0 ? slot : store_->WriteTagId(slot, new_id);
}

// Returns the total number of matching slots even if ids is smaller: with 12 tags and room for 5,
// the first 5 ids in slot order are filled in and 12 is returned. An empty ids just counts.
std::int32_t Recognizer::Count(ModelStore::SlotKind kind, std::span<TagId> ids) {
    std::vector<std::uint8_t> slots(static_cast<std::size_t>(store_->slot_count()));
    const std::int32_t count = store_->ListSlots(kind, slots);
    if (count <= 0 || ids.empty()) {
        return count;
    }
    const std::size_t n = std::min(ids.size(), static_cast<std::size_t>(count));
    const std::int32_t read = store_->ReadTagIds(std::span(slots.data(), n), ids.first(n));
    return read < 0 ? read : count;
}

std::int32_t Recognizer::CountEnabled(std::span<TagId> ids) {
    return Count(ModelStore::SlotKind::kEnabled, ids);
}
std::int32_t Recognizer::CountUsed(std::span<TagId> ids) {
    return Count(ModelStore::SlotKind::kUsed, ids);
}
std::int32_t Recognizer::FreeSpace() {
    return store_->FreeSpaceMs();
}

// ---------------------------------------------------------------------------------------------------------
// Whole recordings

namespace {
// Feeds whole blocks until one gives a result other than kNeedMoreAudio. Samples after the last
// whole block are ignored, so two and a half blocks count as two, and audio shorter than a block
// returns kNeedMoreAudio.
template <typename BlockStep>
std::int32_t FeedBlocks(std::span<const std::int16_t> pcm, BlockStep&& step) {
    std::int32_t result = status::kNeedMoreAudio;
    for (std::size_t at = 0; at + kBlockSamples <= pcm.size() && result == status::kNeedMoreAudio;
         at += kBlockSamples) {
        result = step(PcmBlock(pcm.data() + at, kBlockSamples));
    }
    return result;
}
}  // namespace

// Needs a BeginTraining first. It stops at the end of one utterance, so in mode 2 the audio after
// kTrainAgain isn't used and the second utterance needs a call of its own.
std::int32_t TrainFromPcm(Recognizer& recognizer, std::span<const std::int16_t> pcm) {
    return FeedBlocks(pcm, [&](PcmBlock block) { return recognizer.TrainBlock(block); });
}

// Needs a successful BeginRecognition first. A result of kNeedMoreAudio means the audio ran out
// before a decision; further audio can be passed in another call, which continues the same
// recognition.
std::int32_t RecognizeFromPcm(Recognizer& recognizer, std::span<const std::int16_t> pcm, TagId& id) {
    return FeedBlocks(pcm, [&](PcmBlock block) { return recognizer.RecognizeBlock(block, id); });
}

}  // namespace vsd
