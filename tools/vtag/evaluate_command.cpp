// vtag evaluate: accuracy on the spoken-digit set. Per speaker, digits 0-9 are trained from repetition 0
// (count 1) or repetitions 0 and 1 (count 2) into a fresh model, in a quiet room; repetitions 10-49 are then
// recognized after padding with room noise, also with noise mixed in at 20 dB and 10 dB SNR. The
// out-of-vocabulary test enrolls digits 0-4 only and presents 5-9: every match is a false accept.

#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recognizer/background_noise.h"
#include "recognizer/recognizer.h"
#include "recognizer/wav_io.h"
#include "tools/vtag/commands.h"

namespace vsd::vtag {
namespace {

constexpr std::uint32_t kDigitCategory = 10;
constexpr int kFirstTestRepetition = 10;
constexpr int kLastTestRepetition = 49;

struct Condition {
    std::string name;
    std::optional<double> snrDb;  // none: the quiet room
};

struct Cell {
    int tagsTrained = 0;
    int tagsWanted = 0;
    int tests = 0;
    int correct = 0;
    int substitutions = 0;
    int rejections = 0;
    int oovTests = 0;
    int oovAccepts = 0;
    std::map<std::int32_t, int> failures;  // status code -> count, training and recognition alike
    std::array<int, 6> noiseClasses{};     // recognitions per noise class

    void Add(const Cell& o) {
        tagsTrained += o.tagsTrained;
        tagsWanted += o.tagsWanted;
        tests += o.tests;
        correct += o.correct;
        substitutions += o.substitutions;
        rejections += o.rejections;
        oovTests += o.oovTests;
        oovAccepts += o.oovAccepts;
        for (const auto& [code, n] : o.failures) {
            failures[code] += n;
        }
        for (std::size_t c = 0; c < noiseClasses.size(); ++c) {
            noiseClasses[c] += o.noiseClasses[c];
        }
    }
};

struct Job {
    std::string speaker;
    int count;
    Condition condition;
    Cell result;
    std::string error;
};

struct EvaluateOptions {
    std::string data;
    std::vector<std::string> speakers{"george", "jackson", "lucas"};
    std::int32_t size = kDefaultModelSize;
    unsigned jobs = 0;
    bool verbose = false;
    std::optional<int> rejection;      // recogRejection; none: the recognizer's default
    double roomLevel = kQuietRoomRms;  // RMS of the room noise for training and the quiet condition
};

std::string Percent(int part, int whole) {
    if (whole == 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * part / whole);
    return text;
}

class Evaluation {
  public:
    Evaluation(const EvaluateOptions& options, std::filesystem::path work)
        : options_(options), work_(std::move(work)) {}

