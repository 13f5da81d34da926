// vtag train / recognize / list / delete / enable / play: the recognizer's activities and tag management on
// a model file, fed from WAV files in whole 160-sample blocks with nothing added after the file.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/vtag/commands.h"
#include "tools/vtag/tag_options.h"

namespace vsd::vtag {
namespace {

// Reads every input before the model is opened, so that bad input never touches the model file.
bool ReadInputs(const std::vector<std::string>& paths, std::vector<std::vector<std::int16_t>>& pcm) {
    // Sized up front so that pcm[i] belongs to paths[i]. Reading stops at the first bad file and
    // leaves the later entries empty, so callers must not use pcm after a false return.
    pcm.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!ReadWavInput(paths[i], pcm[i])) {
            return false;
        }
    }
    return true;
}

// Writes id only on success; on failure the message and kExitBadInput are already set, and the
// caller just returns.
bool ParseId(const std::string& text, TagId& id) {
    const auto parsed = ParseTagId(text);
    if (!parsed) {
        ReportError("--id",
                    "'" + text + "' is not CAT:ID with two unsigned 32-bit numbers (and not all-0xFF)");
        g_exit_status = kExitBadInput;
        return false;
    }
    id = *parsed;
    return true;
}

struct TrainOptions {
    ModelOptions model;
    std::string id;
    std::vector<std::string> files;
    PhoneOptions phone;
};

// Id, phone options, file count and audio are all checked before OpenModel, in that order;
// training then runs as one BeginTraining to EndTraining session over all the files.
void RunTrain(TrainOptions& options) {
    TagId id;
    if (!ParseId(options.id, id) || !ReadPhoneOptions(options.phone)) {
        return;
    }
    // The parser accepts one or two files whatever --count says, so the two are compared here:
    // --count 2 with a single file ends with kExitBadInput before any file is read.
    if (static_cast<int>(options.files.size()) != options.model.count) {
        ReportError("train", "--count " + std::to_string(options.model.count) + " takes " +
                                 std::to_string(options.model.count) + " WAV file(s)");
        g_exit_status = kExitBadInput;
        return;
    }
    std::vector<std::vector<std::int16_t>> pcm;
    if (!ReadInputs(options.files, pcm)) {
        return;
    }
    // True lets the model file be created when it is missing; the other commands pass false and
    // work on an existing one.
    auto recognizer = OpenModel(options.model, true);
    if (!recognizer) {
        return;
    }
    std::int32_t result = recognizer->BeginTraining(id);
    // The status steers the loop: if BeginTraining fails, no file is fed, and a failure on one
    // file skips the next. For the last file kTrainAgain is left as it is, so training that still
    // wants another utterance is reported as not stored, with exit status 1.
    for (std::size_t i = 0; result == status::kOk && i < pcm.size(); ++i) {
        result = TrainFromPcm(*recognizer, Captured(options.phone, pcm[i]));
        // The first of two utterances is accepted with -11; the second file continues the same training.
        if (result == status::kTrainAgain && i + 1 < pcm.size()) {
            result = status::kOk;
        }
    }
    // Called on success and failure alike, before the result is looked at, so the session is
    // closed on both ways out.
    recognizer->EndTraining();
    if (result != status::kOk) {
        PrintStatus(result);
        g_exit_status = 1;
        return;
    }
    // Training returns only a status, so the slot has to be looked up by id to read the score
    // stored with the tag.
    PrintStatus(result, std::to_string(recognizer->store().ReadScore(recognizer->store().FindSlotById(id))));
}

struct RecognizeOptions {
    ModelOptions model;
    PhoneOptions phone;
    std::string file;
};

