#pragma once
// The recognizer's shared units: feature vectors, templates, tag ids, the cepstral normalisation state and
// the status codes that every recognizer operation returns.

#include <array>
#include <cstdint>
#include <cstring>

namespace vsd {

// The recognizer consumes PCM in blocks of 160 samples (20 ms at 8000 Hz).
inline constexpr int kBlockSamples = 160;

// Feature vector: 12 mean-normalised cepstra (coefficients 1..12) then their 12 deltas, one signed byte each,
// produced every 10 ms.
inline constexpr int kFeatureDims = 24;
inline constexpr int kCepstra = 12;
using FeatureVector = std::array<std::int8_t, kFeatureDims>;

// Gaussian state bytes: byte 0 is the component count k (signed); then k components of 49 bytes:
// gconst (uint8) followed by 24 pairs (mean int8, precision uint8) in feature-vector order.
inline constexpr int kComponentBytes = 1 + 2 * kFeatureDims;   // 49
inline constexpr int kSingleStateBytes = 1 + kComponentBytes;  // 50

// Template: byte 0 is the state count S (signed, 12..20 when trained); then 20 slots of one single-Gaussian
// state each. Slots S..19 are present but ignored. This is the unit stored per tag in the model file.
inline constexpr int kTemplateSlots = 20;
inline constexpr int kTemplateBytes = 1 + kTemplateSlots * kSingleStateBytes;  // 1001
using Template = std::array<std::uint8_t, kTemplateBytes>;

inline int TemplateStateCount(const Template& t) {
    return static_cast<std::int8_t>(t[0]);
}
inline const std::uint8_t* TemplateState(const Template& t, int k) {
    return t.data() + 1 + k * kSingleStateBytes;
}
inline std::uint8_t* TemplateState(Template& t, int k) {
    return t.data() + 1 + k * kSingleStateBytes;
}

// The identity of a voice tag: two 32-bit words chosen by the client. All bytes 0xFF means "no tag".
struct TagId {
    std::uint32_t category = 0xFFFFFFFFu;
    std::uint32_t target = 0xFFFFFFFFu;

    friend bool operator==(const TagId&, const TagId&) = default;
    bool IsNone() const { return category == 0xFFFFFFFFu && target == 0xFFFFFFFFu; }
};

// Cepstral mean normalisation state of the feature extractor. The model file header keeps count, the
// long-term mean and the utterance mean (13 words each, the 13th reserved and written as 0); frames and sums
// only live in memory.
inline constexpr int kNormValues = 13;
struct CepstralNormState {
    std::int32_t count = -1;  // -1: never initialised; otherwise 0..max weight count
    std::int32_t frames = 0;  // frames of the current utterance, 0..255
    std::array<std::int32_t, kNormValues> sums{};
    std::array<std::int32_t, kNormValues> utterance_mean{};
    std::array<std::int32_t, kNormValues> long_term_mean{};
};

// Status codes of the recognizer core: 0 success, negative failures.
namespace status {
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNoObject = -2;         // no recognizer / no store object
inline constexpr std::int32_t kOutOfMemory = -3;      // or codec / detector creation failed
inline constexpr std::int32_t kNeedMoreAudio = -10;   // internal to the block loop
inline constexpr std::int32_t kTrainAgain = -11;      // first of two utterances accepted
inline constexpr std::int32_t kNoSpeech = -12;        // no speech, or speech shorter than 20 frames
inline constexpr std::int32_t kSpeechTooLong = -13;   // speech too long or never ended
inline constexpr std::int32_t kTooSimilar = -14;      // the new utterance is too similar to an existing tag
inline constexpr std::int32_t kSecondMismatch = -15;  // the second utterance does not match the first
inline constexpr std::int32_t kRejected = -21;        // recognition rejected, or no decision possible
inline constexpr std::int32_t kNoEnabledTags = -22;
inline constexpr std::int32_t kModelFile = -31;      // model file could not be opened, read or written
inline constexpr std::int32_t kBadSlot = -32;        // slot out of range or free, or no store
inline constexpr std::int32_t kModelTooSmall = -33;  // ModelSize below 10000
inline constexpr std::int32_t kPlaybackDone = -51;
// Single-utterance training: the utterance does not match its own template.
inline constexpr std::int32_t kSelfMismatch = -71;
inline constexpr std::int32_t kBadArgument = -72;
inline constexpr std::int32_t kNotFound = -73;  // tag not found; store full
inline constexpr std::int32_t kTemplateTooShort = -74;
}  // namespace status

}  // namespace vsd
