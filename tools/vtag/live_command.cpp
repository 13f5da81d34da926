// vtag live: train, recognize and play voice tags through the speech controller on the device's audio, as the
// engine does: the start beep, the virtual microphone (fed with --say FILE) or the host's sound card, the
// speaker. Settings come from the engine's registry key of the device named by VSD_DEVICE.

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/contact_store.h"
#include "common/unique_handle.h"
#include "engine/audio_path.h"
#include "engine/diagnostics.h"
#include "engine/engine_settings.h"
#include "engine/speech_controller.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/registry/registry.h"
#include "tools/vtag/commands.h"
#include "tools/vtag/tag_options.h"

namespace vsd::vtag {
namespace {

// One instance serves all the live subcommands. Exactly one of them runs, and it reads only the
// fields it has registered options for, so the shared fields do not collide.
struct LiveOptions {
    std::string id;                // "CATEGORY:TARGET"
    std::vector<std::string> say;  // utterances queued into the virtual microphone first
    int volume = -1;               // playback volume; -1: "VoiceTagPlayVolume"
    bool avoid_bluetooth = false;
};

// What a status of the speech controller means: its own codes, then the recognizer's.
const char* StatusText(std::int32_t code) {
    // The controller's own codes must be matched here first; whatever is not listed, kOk and
    // kTrainAgain included, falls through to the recognizer's table in StatusMeaning.
    switch (code) {
        case status::kDeviceOpenFailed:
            return "the audio device could not be opened";
        case status::kCaptureStartFailed:
            return "capture could not be started";
        case status::kPlaybackStartFailed:
            return "playback could not be started";
        case status::kPlaybackStalled:
            return "the speaker took no audio for 2 s; the tag was cut short";
        case status::kCaptureReadFailed:
            return "no audio from the microphone (or the utterance did not match its own template)";
        case status::kAborted:
            return "aborted";
        default:
            return StatusMeaning(code);
    }
}

// The tag id of the command line, or none after reporting it.
std::optional<TagId> TagIdOrReport(const std::string& text) {
    const auto id = ParseTagId(text);
    if (!id) {
        ReportError(text, "a tag id is CATEGORY:TARGET, two unsigned 32-bit numbers (not both 4294967295)");
        g_exit_status = kExitBadInput;
    }
    return id;
}

// The engine's settings and a controller made from them, as the engine's initialisation does.
struct LiveEngine {
    std::unique_ptr<SpeechController> controller;
    // OpenEngine replaces this with the configured volume; RunPlay uses it when no --volume was
    // given.
    std::int32_t tag_volume = 100;
};

// On failure reports why and sets exit status 1.
bool OpenEngine(LiveEngine& engine) {
    // Failure is assumed from the start, so each early return below leaves status 1 without
    // setting it; only the end of the function clears it. Because this overwrites an earlier
    // status, callers test the tag id first and skip this call when the id is bad, which keeps
    // kExitBadInput.
    g_exit_status = 1;
    if (!DeviceExists()) {
        ReportError(DeviceRoot().string(), "no device here (create one with vsd-device create)");
        return false;
    }
    auto settings = engine::LoadEngineSettings();
    if (!settings) {
        // The engine never creates its key; the suite's installation does, and so does this tool on a fresh
        // device.
        RegistryKey key;
        // RegCreateKeyExW opens the key if it already exists, so ERROR_SUCCESS does not prove that
        // the key was missing, only that it is there now.
        const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, engine::kSpeechKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
        // These four codes concern the registry's storage rather than this one key, so the message
        // names the registry file and what to do with it. Other errors are reported against the
        // key below.
        if (created == ERROR_BADDB || created == ERROR_CANTOPEN || created == ERROR_CANTREAD ||
            created == ERROR_CANTWRITE) {
            ReportError(DeviceRegistryFile().string(),
                        "the device's registry cannot be used (" + LastRegistryFailure() +
                            "); if it is damaged, move it aside to start again with an empty registry");
            return false;
        }
        if (created != ERROR_SUCCESS) {
            ReportError(
                "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Speech",
                "the engine's settings key cannot be created (error " + std::to_string(created) + ")");
            return false;
        }
        key.Reset();
        std::fprintf(stderr, "vtag: created the engine's settings key; its values take their defaults\n");
        settings = engine::LoadEngineSettings();
        if (!settings) {
            return false;
        }
    }
    engine.tag_volume = settings->voice_tag_play_volume;
    // The folder is prepared before Create is handed its path as the place of the model.
    engine::EnsureDirectoryPath(settings->model_folder.c_str());
    std::int32_t created = 0;
    engine.controller = SpeechController::Create(ToUtf8(settings->model_folder), settings->model_size,
                                                 settings->train_count, &created);
    if (!engine.controller) {
        ReportError(ToUtf8(settings->model_folder),
                    std::string("the recognizer could not be created (") + std::to_string(created) + ")");
        return false;
    }
    engine.controller->ApplySettings(*settings);
    // From here on the status is 0, and the command that called this only has to raise it when its
    // own operation fails.
    g_exit_status = 0;
    return true;
}

// The utterances this run queued; those still waiting when it ends (the microphone was busy, or the
// operation ended before hearing them) are taken back, so no other listener hears them.
class QueuedUtterances {
  public:
    QueuedUtterances() = default;
    // A copy would hold the same entries, and whichever object was destroyed first would take back
    // utterances the other still had waiting.
    QueuedUtterances(const QueuedUtterances&) = delete;
    QueuedUtterances& operator=(const QueuedUtterances&) = delete;
    // The error_code overload keeps remove from throwing out of a destructor. An entry that is
    // already gone is not an error, so utterances that have been consumed need no bookkeeping.
    ~QueuedUtterances() {
        std::error_code ec;
        for (const auto& entry : entries_)
            std::filesystem::remove(entry, ec);
    }

