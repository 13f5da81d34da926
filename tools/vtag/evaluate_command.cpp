// vtag evaluate: accuracy on the spoken-digit set. Per speaker, digits 0-9 are trained from repetition 0
// (count 1) or repetitions 0 and 1 (count 2) into a fresh model, in a quiet room; repetitions 10-49 are then
// recognized after padding with room noise, also with noise mixed in at 20 dB and 10 dB SNR. The
// out-of-vocabulary test enrolls digits 0-4 only and presents 5-9: every match is a false accept.
//
// --level plays every recording (training and tests) that many dB quieter, in the same room: the quiet
// room's noise keeps its level, the SNR conditions keep their ratio to the quieter speech. --attempts 2
// trains a tag that failed once more from the next repetitions, as the settings program lets its owner try
// again.
//
// These runs use the compiled-in codebook, which has heard every speaker of the set. With --held-out each
// speaker is run once more with a codebook built without that speaker's recordings, so those rows show what
// an owner the codebook never heard gets.

#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/input_gain.h"
#include "recognizer/background_noise.h"
#include "recognizer/codebook.h"
#include "recognizer/recognizer.h"
#include "recognizer/wav_io.h"
#include "tools/vtag/commands.h"
#include "tools/vtag/tag_options.h"

namespace vsd::vtag {
namespace {

// Category shared by the tags trained here. The digit is the tag's target, so scoring a match
// compares id.target alone.
constexpr std::uint32_t kDigitCategory = 10;
// Tests start above the repetitions used for training. Two attempts at count 2 reach repetition 1
// * 2 + 1 = 3 at most, so no recording is both trained and tested.
constexpr int kFirstTestRepetition = 10;
constexpr int kLastTestRepetition = 49;
// 9 s at 8000 samples per second, 72000 samples.
constexpr std::size_t kRoomNoiseSamples = 9 * 8000;
// These two labels serve both as the key that separates the two kinds of job and as the text in
// the codebook column.
constexpr std::string_view kInstalled = "installed";
constexpr std::string_view kHeldOut = "held out";

// The name is more than a label: it goes into the model folder's name and the test noise seed, and
// the report picks a row's jobs by it. Two conditions must not share one.
struct Condition {
    std::string name;
    std::optional<double> snr_db;  // none: the quiet room
};

// Counters of one job, or the sum of several for an "all" row. Each in-vocabulary test adds to
// exactly one of correct, substitutions and rejections, so those three sum to tests.
struct Cell {
    int tags_trained = 0;
    int tags_trained_first = 0;  // at the first attempt
    // Counted once per digit however many attempts are made, so it is the denominator for both
    // trained counts.
    int tags_wanted = 0;
    int tests = 0;
    int correct = 0;
    int substitutions = 0;
    int rejections = 0;
    int oov_tests = 0;
    int noise_tests = 0;  // recordings of room noise alone presented to the ten tags
    int noise_accepts = 0;
    int oov_accepts = 0;
    std::map<std::int32_t, int> failures;  // status code -> count, training and recognition alike
    std::array<int, 6> noise_classes{};    // recognitions per noise class