// Like training, refuses bad options and unreadable audio before opening the model. A failed
// BeginRecognition skips the audio but still passes through EndRecognition, and id is printed only
// for kOk.
void RunRecognize(RecognizeOptions& options) {
    if (!ReadPhoneOptions(options.phone)) {
        return;
    }
    std::vector<std::vector<std::int16_t>> pcm;
    if (!ReadInputs({options.file}, pcm)) {
        return;
    }
    auto recognizer = OpenModel(options.model, false);
    if (!recognizer) {
        return;
    }
    // Set before recognition begins, so that the whole utterance is judged by the same thresholds.
    ApplyThresholds(*recognizer, options.phone);
    std::int32_t result = recognizer->BeginRecognition(false);
    TagId id;
    if (result == status::kOk) {
        result = RecognizeFromPcm(*recognizer, Captured(options.phone, pcm[0]), id);
    }
    // Read while the recognition is still open, so the value does not depend on what
    // EndRecognition leaves behind.
    const std::int32_t word_score = recognizer->LastWordScore();
    recognizer->EndRecognition();
    if (result != status::kOk) {
        PrintStatus(result);
        g_exit_status = 1;
        return;
    }
    PrintStatus(result, FormatTagId(id) + " " + std::to_string(word_score));
}

struct ListOptions {
    ModelOptions model;
};

void RunList(const ListOptions& options) {
    auto recognizer = OpenModel(options.model, false);
    if (!recognizer) {
        return;
    }
    ModelStore& store = recognizer->store();
    // One byte for each slot of the store, so the list fits even when all of them are in use.
    std::vector<std::uint8_t> slots(static_cast<std::size_t>(store.slot_count()));
    const std::int32_t used = store.ListSlots(ModelStore::SlotKind::kUsed, slots);
    // The return value is either a count or a negative status. A count of 0 is no error: the loop
    // is skipped and only the summary line is printed.
    if (used < 0) {
        ReportError(store.path(), "cannot be read (status " + std::to_string(used) + ")");
        g_exit_status = kExitBadInput;
        return;
    }
    for (int i = 0; i < used; ++i) {
        // The buffer holds slot numbers, not flags: with slots 0 and 3 in use, entry 1 is 3. The
        // reads below need that number, not the loop index.
        const int slot = slots[static_cast<std::size_t>(i)];
        TagId id;
        store.ReadTagId(slot, id);
        // Any status other than kSlotEnabled is shown as disabled.
        std::cout << "slot " << slot << ' ' << FormatTagId(id) << ' '
                  << (store.ReadStatus(slot) == kSlotEnabled ? "enabled" : "disabled") << " score "
                  << store.ReadScore(slot) << " frames " << store.ReadFrameCount(slot) << '\n';
    }
    std::cout << used << " tag(s), " << store.FreeSpaceMs() << " ms of recording space free" << std::endl;
}

struct IdOptions {
    ModelOptions model;
    std::string id;
    bool off = false;
};

// The recognizer on an existing model, for an operation on the tag --id names; none after bad input.
std::unique_ptr<Recognizer> OpenForTag(const ModelOptions& model, const std::string& id_text, TagId& id) {
    // The id is checked before the model is opened. Null stands for a bad id as well as for a
    // model that did not open, so callers need only one test.
    if (!ParseId(id_text, id)) {
        return nullptr;
    }
    return OpenModel(model, false);
}

// delete and enable: one tag operation, status line, exit status 0 on success and 1 otherwise.
template <typename Operation>
void RunTagOperation(const IdOptions& options, Operation&& operation) {
    TagId id;
    auto recognizer = OpenForTag(options.model, options.id, id);
    if (!recognizer) {
        return;
    }
    // Unlike the parse and open failures above, a status from the recognizer itself is printed on
    // standard output and gives exit status 1.
    const std::int32_t result = operation(*recognizer, id);
    PrintStatus(result);
    if (result != status::kOk) {
        g_exit_status = 1;
    }
}

struct PlayOptions {
    ModelOptions model;
    std::string id;
    std::string out;
};

// Decodes the whole recording into memory and closes the playback before writing, so OUT.wav is
// not touched when the tag cannot be played.
void RunPlay(const PlayOptions& options) {
    TagId id;
    auto recognizer = OpenForTag(options.model, options.id, id);
    if (!recognizer) {
        return;
    }
    // A negative value is a status and ends the command; anything else is the number of frames,
    // kept for the closing line.
    const std::int32_t frames = recognizer->BeginPlayback(id);
    if (frames < 0) {
        PrintStatus(frames);
        g_exit_status = 1;
        return;
    }
    std::vector<std::int16_t> audio;
    std::array<std::int16_t, kBlockSamples> block;
    // A negative return marks the end, and the block is then not appended. Each block holds 160
    // samples, 20 ms at 8000 Hz, so 50 blocks make one second of audio.
    while (recognizer->PlaybackBlock(block) >= 0) {
        audio.insert(audio.end(), block.begin(), block.end());
    }
    recognizer->EndPlayback();
    // The success line below must not appear for a file that was not written, so this returns
    // first.
    if (!WriteWavOutput(options.out, audio)) {
        return;
    }
    PrintStatus(status::kOk, std::to_string(frames));
}

}  // namespace

