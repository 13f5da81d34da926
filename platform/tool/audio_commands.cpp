// Audio commands of the device tool: speak into the virtual microphone, look at what the speaker played, and
// configure the device's audio (virtual or the sound card, pacing, device names, injected failures).
#include <fstream>
#include <iostream>

#include "platform/audio/audio_config.h"
#include "platform/audio/microphone.h"
#include "platform/audio/mmsystem.h"
#include "platform/audio/speaker.h"
#include "platform/core/text.h"
#include "platform/tool/commands.h"

namespace vsd::tool {
namespace {

using namespace vsd::audio;

// Reports the error and sets the exit status but stops nothing itself, so callbacks write `return
// Fail(...)` to leave at once.
void Fail(const std::string& message) {
    std::cerr << "vsd-device: " << message << "\n";
    g_exit_status = 1;
}

// The last `count` lines, oldest first. The whole file is read, but no more than `count` + 1 lines
// are held at a time; a file that cannot be opened gives an empty list.
std::vector<std::string> LastLines(const std::filesystem::path& file, std::size_t count) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > count)
            lines.erase(lines.begin());
    }
    return lines;
}

void AddMic(CLI::App& app) {
    auto* mic = app.add_subcommand("mic", "the device's virtual microphone")->require_subcommand(1);

    auto* say =
        mic->add_subcommand("say", "queue utterances (WAV, FLAC, Ogg, ...: any rate, mono or stereo)");
    // Shared, because the callback runs during parsing, after this function has returned: the
    // option writes into the vector by reference, and the callback's copy of the pointer keeps it
    // alive until then.
    auto files = std::make_shared<std::vector<std::string>>();
    say->add_option("FILE", *files, "audio files, played in this order")
        ->required()
        ->check(CLI::ExistingFile);
    say->callback([files] {
        for (const auto& file : *files) {  // nothing is queued unless every file can be played
            if (const std::string error = CheckUtterance(file); !error.empty())
                return Fail(error + "; nothing queued");
        }
        // Queueing can still fail after the checks have passed. Files queued before the failure
        // are not taken back here, so this message does not say "nothing queued".
        for (const auto& file : *files) {
            if (const std::string error = QueueUtterance(file); !error.empty())
                return Fail(error);
        }
        // The second number is the whole queue, read after adding, so it can include utterances
        // left from earlier commands.
        std::cout << "queued " << files->size() << " utterance" << (files->size() == 1 ? "" : "s") << "; "
                  << ListMicQueue().size() << " waiting\n";
    });

    mic->add_subcommand("clear", "drop every queued utterance")->callback([] {
        std::cout << "removed " << ClearMicQueue() << " queued utterances\n";
    });

    mic->add_subcommand("status", "queued utterances and the last ones played")->callback([] {
        const AudioConfig config = LoadAudioConfig();
        std::cout << "pacing: " << (config.pacing == Pacing::kFast ? "fast" : "realtime")
                  << (config.backend == Backend::kAlsa ? " (backend alsa: the queue is not heard)" : "")
                  << "\n";
        // One listing serves both the count and the names, so the two agree even if the queue
        // changes meanwhile.
        const auto queue = ListMicQueue();
        std::cout << "queued: " << queue.size() << "\n";
        for (const auto& entry : queue)
            std::cout << "  " << entry.filename().string() << "\n";
        // A missing or empty log gives no lines, and then the heading is left out too.
        const auto played = LastLines(MicLogFile(), 10);
        if (!played.empty())
            std::cout << "last played:\n";
        for (const auto& line : played)
            std::cout << "  " << line << "\n";
    });
}

void AddSpeaker(CLI::App& app) {
    auto* speaker = app.add_subcommand("speaker", "what the device's speakers played")->require_subcommand(1);
    speaker->add_subcommand("list", "every played file with device, format and duration")->callback([] {
        for (const auto& record : ListSpeakerFiles()) {
            // A recording without a log line is listed by its path alone.
            std::cout << record.file.string() << (record.log_line.empty() ? "" : "  " + record.log_line)
                      << "\n";
        }
    });
    speaker->add_subcommand("last", "the file played last")->callback([] {
        const auto records = ListSpeakerFiles();
        if (records.empty())
            return Fail("the speaker has played nothing yet");
        // Taking the back of the list relies on ListSpeakerFiles putting the newest recording at
        // the end.
        std::cout << records.back().file.string() << "\n";
        if (!records.back().log_line.empty())
            std::cout << records.back().log_line << "\n";
    });
}