    // A counter added to Cell needs a line here too, otherwise it stays zero in the total rows.
    void Add(const Cell& o) {
        tags_trained += o.tags_trained;
        tags_trained_first += o.tags_trained_first;
        tags_wanted += o.tags_wanted;
        tests += o.tests;
        correct += o.correct;
        substitutions += o.substitutions;
        rejections += o.rejections;
        oov_tests += o.oov_tests;
        noise_tests += o.noise_tests;
        noise_accepts += o.noise_accepts;
        oov_accepts += o.oov_accepts;
        for (const auto& [code, n] : o.failures) {
            failures[code] += n;
        }
        for (std::size_t c = 0; c < noise_classes.size(); ++c) {
            noise_classes[c] += o.noise_classes[c];
        }
    }
};

// One speaker, count, condition and codebook, run from start to end by a single thread. That
// thread alone writes result and error, and the report reads them after the pool has joined, so no
// lock is needed. The jobs are built by position, so the field order matters.
struct Job {
    std::string_view codebook;  // kInstalled or kHeldOut
    std::string speaker;
    int count;
    Condition condition;
    Cell result;
    // Empty on success. A later failure overwrites an earlier one, and any text here makes the
    // report be dropped.
    std::string error;
};

struct EvaluateOptions {
    std::string data;
    std::vector<std::string> speakers{"george", "jackson", "lucas"};
    std::int32_t size = kDefaultModelSize;
    // 0 takes the number of hardware threads.
    unsigned jobs = 0;
    bool verbose = false;
    PhoneOptions phone;  // thresholds and input gain, by default as installed
    int last_test = kLastTestRepetition;
    std::string held_out;  // folder of SPEAKER.bin codebooks, each built without that speaker; empty: none
    double room_level = kQuietRoomRms;  // RMS of the room noise for training and the quiet condition
    double level_db = 0;                // the speaker's level against the recordings', 0 or below
    int attempts = 1;                   // training attempts per tag
    bool held_out_only = false;         // only the held-out rows
    int noise_alone = 0;                // room-noise recordings per level presented in the quiet condition
};

// One decimal, for example 370 of 400 gives "92.5%". A row with no tests gets a dash instead of a
// division by zero.
std::string Percent(int part, int whole) {
    if (whole == 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
    return text;
}

// Holds only the options and the work folder, neither changed by a run, so one object serves all
// threads at once. What a run produces goes into its own Job and its own model folders.
class Evaluation {
  public:
    // The options are kept by reference and must outlive this object.
    Evaluation(const EvaluateOptions& options, std::filesystem::path work)
        : options_(options), work_(std::move(work)) {}

    // Runs the in-vocabulary test, the room noise test in the quiet condition, then the
    // out-of-vocabulary test on a second model. A model that cannot be created ends the job; a
    // recording that cannot be read only sets job.error and the run goes on.
    void Run(Job& job) {
        const Condition& c = job.condition;
        // Folder name such as "i-george-1-quiet", to which "-all" or "-oov" is added. It carries
        // everything that tells jobs apart, because jobs running side by side must not write to
        // the same model folder.
        const std::string base = std::string(job.codebook == kInstalled ? "i-" : "h-") + job.speaker + "-" +
                                 std::to_string(job.count) + "-" + c.name;
        // In vocabulary: all ten digits enrolled.
        auto model = Fresh(base + "-all", job.count, job.error);
        if (!model) {
            return;
        }
        Enroll(*model, job, 10);
        for (int digit = 0; digit <= 9; ++digit) {
            for (int rep = kFirstTestRepetition; rep <= options_.last_test; ++rep) {
                TagId id;
                const std::int32_t result = Recognize(*model, job, digit, rep, id);
                job.result.tests += 1;
                // kOk means only that some tag matched; the target decides between a correct
                // answer and a substitution.
                if (result == status::kOk && id.target == static_cast<std::uint32_t>(digit)) {
                    job.result.correct += 1;
                } else if (result == status::kOk) {
                    job.result.substitutions += 1;
                } else {
                    job.result.rejections += 1;
                    job.result.failures[result] += 1;
                }
            }
        }
        if (!c.snr_db) {
            PresentRoomNoise(*model, job);
        }
        // Released before the next model is made: plain assignment would build the new one first
        // and hold two models at once in this job.
        model.reset();
        // Out of vocabulary: 0-4 enrolled, 5-9 presented.
        model = Fresh(base + "-oov", job.count, job.error);
        if (!model) {
            return;
        }
        // Enroll counts into job.result, so an empty Cell stands in for it during this second
        // training and is then thrown away. Without the swap tags_wanted would be 15 instead of
        // 10, and failures of the second training would be counted too. job.error lies outside the
        // Cell and is kept.
        Cell enrolled;
        std::swap(enrolled, job.result);
        Enroll(*model, job, 5);
        std::swap(enrolled, job.result);
        for (int digit = 5; digit <= 9; ++digit) {
            for (int rep = kFirstTestRepetition; rep <= options_.last_test; ++rep) {
                TagId id;
                // With repetitions 10 to 49 this makes 5 * 40 = 200 tests. A rejection is the
                // right answer here, so its status code is not added to failures.
                job.result.oov_tests += 1;
                if (Recognize(*model, job, digit, rep, id) == status::kOk) {
                    job.result.oov_accepts += 1;
                }
            }
        }
    }

  private:
    // Room noise alone, as a phone hears it when the key was pressed by mistake: 9 s of the quiet room's
    // noise and of a room five times as loud, each recording with its own seed; every match is a wrong call.
    void PresentRoomNoise(Recognizer& r, Job& job) {
        for (int i = 0; i < options_.noise_alone; ++i) {
            for (const double rms : {options_.room_level, 5 * options_.room_level}) {
                TagId id;
                job.result.noise_tests += 1;
                // The level takes the digit's place in the seed, shifted by 100 to stay clear of
                // the spoken digits. At RMS 30 the two levels give 130 * 100 + i and 250 * 100 +
                // i, while a spoken digit gives at most 9 * 100 + 49 = 949. The index i stays
                // below 100, so the levels do not overlap either.
                const std::uint32_t seed = Seed(job, 100 + static_cast<int>(rms), i, false);
                if (RecognizeCaptured(r, job, MakeBackgroundNoise(kRoomNoiseSamples, rms, seed), id) ==
                    status::kOk) {
                    job.result.noise_accepts += 1;
                }
            }
        }
    }

    // Returns an empty model in a folder of its own, with the thresholds from the options applied,
    // or null with `error` set. The folder is wiped first so that files left under the same name
    // cannot be picked up as trained tags.
    std::unique_ptr<Recognizer> Fresh(const std::string& name, int count, std::string& error) {
        const std::filesystem::path dir = work_ / name;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::create_directories(dir, ec);
        std::int32_t status = 0;
        auto r = Recognizer::Create(dir.string(), options_.size, count, &status);
        if (!r) {
            error = dir.string() + ": cannot create a model (status " + std::to_string(status) + ")";
        } else {
            ApplyThresholds(*r, options_.phone);
        }
        return r;
    }

    // Reads for example DATA/7_george_12.wav for digit 7, repetition 12. A file that cannot be
    // read gives an empty recording and sets `error`, which is left alone on success so that an
    // earlier failure is not lost.
    std::vector<std::int16_t> Load(const Job& job, int digit, int rep, std::string& error) const {
        const std::string path = options_.data + "/" + std::to_string(digit) + "_" + job.speaker + "_" +
                                 std::to_string(rep) + ".wav";
        std::vector<std::int16_t> pcm;
        std::string reason;
        if (!ReadPcmWav(path, pcm, reason)) {
            error = path + ": " + reason;
            pcm.clear();
        }
        if (options_.level_db != 0) {
            // Decibels to an amplitude factor, hence 20 and not 10: -20 dB gives 0.1, and a sample
            // of 1000 becomes 100. Scaling happens here, before any noise is added, so the noise
            // level does not drop with the speech.
            const double gain = std::pow(10.0, options_.level_db / 20.0);
            for (std::int16_t& v : pcm) {
                v = static_cast<std::int16_t>(std::lround(v * gain));  // |gain| <= 1: stays in range
            }
        }
        return pcm;
    }

    // Noise seed of one recording: training recordings get the same noise under every condition.
    static std::uint32_t Seed(const Job& job, int digit, int rep, bool training) {
        // FNV-1a hash of the speaker and the condition's name, with "train" in place of the name
        // for training. Count and codebook are left out on purpose of comparison: rows that differ
        // only in those hear identical noise on the same recording.
        std::uint32_t seed = 2166136261u;
        for (const char ch : job.speaker + (training ? std::string("train") : job.condition.name)) {
            seed = (seed ^ static_cast<std::uint8_t>(ch)) * 16777619u;
        }
        // Digit 7, repetition 12 gives 712. Repetitions must stay below 100, or two recordings of
        // one speaker and condition could share a seed.
        return seed ^ static_cast<std::uint32_t>(digit * 100 + rep);
    }

    // Training in the quiet room, as a user enrolls tags at home; attempt a uses repetitions a * count on.
    void Enroll(Recognizer& r, Job& job, int digits) {
        // Trains digits 0 to digits - 1, each tag under its digit as target. With count 2, attempt
        // 0 uses repetitions 0 and 1 and attempt 1 uses 2 and 3; the first success ends the
        // attempts for that digit.
        for (int digit = 0; digit < digits; ++digit) {
            job.result.tags_wanted += 1;
            for (int attempt = 0; attempt < options_.attempts; ++attempt) {
                std::int32_t result =
                    r.BeginTraining(TagId{kDigitCategory, static_cast<std::uint32_t>(digit)});
                // kTrainAgain means that the tag wants another utterance, so it keeps the loop
                // going like kOk; any other status ends the attempt early. If the utterances run
                // out while it still stands, the attempt counts as failed.
                for (int u = 0; u < job.count && (result == status::kOk || result == status::kTrainAgain);
                     ++u) {
                    const int rep = attempt * job.count + u;
                    const auto pcm = Load(job, digit, rep, job.error);
                    result = TrainFromPcm(
                        r, Captured(options_.phone,
                                    PadWithNoise(pcm, options_.room_level, Seed(job, digit, rep, true))));
                }
                // Closes the attempt whatever its outcome, so the next BeginTraining does not
                // start inside an open session.
                r.EndTraining();
                if (result == status::kOk) {
                    job.result.tags_trained += 1;
                    // Adds 1 only for the first attempt, since the comparison converts to 0 or 1.
                    job.result.tags_trained_first += attempt == 0;
                    break;
                }
                // Counted per attempt, not per tag: a tag that fails once and then succeeds is in
                // tags_trained and still leaves a code here.
                job.result.failures[result] += 1;
            }
        }
    }

    std::int32_t Recognize(Recognizer& r, Job& job, int digit, int rep, TagId& id) {
        const auto pcm = Load(job, digit, rep, job.error);
        // In the SNR conditions the noise level is worked out from this recording's own samples,
        // so it differs from one recording to the next; the quiet room uses one fixed level.
        const double rms =
            job.condition.snr_db ? NoiseRmsForSnr(pcm, *job.condition.snr_db) : options_.room_level;
        return RecognizeCaptured(r, job, PadWithNoise(pcm, rms, Seed(job, digit, rep, false)), id);
    }

    // One recognition of what the microphone heard, through the capture path's gain.
    std::int32_t RecognizeCaptured(Recognizer& r, Job& job, std::vector<std::int16_t> heard, TagId& id) {
        // Spoken tests and room noise alone both pass through here. Callers look at `id` only when
        // the result is kOk.
        std::int32_t result = r.BeginRecognition(false);
        if (result == status::kOk) {
            result = RecognizeFromPcm(r, Captured(options_.phone, std::move(heard)), id);
            // The noise floor is read after the audio has gone in and before the session ends.
            // Out-of-vocabulary and noise-alone recordings are counted too, so the classes add up
            // to more than `tests`. The class must be 0 to 5 to index the array.
            job.result.noise_classes[static_cast<std::size_t>(NoiseClass(r.NoiseFloor()))] += 1;
        }
        r.EndRecognition();
        return result;
    }

    const EvaluateOptions& options_;
    std::filesystem::path work_;
};

// Runs jobs[first, last) on a pool of threads.
void RunPool(Evaluation& evaluation, std::vector<Job>& jobs, std::size_t first, std::size_t last,
             unsigned wanted) {
    // Shared counter from which threads draw the next job, so each job is run once and a slow one
    // does not hold up the others.
    std::atomic<std::size_t> next{first};
    // No more threads than jobs: 18 jobs on 8 cores get 8 threads, 6 jobs get 6. The outer max
    // covers hardware_concurrency() returning 0 and an empty range, where the single thread finds
    // nothing to do.
    const unsigned threads =
        std::max(1u, std::min<unsigned>(wanted ? wanted : std::thread::hardware_concurrency(),
                                        static_cast<unsigned>(last - first)));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // The counter moves past `last` as each thread draws its final, unused index; the
            // bound check stops the thread before that index is used.
            for (std::size_t i = next++; i < last; i = next++) {
                evaluation.Run(jobs[i]);
            }
        });
    }
    for (std::thread& t : pool) {
        // The threads hold references to this function's locals, so it must not return before they
        // end. The join also makes their results visible to the caller and leaves no job running
        // when the codebook is changed.
        t.join();
    }
}

