// make_codebook: trains the feature codebook (recognizer/data/codebook.bin) from speech recordings.
//
// Every 8 kHz 16-bit mono WAV file given (directories: their *.wav files in name order) goes through the
// front end, either exactly as `vtag features` feeds it or, with --as-heard, as template training hears it on
// a phone (in a quiet room, one extractor for all recordings, only the detected word). The feature vectors
// are clustered in the scaled domain into 256 states (or fewer distinct ones, repeated): k-means++ seeding
// and Lloyd iterations with per-dimension whitening, then hard re-assignment rounds with the recognizer's own
// StateScore so that each vector belongs to the state that scores it best. Each state and its statistics
// follow the estimation rule of template training: mean byte from the Q8 mean, second moment, precision =
// numerator / (second moment - mean^2), gconst from the log precisions.
//
// Deterministic: one fixed seed, a fixed visiting order and no library random distributions, so the same
// inputs give the same file. Not run by the build; see docs/recognizer.md ("Feature codebook").

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "recognizer/background_noise.h"
#include "recognizer/codebook.h"
#include "recognizer/feature_dims.h"
#include "recognizer/feature_extractor.h"
#include "recognizer/fixed_point.h"
#include "recognizer/speech_detector.h"
#include "recognizer/state_score.h"
#include "recognizer/training_tables.h"
#include "recognizer/wav_io.h"

namespace vsd {
namespace {

namespace fs = std::filesystem;

using Scaled = std::array<std::int32_t, kFeatureDims>;
using Point = std::array<double, kFeatureDims>;

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    std::uint64_t seed = 20261222;
    int iterations = 60;
    int rescore_rounds = 8;
    int clusters = kCodebookEntries;
    bool as_heard = false;
    int margin = 4;
    int variance_percent = 100;
    std::vector<double> snr_db;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
};

// The files of the inputs: directories contribute their .wav files in name order.
std::vector<std::string> ListInputs(const std::vector<std::string>& inputs) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        if (!fs::is_directory(input)) {
            files.push_back(input);
            continue;
        }
        std::vector<std::string> here;
        for (const fs::directory_entry& e : fs::directory_iterator(input)) {
            if (e.is_regular_file() && e.path().extension() == ".wav") {
                here.push_back(e.path().string());
            }
        }
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

Scaled ScaleFeature(const FeatureVector& x) {
    Scaled s;
    for (int j = 0; j < kFeatureDims; ++j) {
        s[j] = fx::Shl64(x[j], kScaleShift[j]);
    }
    return s;
}

// Runs body(begin, end) over [0, n) in `threads` contiguous chunks.
template <typename Body>
void ParallelFor(std::size_t n, int threads, Body&& body) {
    std::vector<std::thread> pool;
    const std::size_t chunk = (n + threads - 1) / threads;
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        pool.emplace_back([&body, begin, end = std::min(n, begin + chunk)] { body(begin, end); });
    }
    for (std::thread& t : pool) {
        t.join();
    }
}

double Distance2(const Point& a, const Point& b) {
    double d = 0;
    for (int j = 0; j < kFeatureDims; ++j) {
        const double e = a[j] - b[j];
        d += e * e;
    }
    return d;
}

