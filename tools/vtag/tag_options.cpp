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
    cmd.add_option("--size", options.size, "Size of the model file in bytes (10000..2097152)")
        ->default_val(kDefaultModelSize);
    cmd.add_option("--count", options.count, "Training utterances per tag; names CommandModel<count>.bin")
        ->check(CLI::IsMember({1, 2}))
        ->default_val(1);
}

std::optional<TagId> ParseTagId(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    auto parse = [](const char* first, const char* last) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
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
    if (id.IsNone()) {
        return std::nullopt;
    }
    return id;
}

std::string FormatTagId(const TagId& id) {
    return std::to_string(id.category) + ":" + std::to_string(id.target);
}

std::unique_ptr<Recognizer> OpenModel(const ModelOptions& options, bool mayCreate) {
    const std::string path = ModelStore::FileName(options.directory, options.count);
    std::error_code ec;
    if (!mayCreate && !std::filesystem::exists(path, ec)) {
        ReportError(path, "no model file");
        g_exit_status = kExitBadInput;
        return nullptr;
    }
    if (options.size < kMinModelSize || options.size > kMaxModelSize) {
        ReportError("--size", "must be between " + std::to_string(kMinModelSize) + " and " +
                                  std::to_string(kMaxModelSize) + " bytes");
        g_exit_status = kExitBadInput;
        return nullptr;
    }
    if (mayCreate) {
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
        g_exit_status = 1;
        return false;
    }
    return true;
}

void PrintStatus(std::int32_t status, const std::string& detail) {
    std::cout << status;
    if (!detail.empty()) {
        std::cout << ' ' << detail;
    }
    std::cout << std::endl;
    if (status == status::kNeedMoreAudio) {
        ReportError("input", "the recording ended before the recognizer decided; more audio was needed");
    }
}

}  // namespace vsd::vtag