// Each command is set up in its own scope with its own options object, so names like "options" and
// "cmd" can repeat and no values are shared between commands. Only the callback's pointer keeps an
// object alive once its scope ends.
void AddTagCommands(CLI::App& app) {
    {
        auto options = std::make_shared<TrainOptions>();
        CLI::App* cmd = app.add_subcommand(
            "train",
            "Train a tag from A.wav (and B.wav with --count 2) into the model file, creating it when "
            "missing. "
            "Prints the final status and, when the tag was stored, its training score; exit status 0 when "
            "stored, 1 otherwise, 2 for bad input (the model file is then untouched).");
        AddModelOptions(*cmd, options->model);
        cmd->add_option("--id", options->id, "Tag id CAT:ID")->required();
        // Both counts are accepted here because the parser does not tie them to --count; RunTrain
        // does.
        cmd->add_option("files", options->files, "A.wav [B.wav]")->required()->expected(1, 2);
        AddPhoneOptions(*cmd, options->phone, false);
        cmd->callback([options] { RunTrain(*options); });
    }
    {
        auto options = std::make_shared<RecognizeOptions>();
        CLI::App* cmd = app.add_subcommand("recognize",
                                           "Recognize X.wav against the enabled tags. Prints '0 CAT:ID "
                                           "WORDSCORE' on a match (exit status 0), "
                                           "else the status code (exit status 1).");
        AddModelOptions(*cmd, options->model);
        AddPhoneOptions(*cmd, options->phone, true);
        cmd->add_option("file", options->file, "X.wav")->required();
        cmd->callback([options] { RunRecognize(*options); });
    }
    {
        auto options = std::make_shared<ListOptions>();
        CLI::App* cmd =
            app.add_subcommand("list", "List the tags of the model file and the free recording space.");
        AddModelOptions(*cmd, options->model);
        cmd->callback([options] { RunList(*options); });
    }
    {
        auto options = std::make_shared<IdOptions>();
        CLI::App* cmd =
            app.add_subcommand("delete", "Delete a tag; prints the status (exit status 0 when deleted).");
        AddModelOptions(*cmd, options->model);
        cmd->add_option("--id", options->id, "Tag id CAT:ID")->required();
        cmd->callback([options] {
            RunTagOperation(*options, [](Recognizer& r, const TagId& id) { return r.DeleteTag(id); });
        });
    }
    {
        auto options = std::make_shared<IdOptions>();
        CLI::App* cmd = app.add_subcommand(
            "enable", "Enable a tag for recognition (or disable it with --off); prints the status.");
        AddModelOptions(*cmd, options->model);
        cmd->add_option("--id", options->id, "Tag id CAT:ID")->required();
        cmd->add_flag("--off", options->off, "Disable the tag instead (kept, but not recognized)");
        cmd->callback([options] {
            // Evaluated when the callback runs, after parsing; at registration "off" would still
            // hold its default.
            const bool enable = !options->off;
            RunTagOperation(*options,
                            [enable](Recognizer& r, const TagId& id) { return r.EnableTag(id, enable); });
        });
    }
    {
        auto options = std::make_shared<PlayOptions>();
        CLI::App* cmd = app.add_subcommand(
            "play",
            "Decode the tag's recording into OUT.wav (8000 Hz); prints '0 FRAMES' (one frame is 20 ms).");
        AddModelOptions(*cmd, options->model);
        cmd->add_option("--id", options->id, "Tag id CAT:ID")->required();
        cmd->add_option("out", options->out, "OUT.wav")->required();
        cmd->callback([options] { RunPlay(*options); });
    }
}

}  // namespace vsd::vtag