// Uniform double in [0, 1) from the engine's raw output (std::mt19937_64 is the same everywhere; the
// library's distributions are not).
double Uniform(std::mt19937_64& rng) {
    return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

class Clustering {
  public:
    Clustering(std::vector<Point> points, const Options& options)
        : points_(std::move(points)), options_(options), assignment_(points_.size(), 0) {}

    // k-means++: each further centre is drawn with probability proportional to the squared distance to the
    // nearest centre chosen so far.
    void Seed() {
        std::mt19937_64 rng(options_.seed);
        const std::size_t n = points_.size();
        centres_.assign(1, points_[static_cast<std::size_t>(Uniform(rng) * static_cast<double>(n))]);
        std::vector<double> nearest(n, std::numeric_limits<double>::max());
        while (centres_.size() < static_cast<std::size_t>(options_.clusters)) {
            const Point& last = centres_.back();
            ParallelFor(n, options_.threads, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) {
                    nearest[i] = std::min(nearest[i], Distance2(points_[i], last));
                }
            });
            const double total = std::accumulate(nearest.begin(), nearest.end(), 0.0);
            double target = Uniform(rng) * total;
            std::size_t pick = 0;
            while (pick + 1 < n && target >= nearest[pick]) {
                target -= nearest[pick++];
            }
            centres_.push_back(points_[pick]);
        }
    }

    // Lloyd iterations; returns the number run. Stops when fewer than 1 in 10000 vectors change cluster.
    int Refine() {
        int round = 0;
        for (; round < options_.iterations; ++round) {
            const std::size_t changed = Assign();
            Recentre();
            std::fprintf(stderr, "k-means round %d: %zu vectors changed cluster\n", round + 1, changed);
            if (changed * 10000 < points_.size()) {
                ++round;
                break;
            }
        }
        return round;
    }

    const std::vector<int>& assignment() const { return assignment_; }

  private:
    std::size_t Assign() {
        std::vector<std::uint8_t> changed(points_.size(), 0);
        ParallelFor(points_.size(), options_.threads, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                int best = 0;
                double best_distance = std::numeric_limits<double>::max();
                for (int k = 0; k < options_.clusters; ++k) {
                    const double d = Distance2(points_[i], centres_[k]);
                    if (d < best_distance) {
                        best_distance = d;
                        best = k;
                    }
                }
                changed[i] = assignment_[i] != best;
                assignment_[i] = best;
            }
        });
        return static_cast<std::size_t>(std::count(changed.begin(), changed.end(), 1));
    }

    // New centres are the cluster means; an empty cluster takes the vector farthest from its own centre.
    void Recentre() {
        std::vector<Point> sums(static_cast<std::size_t>(options_.clusters), Point{});
        std::vector<std::size_t> counts(static_cast<std::size_t>(options_.clusters), 0);
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const int k = assignment_[i];
            ++counts[k];
            for (int j = 0; j < kFeatureDims; ++j) {
                sums[k][j] += points_[i][j];
            }
        }
        for (int k = 0; k < options_.clusters; ++k) {
            if (counts[k] == 0) {
                std::size_t far = 0;
                double far_distance = -1;
                for (std::size_t i = 0; i < points_.size(); ++i) {
                    const double d = Distance2(points_[i], centres_[assignment_[i]]);
                    if (d > far_distance) {
                        far_distance = d;
                        far = i;
                    }
                }
                centres_[k] = points_[far];
                assignment_[far] = k;
                continue;
            }
            for (int j = 0; j < kFeatureDims; ++j) {
                centres_[k][j] = sums[k][j] / static_cast<double>(counts[k]);
            }
        }
    }

    std::vector<Point> points_;
    const Options& options_;
    std::vector<Point> centres_;
    std::vector<int> assignment_;
};

// One codebook entry estimated from its member vectors, by the rule of template training.
struct Entry {
    std::array<std::uint8_t, kSingleStateBytes> state{};
    std::array<CodebookMoment, kFeatureDims> moments{};
    std::size_t members = 0;
};

