/*
 * Carries a vtag subcommand from its command line to an open recognizer and back to printed
 * results. The Add functions bind CLI11 options to fields of the caller's structs, so those
 * structs must outlive the parse. ReadPhoneOptions has to run after the parse and before Captured,
 * which uses the parsed gain and noise rather than their texts. Failures in opening a model or
 * reading and writing WAV files are reported at once, leave an exit status in the shared
 * g_exit_status and come back as null or false, so the caller only has to stop. ParseTagId reports
 * nothing and leaves the message to its caller.
 */
#include "tools/vtag/tag_options.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "recognizer/model_store.h"
#include "recognizer/wav_io.h"
#include "tools/vtag/commands.h"

namespace vsd::vtag {

void AddModelOptions(CLI::App& cmd, ModelOptions& options) {
    cmd.add_option("--model", options.directory, "Folder of the model file")->required();
    // The range is only described here: a size outside it still parses, and OpenModel refuses it.
    cmd.add_option("--size", options.size, "Size of the model file in bytes (10000..2097152)")
        ->default_val(kDefaultModelSize);
    // Any count but 1 or 2 already fails the parse, because the count selects which model file is
    // opened.
    cmd.add_option("--count", options.count, "Training utterances per tag; names CommandModel<count>.bin")
        ->check(CLI::IsMember({1, 2}))
        ->default_val(1);
}

void AddPhoneOptions(CLI::App& cmd, PhoneOptions& options, bool thresholds) {
    // Bound as text because one option takes words as well as numbers; ReadPhoneOptions turns it
    // into a setting later.
    cmd.add_option("--input-gain", options.gain_text,
                   "InputGain of the capture path: off, a fixed +N dB (0..30), auto or auto N (default: as "
                   "installed)")
        ->default_val(options.gain_text);
    cmd.add_option(
           "--noise-suppression", options.noise_text,
           "NoiseSuppression of the capture path: off, or at most N dB (0..30) (default: as installed)")
        ->default_val(options.noise_text);
    // Without the threshold options the struct keeps its installed values, which ApplyThresholds
    // can still use.
    if (!thresholds) {
        return;
    }
    cmd.add_option("--rejection", options.rejection,
                   "RecogRejection: >0 percent of the training score, 0 accept all, -1/-3/-4 noise tables, "
                   "-2 fixed -1500 (default: as installed)")
        ->check(CLI::Range(-128, 100))
        ->default_val(options.rejection);
    cmd.add_option("--auto-level", options.auto_level, "AutoRecogLevel (default: as installed)")
        ->check(CLI::Range(-128, 127))
        ->default_val(options.auto_level);
    // No default_val here: the optional must stay empty when the option is left out, so that
    // ApplyThresholds can tell "not given" from a given 0 or -1.
    cmd.add_option("--train-rejection", options.train_rejection,
                   "TrainRejection (default: 10 with one training utterance, 0 with two)")
        ->check(CLI::Range(-1, 100));
}

bool ReadPhoneOptions(PhoneOptions& options) {
    const auto gain = engine::ParseInputGain(options.gain_text);
    if (!gain) {
        ReportError("--input-gain", "'" + options.gain_text + "' is not off, +N (0..30 dB), auto or auto N");
        g_exit_status = kExitBadInput;
        return false;
    }
    // Stored before the noise text is parsed, so after a false return the options may hold the new
    // gain beside the old noise setting; a caller must not go on with them.
    options.gain = *gain;
    const auto noise = engine::ParseNoiseSuppression(options.noise_text);
    if (!noise) {
        ReportError("--noise-suppression", "'" + options.noise_text + "' is not off or N (0..30 dB)");
        g_exit_status = kExitBadInput;
        return false;
    }
    options.noise = *noise;
    return true;
}

std::int32_t ApplyThresholds(Recognizer& recognizer, const PhoneOptions& options) {
    // SetThresholds takes all three values at once, so a training threshold that was not given is
    // passed back as the recognizer's current one. A current value above 100 lies outside the
    // option's range and goes in as -1: 10 stays 10, 101 becomes -1.
    const int train = recognizer.train_rejection() > 100 ? -1 : recognizer.train_rejection();
    return recognizer.SetThresholds(options.train_rejection.value_or(train), options.rejection,
                                    options.auto_level);
}

std::vector<std::int16_t> Captured(const PhoneOptions& options, std::vector<std::int16_t> pcm) {
    // Stages built anew for each call carry no state from one recording into the next. The samples
    // came in by value, so Apply changes only this copy.
    engine::CaptureStages stages(options.noise, options.gain);
    stages.Apply(pcm);
    return pcm;
}

std::optional<TagId> ParseTagId(const std::string& text) {
    // The split is at the first colon. In "10:3:1" the second part is "3:1", which the whole-text
    // check below refuses.
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    auto parse = [](const char* first, const char* last) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        // from_chars takes no sign or blank for an unsigned value and flags overflow, so "-1", "
        // 3" and "4294967296" fail. It also stops quietly at the first non-digit, hence the test
        // that it reached the end.
        const auto [end, error] = std::from_chars(first, last, value);
        if (first == last || error != std::errc() || end != last) {
            return std::nullopt;
        }
        return value;
    };
    const auto category = parse(text.data(), text.data() + colon);
    const auto target = parse(text.data() + colon + 1, text.data() + text.size());
    if (!category || !target) {
        return std::nullopt;
    }
    const TagId id{*category, *target};
    // "4294967295:4294967295" is two valid numbers but stands for no tag, so it cannot name one.
    if (id.IsNone()) {
        return std::nullopt;
    }
    return id;
}

