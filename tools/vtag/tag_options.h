// What the vtag subcommands share: the options of a model file (folder, size, the training count that names
// the file), tag ids written CAT:ID, status lines, and WAV files read or written with a clear error.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/capture_stages.h"
#include "engine/installed_settings.h"
#include "recognizer/recognizer.h"
#include "recognizer/types.h"

namespace vsd::vtag {

struct ModelOptions {
    std::string directory;
    std::int32_t size = kDefaultModelSize;
    int count = 1;
};

// Adds --model, --size and --count to `cmd`.
void AddModelOptions(CLI::App& cmd, ModelOptions& options);

// What a phone sets around the recognizer: its thresholds and the input gain of its capture path. The
// defaults are those of a freshly installed phone (engine/installed_settings.h), so vtag hears and decides
// as such a phone does.
struct PhoneOptions {
    int rejection = engine::kInstalledRecogRejection;
    int auto_level = engine::kInstalledAutoRecogLevel;
    std::optional<int> train_rejection;  // none: the recognizer's default for the training count
    std::string gain_text{engine::kInstalledInputGain};
    engine::InputGain gain = engine::InstalledInputGain();
    std::string noise_text{engine::kInstalledNoiseSuppression};
    engine::NoiseSuppression noise = engine::InstalledNoiseSuppression();
};

// Adds --input-gain and --noise-suppression, and with `thresholds` --rejection, --auto-level and
// --train-rejection.
void AddPhoneOptions(CLI::App& cmd, PhoneOptions& options, bool thresholds);
// Reads --input-gain and --noise-suppression into options.gain and options.noise; on a text that is no
// setting reports it, sets exit status 2 and returns false.
bool ReadPhoneOptions(PhoneOptions& options);
// The thresholds of the options; -72 when they are out of range.
std::int32_t ApplyThresholds(Recognizer& recognizer, const PhoneOptions& options);
// What the recognizer hears of a sound at the microphone: the capture path's stages, from the fresh start of
// a capture.
std::vector<std::int16_t> Captured(const PhoneOptions& options, std::vector<std::int16_t> pcm);

// "CAT:ID" with two unsigned 32-bit decimal numbers; none for anything else or for the all-0xFF "no tag".
std::optional<TagId> ParseTagId(const std::string& text);
std::string FormatTagId(const TagId& id);

// Opens the recognizer on the model file. Unless `may_create`, a missing model file is an error rather than
// a reason to create one. On failure reports the reason, sets exit status 2 and returns none.
std::unique_ptr<Recognizer> OpenModel(const ModelOptions& options, bool may_create);

// Reads a WAV input; on failure reports it, sets exit status 2 and returns false.
bool ReadWavInput(const std::string& path, std::vector<std::int16_t>& pcm);
// Writes a WAV output; on failure reports it, sets exit status 1 and returns false.
bool WriteWavOutput(const std::string& path, std::span<const std::int16_t> pcm);

// What a status code of the recognizer means, in words.
const char* StatusMeaning(std::int32_t status);

// Prints a status line on standard output: "0 DETAIL" on success, "CODE MEANING" otherwise; for -10 also says
// on standard error that the file ended first and how to add room noise after the word.
void PrintStatus(std::int32_t status, const std::string& detail = {});

}  // namespace vsd::vtag