// variance_percent widens (or narrows) every dimension's variance, keeping the mean.
Entry Estimate(const std::vector<Scaled>& scaled, const std::vector<std::size_t>& members,
               int variance_percent) {
    const TrainingTables& tables = GetTrainingTables();
    Entry e;
    e.members = members.size();
    const auto n = static_cast<std::int64_t>(std::max<std::size_t>(members.size(), 1));
    std::int64_t log_sum = 0;
    for (int j = 0; j < kFeatureDims; ++j) {
        std::int64_t sum = 0;
        std::uint64_t sum_squares = 0;
        for (std::size_t i : members) {
            const std::int64_t x = scaled[i][j];
            sum += x;
            sum_squares += static_cast<std::uint64_t>(x * x);
        }
        const std::int64_t mean_q8 = fx::Shl64(sum, 8) / n;
        const std::int32_t mean = mean_q8 > 32767 ? 127 : std::max<std::int32_t>(fx::Sar64(mean_q8, 8), -128);
        std::uint64_t second = std::min<std::uint64_t>(sum_squares / static_cast<std::uint64_t>(n), 65535);
        if (variance_percent != 100) {
            const auto square = static_cast<std::uint64_t>(mean * mean);
            const std::uint64_t spread = second > square ? second - square : 0;
            second = std::min<std::uint64_t>(
                square + spread * static_cast<std::uint64_t>(variance_percent) / 100, 65535);
        }
        const std::int64_t variance = static_cast<std::int64_t>(second) - mean * mean;
        const std::int64_t precision =
            std::clamp<std::int64_t>(kPrecisionNumerator[j] / std::max<std::int64_t>(variance, 1), 1, 255);
        e.state[2 + 2 * j] = static_cast<std::uint8_t>(mean & 0xFF);
        e.state[3 + 2 * j] = static_cast<std::uint8_t>(precision);
        e.moments[j] = {static_cast<std::int16_t>(mean), static_cast<std::uint16_t>(second)};
        log_sum += tables.ln[precision];
    }
    e.state[0] = 1;
    e.state[1] =
        static_cast<std::uint8_t>(std::min<std::int64_t>(255, fx::Sar64(kGconstOffsetQ13 - log_sum, 13)));
    return e;
}

std::vector<Entry> EstimateAll(const std::vector<Scaled>& scaled, const std::vector<int>& assignment,
                               int clusters, int variance_percent = 100) {
    std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(clusters));
    for (std::size_t i = 0; i < assignment.size(); ++i) {
        members[assignment[i]].push_back(i);
    }
    std::vector<Entry> entries;
    for (const auto& m : members) {
        entries.push_back(Estimate(scaled, m, variance_percent));
    }
    return entries;
}

// Moves every vector to the entry whose state scores it best (lowest StateScore, first on ties); returns the
// number moved and adds up the best scores.
std::size_t Rescore(const std::vector<FeatureVector>& features, const std::vector<Entry>& entries,
                    std::vector<int>& assignment, int threads, double& score_sum) {
    std::vector<std::uint8_t> changed(features.size(), 0);
    std::vector<std::int64_t> best(features.size(), 0);
    ParallelFor(features.size(), threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            int best_entry = 0;
            std::int32_t best_score = std::numeric_limits<std::int32_t>::max();
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (entries[k].members == 0) {
                    continue;
                }
                const std::int32_t s = StateScore(entries[k].state.data(), features[i]);
                if (s < best_score) {
                    best_score = s;
                    best_entry = static_cast<int>(k);
                }
            }
            changed[i] = assignment[i] != best_entry;
            assignment[i] = best_entry;
            best[i] = best_score;
        }
    });
    score_sum = static_cast<double>(std::accumulate(best.begin(), best.end(), std::int64_t{0}));
    return static_cast<std::size_t>(std::count(changed.begin(), changed.end(), 1));
}

// Writes the entries; fewer than 256 are repeated in order to fill the file (every entry the same number of
// times, so the smoothing weighs them as if each were there once).
bool WriteCodebook(const std::string& path, std::vector<Entry> entries) {
    const std::size_t distinct = entries.size();
    for (std::size_t k = distinct; k < static_cast<std::size_t>(kCodebookEntries); ++k) {
        entries.push_back(entries[k % distinct]);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kCodebookFileBytes);
    for (const Entry& e : entries) {
        bytes.insert(bytes.end(), e.state.begin(), e.state.end());
    }
    for (const Entry& e : entries) {
        for (const CodebookMoment& m : e.moments) {
            const auto mean = static_cast<std::uint16_t>(m.mean);
            bytes.push_back(static_cast<std::uint8_t>(mean));
            bytes.push_back(static_cast<std::uint8_t>(mean >> 8));
            bytes.push_back(static_cast<std::uint8_t>(m.second_moment));
            bytes.push_back(static_cast<std::uint8_t>(m.second_moment >> 8));
        }
    }
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// The vectors of a recording as the front end gives them to a fresh extractor, all but the first (a fresh
// extractor gives it all-zero cepstra by construction; one such vector per file would form an artificial
// state at the origin).
void AddFreshFeatures(std::span<const std::int16_t> pcm, std::vector<FeatureVector>& features) {
    const std::vector<FeatureFrame> frames = UtteranceFeatures(pcm);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        features.push_back(frames[i].vector);
    }
}