    // Queues the files in order; false after reporting a bad one.
    bool Add(const std::vector<std::string>& files) {
        // Stops at the first bad file. With files A, B, C and B unreadable, A is already queued
        // and C is never tried; A stays in entries_, so the destructor takes it back when the
        // command returns.
        for (const auto& file : files) {
            std::filesystem::path entry;
            const std::string error = audio::QueueUtterance(file, &entry);
            if (!error.empty()) {
                ReportError(file, error);
                g_exit_status = kExitBadInput;
                return false;
            }
            // Recorded only after queueing succeeded, so the destructor has no path to delete that
            // was not queued.
            entries_.push_back(entry);
        }
        return true;
    }

  private:
    // Paths filled in by QueueUtterance, not the paths from the command line: the destructor
    // deletes whatever is listed here, so a user's own file must not get in.
    std::vector<std::filesystem::path> entries_;
};

// Prints the closing line of a command and raises the exit status on failure. It never sets 0, so
// it relies on OpenEngine having cleared the status before.
void Finish(const char* what, std::int32_t code) {
    std::printf("%s: %s (%d)\n", what, StatusText(code), code);
    if (code != status::kOk) {
        g_exit_status = 1;
    }
}

// Runs up to two rounds of queue, prompt and listen, going on to the second only when the
// controller answers kTrainAgain. The tag details are printed for kOk alone, and Finish turns any
// other final code into exit status 1.
void RunTrain(const LiveOptions& options) {
    const auto id = TagIdOrReport(options.id);
    LiveEngine engine;
    // The id is tested first: OpenEngine would replace the bad-input status with its own, and a
    // mistyped id should not create a settings key or a model folder.
    if (!id || !OpenEngine(engine)) {
        return;
    }
    // Declared after the engine, so it is destroyed first: leftover utterances are gone before the
    // controller is torn down.
    QueuedUtterances queued;
    // Starting with the "again" code lets the first pass run under the same condition as the
    // second. Codes kTrainAgain then kOk give two prompts; kOk at once gives one, and a second
    // --say file is then never queued.
    std::int32_t code = status::kTrainAgain;
    for (int utterance = 1; code == status::kTrainAgain && utterance <= 2; ++utterance) {
        // One file per utterance, queued just before it is listened for.
        const std::size_t file = static_cast<std::size_t>(utterance - 1);
        // Having fewer files than utterances is allowed. With one --say file, utterance 2 has
        // index 1, which is not below 1, so nothing is queued and the controller simply listens.
        if (file < options.say.size() && !queued.Add({options.say[file]})) {
            return;
        }
        std::printf("utterance %d: speak after the beep\n", utterance);
        // When output goes to a pipe it is fully buffered, and without the flush the prompt would
        // appear only after the listening was over.
        std::fflush(stdout);
        code = engine.controller->Train(*id);
        // If the second utterance also ends in kTrainAgain, the loop stops at its limit and Finish
        // reports that code as a failure.
        if (code == status::kTrainAgain) {
            std::printf("utterance %d: %s\n", utterance, StatusText(code));
        }
    }
    if (code == status::kOk) {
        std::printf("tag %s stored; %d tags, %d ms of recording space left\n", FormatTagId(*id).c_str(),
                    engine.controller->CountUsed(), engine.controller->FreeSpace());
    }
    Finish("train", code);
}

void RunRecognize(const LiveOptions& options) {
    LiveEngine engine;
    QueuedUtterances queued;
    // The engine comes first, so nothing is queued when it cannot be opened, and a bad file sets
    // kExitBadInput after OpenEngine has cleared the status. Unlike training, all the files are
    // queued before the single listening pass.
    if (!OpenEngine(engine) || !queued.Add(options.say)) {
        return;
    }
    std::printf("speak after the beep\n");
    std::fflush(stdout);
    TagId id;
    // Given a value beforehand because the path is printed below whatever code Recognize returns;
    // the id is printed only for kOk.
    std::int32_t path = engine::kAudioPathDevice;
    const std::int32_t code = engine.controller->Recognize(id, path);
    const LPCWSTR path_name = engine::AudioPathName(path);
    // AudioPathName can give null, which must not reach ToUtf8 or printf; such a path is shown as
    // "?".
    std::printf("audio path: %s\n", path_name != nullptr ? ToUtf8(path_name).c_str() : "?");
    if (code == status::kOk) {
        std::printf("recognized %s\n", FormatTagId(id).c_str());
    }
    Finish("recognize", code);
}

void RunPlay(const LiveOptions& options) {
    const auto id = TagIdOrReport(options.id);
    LiveEngine engine;
    if (!id || !OpenEngine(engine)) {
        return;
    }
    // Zero is a real volume, so only a negative value means "not given": --volume 0 plays at 0,
    // while the default of -1 takes the engine's setting.
    const int volume = options.volume >= 0 ? options.volume : engine.tag_volume;
    const std::int32_t code = engine.controller->PlayTag(*id, options.avoid_bluetooth, volume);
    if (code == status::kOk) {
        const auto played = audio::ListSpeakerFiles();
        // Only the virtual backend has a file to name. The last list entry is taken as the one
        // just played, and the empty test has to come before back().
        if (!played.empty() && audio::LoadAudioConfig().backend == audio::Backend::kVirtual) {
            std::printf("played into %s\n", played.back().file.string().c_str());
        }
    }
    Finish("play", code);
}

// What a tag points at, as the suite's programs read its id: the number type and, for a contact's number, the
// contact's name.
std::string TargetText(const TagId& id, ContactStore& contacts) {
    // Indexed directly by the category number, so the order is the meaning: 0 is a program, 2 is
    // Mobile, 11 is a SIM entry. A new category has to go at the end, and the range test for
    // contact numbers below must be looked at with it.
    static constexpr const char* kCategories[] = {"program",   "Home",    "Mobile",   "Work",
                                                  "Home2",     "Work2",   "Car",      "Radio",
                                                  "Assistant", "Company", "no label", "SIM entry"};
    // The category comes from a stored tag and may be any unsigned number; 12 and above must be
    // turned away before the table is indexed.
    if (id.category >= std::size(kCategories)) {
        return "unknown category";
    }
    std::string text = kCategories[id.category];
    // Only categories 1 to 10 carry a contact as their target; 0 and 11 return the bare table
    // text. Tag 2:17 with contact 17 named Ann becomes "Mobile number of Ann".
    if (id.category >= 1 && id.category <= 10) {
        std::array<WCHAR, 128> name{};
        // The order matters: GetContact is reached only with an open store, and the name is read
        // only after it succeeded. A closed store, an unknown contact and an empty name all end in
        // the same fallback text, so listing goes on.
        if (contacts.IsOpen() &&
            contacts.GetContact(id.target, name.data(), static_cast<int>(name.size()), nullptr, 0) &&
            name[0] != 0) {
            text += " number of " + ToUtf8(name.data());
        } else {
            text += " number of a contact not in the contact store";
        }
    }
    return text;
}

void RunList() {
    LiveEngine engine;
    if (!OpenEngine(engine)) {
        return;
    }
    ContactStore contacts;
    // The result is not needed here: TargetText asks IsOpen for each tag, so the list is still
    // printed without a contact store, only without names.
    contacts.Open(nullptr, false);
    // The first CountUsed call sizes the vector and the second fills it. A negative result is held
    // at 0, since converting it to size_t would ask for an enormous vector.
    std::vector<TagId> ids(static_cast<std::size_t>(std::max(0, engine.controller->CountUsed())));
    engine.controller->CountUsed(ids);
    std::vector<TagId> enabled(ids.size());
    const std::int32_t enabled_count = engine.controller->recognizer().CountEnabled(enabled);
    // Cut to the number of entries actually filled in; otherwise the default-constructed ids left
    // at the end would take part in the search below.
    enabled.resize(static_cast<std::size_t>(std::max(0, enabled_count)));
    for (const TagId& id : ids) {
        const bool on = std::find(enabled.begin(), enabled.end(), id) != enabled.end();
        std::printf("%-12s %s%s\n", FormatTagId(id).c_str(), TargetText(id, contacts).c_str(),
                    on ? "" : " (disabled)");
    }
    std::printf("%zu tags, %d ms of recording space left\n", ids.size(), engine.controller->FreeSpace());
}

// delete and enable: one tag operation on the engine's model file.
template <typename Operation>
void RunTagChange(const char* what, const LiveOptions& options, Operation&& operation) {
    const auto id = TagIdOrReport(options.id);
    LiveEngine engine;
    if (!id || !OpenEngine(engine)) {
        return;
    }
    // The operation's status is passed straight to Finish, so delete and enable share their output
    // and exit status rules; "what" is only the word printed in front.
    Finish(what, operation(*engine.controller, *id));
}

}  // namespace

void AddLiveCommand(CLI::App& app) {
    CLI::App* live = app.add_subcommand("live", kLiveDescription);
    live->require_subcommand(1);
    // The options are parsed, and the callbacks run, after this function has returned. Each
    // callback that needs the struct therefore holds its own share of it.
    auto options = std::make_shared<LiveOptions>();

    CLI::App* train = live->add_subcommand("train", "Record a tag: one or two utterances, each after a beep");
    train->add_option("id", options->id, "The tag id, CATEGORY:TARGET (e.g. 2:17 for a mobile number)")
        ->required();
    train->add_option("--say", options->say,
                      "Audio file spoken into the virtual microphone for an utterance; give it twice when "
                      "\"TrainCount\" is 2");
    train->callback([options] { RunTrain(*options); });

    CLI::App* recognize =
        live->add_subcommand("recognize", "Listen once after a beep and name the tag heard");
    recognize->add_option("--say", options->say, "Audio file spoken into the virtual microphone");
    recognize->callback([options] { RunRecognize(*options); });

    CLI::App* play = live->add_subcommand("play", "Play a tag's recording on the speaker");
    play->add_option("id", options->id, "The tag id, CATEGORY:TARGET")->required();
    play->add_option("--volume", options->volume, "Percent, 0..100 (default: \"VoiceTagPlayVolume\")");
    play->add_flag("--avoid-bluetooth", options->avoid_bluetooth,
                   "Prefer an output device whose name does not contain \"bluetooth\"");
    play->callback([options] { RunPlay(*options); });

    CLI::App* list = live->add_subcommand("list", "List the stored tags with what each one dials");
    list->callback([] { RunList(); });

    CLI::App* remove = live->add_subcommand("delete", "Delete a tag from the engine's model file");
    remove->add_option("id", options->id, "The tag id, CATEGORY:TARGET")->required();
    remove->callback([options] {
        RunTagChange("delete", *options,
                     [](SpeechController& c, const TagId& id) { return c.DeleteTag(id); });
    });

    CLI::App* enable = live->add_subcommand("enable", "Enable a tag for recognition (--off: disable it)");
    enable->add_option("id", options->id, "The tag id, CATEGORY:TARGET")->required();
    // Kept apart from LiveOptions because only enable uses it. It is on the heap for the same
    // reason as the options: CLI11 holds a reference to the bool and writes to it while parsing.
    auto off = std::make_shared<bool>(false);
    enable->add_flag("--off", *off, "Disable the tag instead (kept, but not recognized)");
    enable->callback([options, off] {
        // The flag is read inside the callback, when parsing has filled it in; read while the
        // command was being registered, it would still be false. With --off given, "on" is false
        // and EnableTag disables the tag.
        RunTagChange("enable", *options,
                     [on = !*off](SpeechController& c, const TagId& id) { return c.EnableTag(id, on); });
    });
}

}  // namespace vsd::vtag