    void Run(Job& job) {
        const Condition& c = job.condition;
        const std::string base = job.speaker + "-" + std::to_string(job.count) + "-" + c.name;
        // In vocabulary: all ten digits enrolled.
        auto model = Fresh(base + "-all", job.count, job.error);
        if (!model) {
            return;
        }
        Enroll(*model, job, 10);
        for (int digit = 0; digit <= 9; ++digit) {
            for (int rep = kFirstTestRepetition; rep <= kLastTestRepetition; ++rep) {
                TagId id;
                const std::int32_t result = Recognize(*model, job, digit, rep, id);
                job.result.tests += 1;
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
        model.reset();
        // Out of vocabulary: 0-4 enrolled, 5-9 presented.
        model = Fresh(base + "-oov", job.count, job.error);
        if (!model) {
            return;
        }
        Cell enrolled;
        std::swap(enrolled, job.result);
        Enroll(*model, job, 5);
        std::swap(enrolled, job.result);
        for (int digit = 5; digit <= 9; ++digit) {
            for (int rep = kFirstTestRepetition; rep <= kLastTestRepetition; ++rep) {
                TagId id;
                job.result.oovTests += 1;
                if (Recognize(*model, job, digit, rep, id) == status::kOk) {
                    job.result.oovAccepts += 1;
                }
            }
        }
    }

  private:
    std::unique_ptr<Recognizer> Fresh(const std::string& name, int count, std::string& error) {
        const std::filesystem::path dir = work_ / name;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::create_directories(dir, ec);
        std::int32_t status = 0;
        auto r = Recognizer::Create(dir.string(), options_.size, count, &status);
        if (!r) {
            error = dir.string() + ": cannot create a model (status " + std::to_string(status) + ")";
        } else if (options_.rejection) {
            r->SetThresholds(r->trainRejection(), *options_.rejection, r->autoRecogLevel());
        }
        return r;
    }

    std::vector<std::int16_t> Load(const Job& job, int digit, int rep, std::string& error) const {
        const std::string path = options_.data + "/" + std::to_string(digit) + "_" + job.speaker + "_" +
                                 std::to_string(rep) + ".wav";
        std::vector<std::int16_t> pcm;
        std::string reason;
        if (!ReadPcmWav(path, pcm, reason)) {
            error = path + ": " + reason;
            pcm.clear();
        }
        return pcm;
    }

    // Noise seed of one recording: training recordings get the same noise under every condition.
    static std::uint32_t Seed(const Job& job, int digit, int rep, bool training) {
        std::uint32_t seed = 2166136261u;
        for (const char ch : job.speaker + (training ? std::string("train") : job.condition.name)) {
            seed = (seed ^ static_cast<std::uint8_t>(ch)) * 16777619u;
        }
        return seed ^ static_cast<std::uint32_t>(digit * 100 + rep);
    }

    // Training in the quiet room, as a user enrolls tags at home.
    void Enroll(Recognizer& r, Job& job, int digits) {
        for (int digit = 0; digit < digits; ++digit) {
            job.result.tagsWanted += 1;
            std::int32_t result = r.BeginTraining(TagId{kDigitCategory, static_cast<std::uint32_t>(digit)});
            for (int rep = 0; rep < job.count && (result == status::kOk || result == status::kTrainAgain);
                 ++rep) {
                const auto pcm = Load(job, digit, rep, job.error);
                result = TrainFromPcm(r, PadWithNoise(pcm, options_.roomLevel, Seed(job, digit, rep, true)));
            }
            r.EndTraining();
            if (result == status::kOk) {
                job.result.tagsTrained += 1;
            } else {
                job.result.failures[result] += 1;
            }
        }
    }

    std::int32_t Recognize(Recognizer& r, Job& job, int digit, int rep, TagId& id) {
        const auto pcm = Load(job, digit, rep, job.error);
        const double rms =
            job.condition.snrDb ? NoiseRmsForSnr(pcm, *job.condition.snrDb) : options_.roomLevel;
        std::int32_t result = r.BeginRecognition(false);
        if (result == status::kOk) {
            result = RecognizeFromPcm(r, PadWithNoise(pcm, rms, Seed(job, digit, rep, false)), id);
            job.result.noiseClasses[static_cast<std::size_t>(NoiseClass(r.NoiseFloor()))] += 1;
        }
        r.EndRecognition();
        return result;
    }

    const EvaluateOptions& options_;
    std::filesystem::path work_;
};

void RunEvaluate(const EvaluateOptions& options) {
    if (!std::filesystem::is_directory(options.data)) {
        ReportError(options.data, "not a folder of spoken-digit recordings");
        g_exit_status = kExitBadInput;
        return;
    }
    const std::vector<Condition> conditions = {{"quiet", std::nullopt}, {"20dB", 20.0}, {"10dB", 10.0}};
    std::vector<Job> jobs;
    for (const Condition& c : conditions) {
        for (int count = 1; count <= 2; ++count) {
            for (const std::string& speaker : options.speakers) {
                jobs.push_back({speaker, count, c, {}, {}});
            }
        }
    }
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("vtag-evaluate-" + std::to_string(::getpid()));
    Evaluation evaluation(options, work);
    std::atomic<std::size_t> next{0};
    const unsigned threads =
        std::max(1u, std::min<unsigned>(options.jobs ? options.jobs : std::thread::hardware_concurrency(),
                                        static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size(); i = next++) {
                evaluation.Run(jobs[i]);
            }
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);

    for (const Job& job : jobs) {
        if (!job.error.empty()) {
            ReportError("evaluate", job.error);
            g_exit_status = kExitBadInput;
            return;
        }
    }
    std::ostringstream out;
    out << "| noise | count | speaker | tags trained | accuracy | substitutions | rejections | OOV false "
           "accepts |\n"
        << "|---|---|---|---|---|---|---|---|\n";
    auto row = [&](const std::string& noise, int count, const std::string& speaker, const Cell& c) {
        out << "| " << noise << " | " << count << " | " << speaker << " | " << c.tagsTrained << "/"
            << c.tagsWanted << " | " << Percent(c.correct, c.tests) << " | "
            << Percent(c.substitutions, c.tests) << " | " << Percent(c.rejections, c.tests) << " | "
            << Percent(c.oovAccepts, c.oovTests) << " |\n";
    };
    for (const Condition& condition : conditions) {
        for (int count = 1; count <= 2; ++count) {
            Cell total;
            for (const Job& job : jobs) {
                if (job.condition.name == condition.name && job.count == count) {
                    if (options.verbose) {
                        row(condition.name, count, job.speaker, job.result);
                    }
                    total.Add(job.result);
                }
            }
            row(condition.name, count,
                options.verbose ? "all" : "all (" + std::to_string(options.speakers.size()) + ")", total);
            if (options.verbose && !total.failures.empty()) {
                out << "|  |  | failure codes |";
                for (const auto& [code, n] : total.failures) {
                    out << ' ' << code << " x" << n;
                }
                out << " |  |  |  |  |\n";
                out << "|  |  | noise classes 0-5 |";
                for (const int n : total.noiseClasses) {
                    out << ' ' << n;
                }
                out << " |  |  |  |  |\n";
            }
        }
    }
    std::cout << out.str() << std::flush;
}

}  // namespace

void AddEvaluateCommand(CLI::App& app) {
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
    cmd->add_option("--rejection", options->rejection,
                    "recogRejection for recognition (default: as created, -1)")
        ->check(CLI::Range(-128, 100));
    cmd->add_option("--room", options->roomLevel,
                    "RMS of the room noise of training and of the quiet condition")
        ->check(CLI::Range(1.0, 4000.0))
        ->default_val(kQuietRoomRms);
    cmd->add_flag("--verbose", options->verbose, "One row per speaker, and the failure codes");
    cmd->callback([options] { RunEvaluate(*options); });
}

}  // namespace vsd::vtag