// The vectors of recordings as template training sees them on a phone: each recording spoken into a quiet
// room (room noise before and after it), all of them through one extractor whose cepstral mean carries over
// from recording to recording as it does from tag to tag, and of each only the word the speech detector
// finds, with a few frames on either side (the frames training smooths and aligns).
class HeardFeatures {
  public:
    explicit HeardFeatures(int margin) : margin_(margin) {
        extractor_.Configure(FeatureExtractor::kFrameLength, FeatureExtractor::kFrameShift,
                             FeatureExtractor::kCepstrumCount, FeatureExtractor::kMaxNormCount);
    }

    // snr_db: the room's noise that much below the recording's power (none: a quiet room).
    void Add(std::span<const std::int16_t> pcm, std::optional<double> snr_db,
             std::vector<FeatureVector>& features) {
        const double rms = snr_db ? NoiseRmsForSnr(pcm, *snr_db) : kQuietRoomRms;
        const std::vector<std::int16_t> padded =
            PadWithNoise(pcm, rms, seed_++, kPadBeforeSamples, kPadBeforeSamples);
        std::vector<FeatureVector> frames;
        for (const FeatureFrame& f : UtteranceFeatures(extractor_, padded)) {
            frames.push_back(f.vector);
        }
        if (frames.empty()) {
            return;
        }
        SpeechDetector detector(frames[0]);
        std::int32_t start = -1;
        std::int32_t end = -1;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const int d = detector.Step(frames[i], start, end);
            if (d == SpeechDetector::kComplete) {
                const auto first = static_cast<std::size_t>(std::max(0, start - margin_));
                const auto last = std::min(frames.size(), static_cast<std::size_t>(end + margin_));
                features.insert(features.end(), frames.begin() + static_cast<std::ptrdiff_t>(first),
                                frames.begin() + static_cast<std::ptrdiff_t>(last));
                return;
            }
            if (d != SpeechDetector::kNothingNew && d != SpeechDetector::kStartFound) {
                return;  // no word found: training would refuse this recording
            }
        }
    }

  private:
    int margin_;
    FeatureExtractor extractor_;
    std::uint32_t seed_ = 1;
};