// The codebook of `path`, or an error message.
std::string ReadCodebook(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    // An empty string means success and leaves the file's contents in `bytes`.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return path.string() +
               ": cannot be read (a codebook built without this speaker, see make_codebook.sh)";
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // Checked before the loop below, which relies on the full length to index each entry.
    if (bytes.size() != static_cast<std::size_t>(kCodebookFileBytes)) {
        return path.string() + ": not a codebook (" + std::to_string(bytes.size()) + " bytes, not " +
               std::to_string(kCodebookFileBytes) + ")";
    }
    for (int k = 0; k < kCodebookEntries; ++k) {
        // Entries lie back to back, kSingleStateBytes each, so entry k starts at k *
        // kSingleStateBytes and its first byte is the count.
        if (bytes[static_cast<std::size_t>(k * kSingleStateBytes)] != 1) {
            return path.string() + ": not a codebook (entry " + std::to_string(k) + " has no count byte 1)";
        }
    }
    return {};
}

// Checks the folders and codebooks, runs the installed jobs, then the held-out ones speaker by
// speaker, and prints the tables. Any error goes to standard error, sets the exit status and
// leaves standard output empty, so a partial table is never printed.
void RunEvaluate(const EvaluateOptions& options) {
    if (!std::filesystem::is_directory(options.data)) {
        ReportError(options.data, "not a folder of spoken-digit recordings");
        g_exit_status = kExitBadInput;
        return;
    }
    if (!options.held_out.empty() && !std::filesystem::is_directory(options.held_out)) {
        ReportError(options.held_out, "not a folder of held-out codebooks (SPEAKER.bin)");
        g_exit_status = kExitBadInput;
        return;
    }
    // Every held-out codebook is read and checked before anything runs.
    std::map<std::string, std::vector<std::uint8_t>> codebooks;
    // Without a held-out folder the loop runs over an empty list and `codebooks` stays empty,
    // which later means no held-out jobs and no held-out rows.
    for (const std::string& speaker :
         options.held_out.empty() ? std::vector<std::string>{} : options.speakers) {
        std::vector<std::uint8_t>& bytes = codebooks[speaker];
        const std::string error =
            ReadCodebook(std::filesystem::path(options.held_out) / (speaker + ".bin"), bytes);
        if (!error.empty()) {
            ReportError("evaluate", error);
            g_exit_status = kExitBadInput;
            return;
        }
    }
    // The order here is the order of the rows. The missing SNR marks the quiet condition, which
    // also decides where room noise alone is presented.
    const std::vector<Condition> conditions = {{"quiet", std::nullopt}, {"20dB", 20.0}, {"10dB", 10.0}};
    std::vector<Job> jobs;
    // Adds a speaker's six jobs, three conditions by two counts, next to each other. The held-out
    // loop below steps through them in blocks of that size.
    auto add = [&](std::string_view codebook, const std::string& speaker) {
        for (const Condition& c : conditions) {
            for (int count = 1; count <= 2; ++count) {
                jobs.push_back({codebook, speaker, count, c, {}, {}});
            }
        }
    };
    for (const std::string& speaker : options.held_out_only ? std::vector<std::string>{} : options.speakers) {
        add(kInstalled, speaker);
    }
    // Jobs before this index use the built-in codebook, those from it on a held-out one. With
    // three speakers it is 18.
    const std::size_t installed_jobs = jobs.size();
    for (const auto& [speaker, bytes] : codebooks) {
        add(kHeldOut, speaker);
    }
    // The process id keeps two evaluations running at the same time out of each other's folders.
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("vtag-evaluate-" + std::to_string(::getpid()));
    Evaluation evaluation(options, work);
    // Must come before the first UseCodebookFile, because these jobs are meant to run with the
    // built-in codebook.
    RunPool(evaluation, jobs, 0, installed_jobs, options.jobs);
    // One held-out speaker at a time: the codebook is the process's, so it changes only between pools.
    const std::size_t per_speaker = conditions.size() * 2;
    // With three speakers the blocks start at 18, 24 and 30. All jobs of a block have the same
    // speaker, so the first one names the codebook for the whole block.
    for (std::size_t first = installed_jobs; first < jobs.size(); first += per_speaker) {
        const auto& bytes = codebooks.at(jobs[first].speaker);
        if (!UseCodebookFile(bytes.data(), bytes.size())) {
            jobs[first].error = options.held_out + "/" + jobs[first].speaker + ".bin: not a codebook";
            // Leaves the loop rather than the function, so the built-in codebook is restored and
            // the work folder removed before the error is reported below.
            break;
        }
        RunPool(evaluation, jobs, first, first + per_speaker, options.jobs);
    }
    UseBuiltInCodebook();
    std::error_code ec;
    std::filesystem::remove_all(work, ec);

    // One failed job is enough to drop the report, since its counters would distort the totals.
    // Only the first error in job order is shown.
    for (const Job& job : jobs) {
        if (!job.error.empty()) {
            ReportError("evaluate", job.error);
            g_exit_status = kExitBadInput;
            return;
        }
    }
    // The report is gathered here and written in one piece at the end.
    std::ostringstream out;
    const PhoneOptions& phone = options.phone;
    out << "RecogRejection " << phone.rejection << ", AutoRecogLevel " << phone.auto_level
        << ", TrainRejection "
        << (phone.train_rejection ? std::to_string(*phone.train_rejection) : std::string("10 / 0"))
        << ", InputGain " << engine::InputGainText(phone.gain) << ", NoiseSuppression "
        << engine::NoiseSuppressionText(phone.noise) << ".\n\n";
    if (options.level_db != 0 || options.attempts != 1) {
        out << "Speaker level " << options.level_db << " dB, " << options.attempts
            << " training attempt(s) per tag (tags trained: in all, and at the first attempt).\n\n";
    }
    out << "| codebook | noise | count | speaker | tags trained | accuracy | substitutions | rejections | "
           "OOV "
           "false accepts |\n"
        << "|---|---|---|---|---|---|---|---|---|\n";
    // Writes one table line. With more than one attempt the trained column reads for example
    // "10/10 (9)": all ten trained, nine of them at the first attempt.
    auto row = [&](std::string_view codebook, const std::string& noise, int count, const std::string& speaker,
                   const Cell& c) {
        out << "| " << codebook << " | " << noise << " | " << count << " | " << speaker << " | "
            << c.tags_trained << "/" << c.tags_wanted
            << (options.attempts > 1 ? " (" + std::to_string(c.tags_trained_first) + ")" : std::string())
            << " | " << Percent(c.correct, c.tests) << " | " << Percent(c.substitutions, c.tests) << " | "
            << Percent(c.rejections, c.tests) << " | " << Percent(c.oov_accepts, c.oov_tests) << " |\n";
    };
    std::vector<std::string_view> codebook_rows;
    if (!options.held_out_only) {
        codebook_rows.push_back(kInstalled);
    }
    if (!codebooks.empty()) {
        codebook_rows.push_back(kHeldOut);
    }
    for (const Condition& condition : conditions) {
        for (int count = 1; count <= 2; ++count) {
            for (const std::string_view codebook : codebook_rows) {
                // Held-out figures are always shown per speaker: each speaker had a codebook of its own.
                const bool per_speaker_rows = options.verbose || codebook == kHeldOut;
                // Counts are summed and the percentages taken from the sums, so a speaker with
                // more tests weighs more than in an average of percentages.
                Cell total;
                for (const Job& job : jobs) {
                    // Jobs are found by their values, not by position, so the order in which they
                    // ran does not affect the table.
                    if (job.codebook == codebook && job.condition.name == condition.name &&
                        job.count == count) {
                        if (per_speaker_rows) {
                            row(codebook, condition.name, count, job.speaker, job.result);
                        }
                        total.Add(job.result);
                    }
                }
                // When the speakers' own rows are left out, the label says how many the total
                // covers, for example "all (3)".
                row(codebook, condition.name, count,
                    per_speaker_rows ? "all" : "all (" + std::to_string(options.speakers.size()) + ")",
                    total);
                // These two extra lines fill the same nine columns as the table: three empty
                // cells, a label, the figures and four empty cells.
                if (options.verbose && !total.failures.empty()) {
                    out << "|  |  |  | failure codes |";
                    for (const auto& [code, n] : total.failures) {
                        out << ' ' << code << " x" << n;
                    }
                    out << " |  |  |  |  |\n";
                    out << "|  |  |  | noise classes 0-5 |";
                    for (const int n : total.noise_classes) {
                        out << ' ' << n;
                    }
                    out << " |  |  |  |  |\n";
                }
            }
        }
    }
    // A separate table, since these recordings belong to no digit. Each one is played at two
    // levels, so 50 recordings give 100 tests per job.
    if (options.noise_alone > 0) {
        out << "\nRoom noise alone (" << options.noise_alone << " recordings of 9 s at RMS "
            << options.room_level
            << " and as many at five times that, presented to the ten tags of the quiet condition), "
               "dialled:\n\n"
            << "| codebook | count | speaker | accepted |\n|---|---|---|---|\n";
        for (int count = 1; count <= 2; ++count) {
            for (const std::string_view codebook : codebook_rows) {
                Cell total;
                for (const Job& job : jobs) {
                    // Only the quiet jobs presented room noise alone; the others would add rows of
                    // 0/0.
                    if (job.codebook == codebook && job.count == count && !job.condition.snr_db) {
                        out << "| " << codebook << " | " << count << " | " << job.speaker << " | "
                            << job.result.noise_accepts << "/" << job.result.noise_tests << " |\n";
                        total.Add(job.result);
                    }
                }
                out << "| " << codebook << " | " << count << " | all | " << total.noise_accepts << "/"
                    << total.noise_tests << " |\n";
            }
        }
    }
    std::cout << out.str() << std::flush;
}

}  // namespace

