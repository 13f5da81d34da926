// The engine's speech object without any audio device: fed 8 kHz 16-bit mono PCM in blocks of 160 samples,
// it trains tags from one or two utterances, recognises an utterance against all enabled tags with
// rejection, decodes a tag's recording for playback and manages the tags of the model file. Every operation
// returns a status code (recognizer/types.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "recognizer/feature_extractor.h"
#include "recognizer/frame_blocker.h"
#include "recognizer/gsm_codec.h"
#include "recognizer/model_store.h"
#include "recognizer/speech_detector.h"
#include "recognizer/template_search.h"
#include "recognizer/types.h"

namespace vsd {

using PcmBlock = std::span<const std::int16_t, kBlockSamples>;
using PcmBlockOut = std::span<std::int16_t, kBlockSamples>;

// Frames an utterance may have before the attempt is given up (4 s).
inline constexpr int kMaxUtteranceFrames = 400;
// GSM frames of a training recording kept in memory; the stored recording is 10 frames shorter and at most
// 100 frames long.
inline constexpr int kMaxRecordedFrames = 200;
// Blocks of audio kept before the detected start of speech, so the recording includes the onset.
inline constexpr int kPrerollBlocks = 18;

// Frames of a training recording that are stored: the last 200 ms go (the end of speech is detected well
// after the word), taken as a byte as the model file keeps it, and at most 100.
int StoredRecordingFrames(int recorded_frames);

// Noise class 0..5 of a recording from its noise floor (the lowest 30-frame average of frame energies).
int NoiseClass(std::int32_t noise_floor);

// Rejection threshold for a decision: a word score at or below it is rejected. rr is the recog_rejection
// setting, mode the training mode (1 or 2), level the auto_recog_level, training_score the tag's stored
// score.
std::int32_t RejectionThreshold(int rr, int mode, int level, int noise_class, std::int32_t training_score);

class Recognizer {
  public:
    // Opens (or creates) the model file "<directory>/CommandModel<1|2>.bin" of model_size bytes for one or
    // two training utterances per tag. None on failure, with *status -33 (model_size below 10000), -31 (model
    // file) or -3 (out of memory).
    static std::unique_ptr<Recognizer> Create(std::string_view directory, std::int32_t model_size,
                                              int train_count, std::int32_t* status = nullptr);
    // Ends any activity and writes the normalisation state back into the model file.
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // -72 when train_rejection or recog_rejection is above 100; a negative train_rejection turns the
    // similarity check off.
    std::int32_t SetThresholds(int train_rejection, int recog_rejection, int auto_recog_level);
    int train_rejection() const { return train_rejection_; }
    int recog_rejection() const { return recog_rejection_; }
    int auto_recog_level() const { return auto_recog_level_; }
    int mode() const { return mode_; }

    // Training: BeginTraining picks a free slot for the id; TrainBlock returns -10 while it needs more audio,
    // -11 after the first of two utterances, 0 when the tag is stored, or an error (after which the next
    // block starts a fresh attempt of the same utterance).
    std::int32_t BeginTraining(const TagId& id);
    std::int32_t TrainBlock(PcmBlock block);
    void EndTraining();

    // Recognition against all enabled tags: RecognizeBlock returns -10 while it needs more audio, 0 with the
    // recognised id, or an error (-21 rejected or no decision, -12 no speech, -13 speech never ended).
    std::int32_t BeginRecognition(bool bluetooth_path);
    std::int32_t RecognizeBlock(PcmBlock block, TagId& id);
    void EndRecognition();
    // Word score of the latest decision of the current recognition (accepted or rejected), 0 before one.
    std::int32_t LastWordScore() const;
    // Noise floor of the current recognition so far (1000000 until 15 frames were seen).
    std::int32_t NoiseFloor() const;

    // Playback of a tag's recording: BeginPlayback returns its frame count F; every PlaybackBlock call
    // delivers the next 160 decoded samples and returns the frames left, then -51.
    std::int32_t BeginPlayback(const TagId& id);
    std::int32_t PlaybackBlock(PcmBlockOut samples);
    void EndPlayback();

    std::int32_t DeleteTag(const TagId& id);
    std::int32_t DeleteAllTags();
    std::int32_t EnableTag(const TagId& id, bool enabled);
    std::int32_t ChangeTagId(const TagId& old_id, const TagId& new_id);
    // Number of enabled (used) tags; the first ids.size() of their ids go to `ids`.
    std::int32_t CountEnabled(std::span<TagId> ids = {});
    std::int32_t CountUsed(std::span<TagId> ids = {});
    std::int32_t FreeSpace();

    ModelStore& store() { return *store_; }
    const FeatureExtractor& extractor() const { return extractor_; }

  private:
    struct Training;
    struct Recognition;
    struct LoadedTemplates;
    struct Playback;

    Recognizer() = default;

    std::int32_t Count(ModelStore::SlotKind kind, std::span<TagId> ids);
    // Feeds one analysis frame to the extractor, honouring the reset flag; a vector (and its energy) only
    // when the frame produced one.
    bool Analyse(std::span<const std::int16_t> frame, FeatureVector& v, std::int32_t& energy);
    std::int32_t TrainingFrameStep(const FeatureVector& v);
    std::int32_t FinishUtterance(std::int32_t search_result, const FeatureVector& v);
    std::int32_t StoreTrainedTag(const Template& tmpl, std::int32_t score);
    void ResetAttempt();
    void RecordBlock(PcmBlock block);
    // `next` is the frame that follows v in the same block, when there is one, so that the search scores both
    // in one pass.
    std::int32_t RecognitionFrameStep(const FeatureVector& v, std::int32_t energy, TagId& id,
                                      const FeatureVector* next);

    std::unique_ptr<ModelStore> store_;
    FeatureExtractor extractor_;
    int train_rejection_ = 10;  // 255: similarity check off
    int recog_rejection_ = -1;
    int auto_recog_level_ = 0;
    int mode_ = 1;
    bool reset_ = false;

    std::unique_ptr<Training> training_;
    std::unique_ptr<LoadedTemplates> loaded_;
    std::unique_ptr<Recognition> recognition_;
    std::unique_ptr<Playback> playback_;
};

// Feeds the whole 160-sample blocks of a recording to TrainBlock (RecognizeBlock) until it answers with a
// status other than -10 and returns that status; -10 when the recording ended first (more audio was
// needed). Nothing is added after the recording.
std::int32_t TrainFromPcm(Recognizer& recognizer, std::span<const std::int16_t> pcm);
std::int32_t RecognizeFromPcm(Recognizer& recognizer, std::span<const std::int16_t> pcm, TagId& id);

}  // namespace vsd