void AddAudio(CLI::App& app) {
    auto* audio = app.add_subcommand("audio", "the device's audio devices")->require_subcommand(1);

    // An empty string or list means that the option was not given, so `--inputs ""` changes
    // nothing.
    struct Options {
        std::string backend, pacing, inputs, outputs, maker_driver;
        std::vector<std::string> settings;
        bool reset = false;
    };
    // Shared with the callback for the same reason as the file list of `mic say`.
    auto options = std::make_shared<Options>();
    auto* config =
        audio->add_subcommand("config", "show or change the audio configuration (ROOT/audio/config)");
    config->add_option("--backend", options->backend, "virtual (ROOT/audio) or alsa (the host's sound card)")
        ->check(CLI::IsMember({"virtual", "alsa"}));
    config
        ->add_option("--pacing", options->pacing,
                     "realtime, or fast: a block is ready when the reader wants it")
        ->check(CLI::IsMember({"realtime", "fast"}));
    config->add_option("--inputs", options->inputs, "input device names, comma-separated (device 0 first)");
    config->add_option("--outputs", options->outputs,
                       "output device names, e.g. \"Audio Output, Bluetooth Audio\"");
    config
        ->add_option("--maker-driver", options->maker_driver,
                     "answers to the handset maker's driver messages: none, device or bluetooth")
        ->check(CLI::IsMember({"none", "device", "bluetooth"}));
    // These pairs skip the IsMember checks of the named options; a bad key or value is left for
    // SetConfigValue to report.
    config->add_option(
        "--set", options->settings,
        "KEY=VALUE, e.g. input.0.failure=busy|refused|refused:N|nodata|none, mic.noise_rms=20, "
        "mic.lead_in_ms=1000, mic.gap_ms=500, mic.seed=1, alsa.capture=default");
    config->add_flag("--reset", options->reset, "start again from the defaults");
    config->callback([options] {
        // Edits are made on a copy in memory. With --reset it starts from the defaults, and the
        // other options of the same command are then applied on top.
        AudioConfig current = options->reset ? AudioConfig{} : LoadAudioConfig();
        // Named options come first and --set pairs after them in the order given, so when both
        // name the same key, the --set value is applied later.
        std::vector<std::pair<std::string, std::string>> changes;
        if (!options->backend.empty())
            changes.emplace_back("backend", options->backend);
        if (!options->pacing.empty())
            changes.emplace_back("pacing", options->pacing);
        if (!options->inputs.empty())
            changes.emplace_back("inputs", options->inputs);
        if (!options->outputs.empty())
            changes.emplace_back("outputs", options->outputs);
        if (!options->maker_driver.empty())
            changes.emplace_back("maker_driver", options->maker_driver);
        for (const auto& setting : options->settings) {
            // Splits at the first '=' only: "mic.seed=1" gives "mic.seed" and "1", and a value may
            // itself contain '='.
            const auto equals = setting.find('=');
            if (equals == std::string::npos)
                return Fail("--set needs KEY=VALUE, not " + setting);
            changes.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        }
        // Every change must be accepted before anything is saved, so one bad value leaves the
        // stored configuration as it was.
        for (const auto& [key, value] : changes) {
            if (const std::string error = SetConfigValue(current, key, value); !error.empty())
                return Fail(error);
        }
        // Without options the command only shows the configuration and writes nothing. --reset is
        // tested separately because, given alone, it leaves `changes` empty.
        if (options->reset || !changes.empty()) {
            std::string error;
            if (!SaveAudioConfig(current, &error))
                return Fail(error);
        }
        std::cout << FormatAudioConfig(current);
    });

    // Asks through the wave functions instead of reading the configuration. Ids run from 0 to the
    // count less one, and a device whose capabilities cannot be read is left out, so the printed
    // ids may have gaps.
    audio->add_subcommand("devices", "the wave devices as programs see them")->callback([] {
        for (UINT id = 0; id < waveInGetNumDevs(); ++id) {
            WAVEINCAPSW caps{};
            if (waveInGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                std::cout << "input " << id << ": " << ToUtf8(caps.szPname) << "\n";
            }
        }
        for (UINT id = 0; id < waveOutGetNumDevs(); ++id) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR) {
                std::cout << "output " << id << ": " << ToUtf8(caps.szPname) << "\n";
            }
        }
    });
}

}  // namespace

// Only registers the commands on `app`; their callbacks run later, when the command line is
// parsed.
void AddAudioCommands(CLI::App& app) {
    AddMic(app);
    AddSpeaker(app);
    AddAudio(app);
}

}  // namespace vsd::tool