void AddEvaluateCommand(CLI::App& app) {
    // Shared ownership because the parser keeps references to these fields and fills them after
    // this function has returned; the callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<EvaluateOptions>();
    CLI::App* cmd = app.add_subcommand("evaluate",
                                       "Measure accuracy on the spoken-digit set (DIGIT_SPEAKER_REP.wav): "
                                       "per speaker, train digits 0-9 from "
                                       "repetition 0 (count 1) or 0 and 1 (count 2), recognize repetitions "
                                       "10-49 padded with room noise, in a "
                                       "quiet room and with noise at 20 dB and 10 dB SNR; the OOV rate "
                                       "enrolls 0-4 and presents 5-9. Prints a "
                                       "Markdown table.");
    cmd->add_option("--data", options->data, "Folder of the recordings")->required();
    cmd->add_option("--speakers", options->speakers, "Speakers to evaluate")->delimiter(',');
    cmd->add_option("--size", options->size, "Model file size")
        ->check(CLI::Range(kMinModelSize, kMaxModelSize));
    cmd->add_option("--jobs", options->jobs, "Parallel evaluations (default: one per core)");
    AddPhoneOptions(*cmd, options->phone, true);
    cmd->add_option("--room", options->room_level,
                    "RMS of the room noise of training and of the quiet condition")
        ->check(CLI::Range(1.0, 4000.0))
        ->default_val(kQuietRoomRms);
    cmd->add_option("--held-out", options->held_out,
                    "Folder of codebooks SPEAKER.bin, each built without that speaker "
                    "(HOLD_OUT=... make_codebook.sh FOLDER): every speaker is also run with its own");
    cmd->add_flag("--held-out-only", options->held_out_only, "Only the held-out rows (with --held-out)");
    // The upper limit keeps the recording's index at 99 or below, which the noise seed needs to
    // tell recordings apart.
    cmd->add_option("--noise-alone", options->noise_alone,
                    "Also present this many recordings of room noise alone (9 s, at the room's level and at "
                    "five times it) to the ten tags of the quiet condition; prints how many were dialled")
        ->check(CLI::Range(0, 100));
    cmd->add_option("--last", options->last_test, "Last repetition recognized (a shorter run)")
        ->check(CLI::Range(kFirstTestRepetition, kLastTestRepetition));
    // Load relies on the upper limit of 0: a positive level could push samples out of the 16-bit
    // range.
    cmd->add_option("--level", options->level_db,
                    "The speaker this many dB quieter (training and tests), in the same quiet room")
        ->check(CLI::Range(-40.0, 0.0));
    // The limit also keeps training below the first test repetition; raising it needs a check
    // against kFirstTestRepetition.
    cmd->add_option("--attempts", options->attempts,
                    "Training attempts per tag: a failed tag is trained again from the next repetitions")
        ->check(CLI::Range(1, 2));
    cmd->add_flag("--verbose", options->verbose, "One row per speaker, and the failure codes");
    // Runs once the command line has been parsed. If ReadPhoneOptions returns false, nothing is
    // evaluated.
    cmd->callback([options] {
        if (ReadPhoneOptions(options->phone)) {
            RunEvaluate(*options);
        }
    });
}

}  // namespace vsd::vtag