int Run(const Options& options) {
    const std::vector<std::string> files = ListInputs(options.inputs);
    std::vector<FeatureVector> features;
    HeardFeatures heard(options.margin);
    for (const std::string& file : files) {
        std::vector<std::int16_t> samples;
        std::string error;
        if (!ReadPcmWav(file, samples, error)) {
            std::fprintf(stderr, "make_codebook: %s: %s\n", file.c_str(), error.c_str());
            return 2;
        }
        if (options.as_heard) {
            heard.Add(samples, std::nullopt, features);
            for (const double snr : options.snr_db) {
                heard.Add(samples, snr, features);
            }
        } else {
            AddFreshFeatures(samples, features);
        }
    }
    std::fprintf(stderr, "%zu files, %zu feature vectors\n", files.size(), features.size());
    if (features.size() < static_cast<std::size_t>(kCodebookEntries) * 10) {
        std::fprintf(stderr, "make_codebook: too little speech for %d entries\n", kCodebookEntries);
        return 2;
    }

    // Cluster in the scaled domain, each dimension divided by its spread over all vectors.
    std::vector<Scaled> scaled;
    scaled.reserve(features.size());
    for (const FeatureVector& x : features) {
        scaled.push_back(ScaleFeature(x));
    }
    std::array<double, kFeatureDims> spread{};
    for (int j = 0; j < kFeatureDims; ++j) {
        double sum = 0, squares = 0;
        for (const Scaled& s : scaled) {
            sum += s[j];
            squares += static_cast<double>(s[j]) * s[j];
        }
        const double mean = sum / static_cast<double>(scaled.size());
        spread[j] = std::sqrt(std::max(squares / static_cast<double>(scaled.size()) - mean * mean, 1e-6));
    }
    std::vector<Point> points;
    points.reserve(scaled.size());
    for (const Scaled& s : scaled) {
        Point p;
        for (int j = 0; j < kFeatureDims; ++j) {
            p[j] = s[j] / spread[j];
        }
        points.push_back(p);
    }
    Clustering clustering(std::move(points), options);
    clustering.Seed();
    clustering.Refine();

    std::vector<int> assignment = clustering.assignment();
    std::vector<Entry> entries = EstimateAll(scaled, assignment, options.clusters);
    for (int round = 0; round < options.rescore_rounds; ++round) {
        double score_sum = 0;
        const std::size_t moved = Rescore(features, entries, assignment, options.threads, score_sum);
        std::fprintf(stderr, "rescoring round %d: mean best score %.1f, %zu vectors moved\n", round + 1,
                     score_sum / static_cast<double>(features.size()), moved);
        if (moved == 0) {
            break;
        }
        entries = EstimateAll(scaled, assignment, options.clusters);
    }

    if (options.variance_percent != 100) {
        entries = EstimateAll(scaled, assignment, options.clusters, options.variance_percent);
    }
    // Largest clusters first; entries that lost every member (never seen in practice) keep an estimate
    // from no vectors, which is still a valid state.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.members > b.members; });
    std::size_t empty = 0;
    for (const Entry& e : entries) {
        empty += e.members == 0;
    }
    std::fprintf(stderr, "largest entry %zu vectors, smallest %zu, %zu empty\n", entries.front().members,
                 entries.back().members, empty);
    if (!WriteCodebook(options.output, entries)) {
        std::fprintf(stderr, "make_codebook: cannot write %s\n", options.output.c_str());
        return 1;
    }
    std::fprintf(stderr, "wrote %s\n", options.output.c_str());
    return 0;
}

}  // namespace
}  // namespace vsd

int main(int argc, char** argv) {
    vsd::Options options;
    CLI::App app{
        "make_codebook: train the 256-entry feature codebook from 8 kHz 16-bit mono WAV recordings."};
    app.add_option("inputs", options.inputs, "WAV files or directories of WAV files")->required();
    app.add_option("-o,--output", options.output, "codebook file to write (37376 bytes)")->required();
    app.add_option("--seed", options.seed, "seed of the k-means++ initialisation")->capture_default_str();
    app.add_option("--iterations", options.iterations, "maximum k-means rounds")->capture_default_str();
    app.add_option("--rescore-rounds", options.rescore_rounds,
                   "maximum rounds of re-assignment by state score")
        ->capture_default_str();
    app.add_option("--clusters", options.clusters,
                   "distinct entries (a divisor of 256; each is repeated to fill the 256 of the file)")
        ->check(CLI::IsMember({1, 2, 4, 8, 16, 32, 64, 128, 256}))
        ->capture_default_str();
    app.add_flag("--as-heard", options.as_heard,
                 "take the vectors as training sees them: each recording in a quiet room, one extractor "
                 "for all, only the detected word");
    app.add_option("--margin", options.margin,
                   "with --as-heard: frames kept on either side of the detected word")
        ->check(CLI::Range(0, 40))
        ->capture_default_str();
    app.add_option("--variance-percent", options.variance_percent,
                   "every entry's variance scaled to this percentage of its members' spread")
        ->check(CLI::Range(10, 1000))
        ->capture_default_str();
    app.add_option("--snr", options.snr_db,
                   "with --as-heard: each recording also once more with room noise this many dB below it "
                   "(may be repeated)")
        ->allow_extra_args(false);
    app.add_option("--threads", options.threads, "worker threads (the result does not depend on them)");
    CLI11_PARSE(app, argc, argv);
    options.threads = std::max(1, options.threads);
    return vsd::Run(options);
}