std::string FormatTagId(const TagId& id) {
    return std::to_string(id.category) + ":" + std::to_string(id.target);
}

std::unique_ptr<Recognizer> OpenModel(const ModelOptions& options, bool may_create) {
    const std::string path = ModelStore::FileName(options.directory, options.count);
    std::error_code ec;
    // Must come before Create, so that a command that only reads a model does not bring one into
    // being.
    if (!may_create && !std::filesystem::exists(path, ec)) {
        ReportError(path, "no model file");
        g_exit_status = kExitBadInput;
        return nullptr;
    }
    // Applies with may_create too, so training does not start over in a file that lost its
    // content. If the size cannot be read, file_size returns the largest value, not 0, and the
    // decision is left to Create.
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == 0) {
        ReportError(path, "the model file is empty (damaged?); move it aside to start a new one");
        g_exit_status = kExitBadInput;
        return nullptr;
    }
    // Checked before the folder is made, so a bad --size leaves nothing on disk.
    if (options.size < kMinModelSize || options.size > kMaxModelSize) {
        ReportError("--size", "must be between " + std::to_string(kMinModelSize) + " and " +
                                  std::to_string(kMaxModelSize) + " bytes");
        g_exit_status = kExitBadInput;
        return nullptr;
    }
    if (may_create) {
        // An error here is not reported by itself; the result of Create decides.
        std::filesystem::create_directories(options.directory, ec);
    }
    std::int32_t status = 0;
    auto recognizer = Recognizer::Create(options.directory, options.size, options.count, &status);
    if (!recognizer) {
        ReportError(path, "the model file cannot be opened or is not a model file of " +
                              std::to_string(options.size) + " bytes for " + std::to_string(options.count) +
                              " training utterance(s) (status " + std::to_string(status) + ")");
        g_exit_status = kExitBadInput;
    }
    return recognizer;
}

bool ReadWavInput(const std::string& path, std::vector<std::int16_t>& pcm) {
    std::string error;
    if (!ReadPcmWav(path, pcm, error)) {
        ReportError(path, error);
        g_exit_status = kExitBadInput;
        return false;
    }
    return true;
}

bool WriteWavOutput(const std::string& path, std::span<const std::int16_t> pcm) {
    std::string error;
    if (!WritePcmWav(path, pcm, error)) {
        ReportError(path, error);
        // A failed write is no fault of the input, hence 1 and not kExitBadInput.
        g_exit_status = 1;
        return false;
    }
    return true;
}

const char* StatusMeaning(std::int32_t code) {
    static constexpr struct {
        std::int32_t code;
        const char* text;
    } kMeanings[] = {
        {status::kOk, "done"},
        {status::kNoObject, "no recognizer"},
        {status::kOutOfMemory, "out of memory, or an audio device could not be opened"},
        {status::kNeedMoreAudio, "the recording ended before the recognizer decided"},
        {status::kTrainAgain, "first utterance accepted; say it again"},
        {status::kNoSpeech, "no speech, or too short"},
        {status::kSpeechTooLong, "speech too long or never ended"},
        {status::kTooSimilar, "too similar to an existing tag (not stored)"},
        {status::kSecondMismatch, "the second utterance does not match the first"},
        {status::kRejected, "not recognized"},
        {status::kNoEnabledTags, "no enabled tags"},
        {status::kModelFile, "the model file cannot be read or written"},
        {status::kBadSlot, "no such tag slot"},
        {status::kModelTooSmall, "the model size is below 10000 bytes"},
        {status::kSelfMismatch, "the utterance does not match its own template"},
        {status::kBadArgument, "bad argument"},
        {status::kNotFound, "tag not found, or the model is full"},
        {status::kTemplateTooShort, "speech too short for a template"},
    };
    for (const auto& entry : kMeanings) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // An unlisted code still gets a text and not null, as PrintStatus builds a string from the
    // result.
    return "failed";
}

void PrintStatus(std::int32_t status, const std::string& detail) {
    // The parameter does not hide the namespace of the same name, since a name before :: is not
    // looked up as a variable. An empty detail prints a bare "0" with no blank after it.
    const std::string text = status == status::kOk ? detail : StatusMeaning(status);
    std::cout << status << (text.empty() ? "" : " ") << text << std::endl;
    if (status == status::kNeedMoreAudio) {
        ReportError("input",
                    "the recording ended before the recognizer decided; more audio was needed (a recording "
                    "needs room noise after the word: add it with `vtag pad IN.wav OUT.wav`)");
    }
}

}  // namespace vsd::vtag
