/*
 * Queues audio files as copies in a directory and plays them back as one 16-bit mono stream over
 * noise. QueueUtterance checks a file and links its copy in under a number. When
 * VirtualMicrophone::Read has used up its utterance and the gap after it, StartNextUtterance
 * claims the first entry by renaming it, and LoadUtterance decodes it at the capture rate.
 * Processes share nothing but the queue directory, so link() and rename settle the races between
 * them.
 */
#include "platform/audio/microphone.h"

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vsd::audio {
namespace {

namespace fs = std::filesystem;

// LoadUtterance applies this limit before it allocates, so the length a header claims bounds the
// buffers. At 16000 Hz it is 9,600,000 frames, and a file of exactly that length still passes.
constexpr double kMaxUtteranceSeconds = 600;

void AppendMicLog(const std::string& line) {
    AppendLogLine(MicLogFile(), line);
}

// Works byte by byte: "a b.wav" becomes "a_b.wav", and a character of two UTF-8 bytes becomes two
// underscores. No slash survives, so the result is a single path component.
std::string SafeName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out.empty() ? "utterance" : out;
}

// Closes the file on every early return. It must not be copied, or two owners would close the same
// handle.
struct SndFile {
    SNDFILE* file = nullptr;
    ~SndFile() {
        if (file)
            sf_close(file);
    }
};

}  // namespace

fs::path MicQueueDir() {
    return AudioDir() / "mic" / "queue";
}
fs::path MicLogFile() {
    return AudioDir() / "mic.log";
}

std::vector<std::int16_t> LoadUtterance(const fs::path& path, std::uint32_t rate, std::string& error) {
    SF_INFO info{};
    SndFile in;
    in.file = sf_open(path.c_str(), SFM_READ, &info);
    if (!in.file) {
        // With no handle to ask, the null argument fetches the error of the failed open.
        error = path.string() + ": " + sf_strerror(nullptr);
        return {};
    }
    // The code below divides by the channel count and the rate, and casts the frame count to an
    // unsigned size, where a negative one would become huge.
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        error = path.string() + ": no audio in the file";
        return {};
    }
    if (static_cast<double>(info.frames) > kMaxUtteranceSeconds * info.samplerate) {
        error =
            path.string() + ": longer than " + std::to_string(static_cast<int>(kMaxUtteranceSeconds)) + " s";
        return {};
    }
    const auto frames = static_cast<std::size_t>(info.frames);
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(frames * channels);
    const sf_count_t got = sf_readf_float(in.file, interleaved.data(), info.frames);
    if (got < 0) {
        error = path.string() + ": " + sf_strerror(in.file);
        return {};
    }
    // Sized by the frames really read, which may be fewer than the header promised. With none, the
    // result is empty and error stays unset.
    std::vector<float> mono(static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += interleaved[i * channels + c];
        // The average, unlike the sum, cannot exceed full scale: 0.5 and 1.0 give 0.75.
        mono[i] = sum / static_cast<float>(channels);
    }
    if (static_cast<std::uint32_t>(info.samplerate) != rate && !mono.empty()) {
        const double ratio = static_cast<double>(rate) / info.samplerate;
        // Room for the rounded-up output length plus 16 spare samples: 1000 samples from 8000 to
        // 16000 Hz get 2016. The resize below trims this to what soxr made.
        std::vector<float> converted(
            static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 16);
        std::size_t used = 0, made = 0;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // soxr returns null on success and an error string otherwise.
        if (const soxr_error_t failed =
                soxr_oneshot(info.samplerate, rate, 1, mono.data(), mono.size(), &used, converted.data(),
                             converted.size(), &made, nullptr, &quality, nullptr)) {
            error = path.string() + ": " + failed;
            return {};
        }
        converted.resize(made);
        mono = std::move(converted);
    }
    std::vector<std::int16_t> samples(mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        // Samples are floats with full scale at 1.0, so 0.5 becomes 16384. The clamp catches 1.0
        // itself, which would give 32768, and any overshoot from resampling.
        samples[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(mono[i] * 32768.0f, -32768.0f, 32767.0f)));
    }
    return samples;
}

// Opens the file without decoding any samples, so it is cheap, but a file that passes can still
// fail in LoadUtterance.
std::string CheckUtterance(const fs::path& file) {
    SF_INFO info{};
    SndFile probe;
    probe.file = sf_open(file.c_str(), SFM_READ, &info);
    if (!probe.file)
        return file.string() + ": " + sf_strerror(nullptr);
    if (info.frames <= 0)
        return file.string() + ": no audio in the file";
    if (static_cast<double>(info.frames) > kMaxUtteranceSeconds * info.samplerate)
        return file.string() + ": longer than " + std::to_string(static_cast<int>(kMaxUtteranceSeconds)) +
               " s";
    return {};
}

std::string QueueUtterance(const fs::path& file, fs::path* queued) {
    if (std::string error = CheckUtterance(file); !error.empty())
        return error;
    std::error_code ec;
    // The error is not looked at here, because without the directory the copy below fails and
    // reports it.
    fs::create_directories(MicQueueDir(), ec);
    // Copy under a hidden name first, then give it the next free number with link(), which never replaces an
    // entry another process has just queued.
    static std::atomic<int> counter{0};
    // The process id and the counter keep temporary names apart between processes and threads. The
    // leading dot makes ListMicQueue skip the copy while it is incomplete.
    const fs::path temp =
        MicQueueDir() / (".incoming-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    if (!fs::copy_file(file, temp, fs::copy_options::overwrite_existing, ec)) {
        return "cannot copy " + file.string() + " into the queue: " + ec.message();
    }
    // An empty queue starts again at 1, since claimed entries are no longer listed.
    unsigned long long next = 1;
    for (const auto& entry : ListMicQueue())
        next = std::max(next, LeadingNumber(entry.filename().string()) + 1);
    const std::string suffix = "-" + SafeName(file.filename().string());
    for (int attempt = 0; attempt < 1000; ++attempt, ++next) {
        char number[24];
        // Zero padding makes name order equal number order: unpadded, "10" would sort before "2".
        std::snprintf(number, sizeof number, "%012llu", next);
        const fs::path target = MicQueueDir() / (number + suffix);
        if (::link(temp.c_str(), target.c_str()) == 0) {
            fs::remove(temp, ec);
            if (queued)
                *queued = target;
            return {};
        }
        if (errno != EEXIST)
            break;
    }
    // Read before the removal, which may change errno.
    const std::string reason = std::strerror(errno);
    fs::remove(temp, ec);
    return "cannot queue " + file.string() + ": " + reason;
}

// A missing directory gives an empty list instead of an exception. Directory order is unspecified,
// so the sort is what sets the playing order.
std::vector<fs::path> ListMicQueue() {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(MicQueueDir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.')
            entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

int ClearMicQueue() {
    int removed = 0;
    std::error_code ec;
    // An entry that a listener claims in the meantime is not counted, as remove returns false for
    // a file that is gone.
    for (const auto& entry : ListMicQueue())
        removed += fs::remove(entry, ec) ? 1 : 0;
    return removed;
}

// The seed changes only the low 32 bits, so the state is never zero, a value the shifts in Next
// could not leave. An rms of 20 gives a level of 30, and 30 * 2/3 is 20 again.
RoomNoise::RoomNoise(std::uint32_t seed, int rms)
    : state_(0x9E3779B97F4A7C15ull ^ seed),
      // Four summed uniforms through the one-pole low-pass below have a standard deviation of 2/3.
      level_(1.5 * rms) {}

std::int16_t RoomNoise::Next() {
    if (level_ == 0)
        return 0;  // a muted microphone
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t bits = (state_ * 0x2545F4914F6CDD1Dull) >> 11;  // 53 random bits
        sum += static_cast<double>(bits) / 4503599627370496.0 - 1.0;        // [-1, 1)
    }
    smooth_ = 0.5 * smooth_ + 0.5 * sum;
    long value = std::lround(smooth_ * level_);
    // Small values round to 0, so they are replaced by 1 or -1 according to the sign before
    // rounding.
    if (value == 0)
        value = smooth_ < 0 ? -1 : 1;
    return static_cast<std::int16_t>(std::clamp(value, -32768l, 32767l));
}

// Durations become sample counts in 64 bits, so long ones do not overflow: 400 ms at 16000 Hz is
// 6400 samples.
VirtualMicrophone::VirtualMicrophone(const AudioConfig& config, std::uint32_t rate)
    : rate_(rate),
      noise_(config.noise_seed, config.noise_rms),
      noise_left_(static_cast<std::uint64_t>(config.lead_in_ms) * rate / 1000),
      gap_samples_(static_cast<std::uint64_t>(config.gap_ms) * rate / 1000) {}

bool VirtualMicrophone::StartNextUtterance() {
    std::error_code ec;
    const fs::path claimed_dir = AudioDir() / "mic" / "claimed";
    fs::create_directories(claimed_dir, ec);
    for (const auto& entry : ListMicQueue()) {
        const fs::path claimed = claimed_dir / (std::to_string(::getpid()) + "-" + entry.filename().string());
        // Only one process can succeed in renaming an entry; for the others the source is gone and
        // they try the next one.
        fs::rename(entry, claimed, ec);
        if (ec)
            continue;  // another listener took it
        std::string error;
        utterance_ = LoadUtterance(claimed, rate_, error);
        // Removed even when loading failed, so a broken file is skipped once and not met again.
        fs::remove(claimed, ec);
        position_ = 0;
        if (!error.empty()) {
            AppendMicLog("skipped " + entry.filename().string() + ": " + error);
            continue;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(utterance_.size()) / rate_);
        AppendMicLog("played " + entry.filename().string() + " at " + std::to_string(rate_) + " Hz, " +
                     seconds + " s");
        return true;
    }
    return false;
}

// Always fills all of out. With 300 samples of gap left and a count of 1000, it writes 300 of
// noise, then looks in the queue for the other 700.
void VirtualMicrophone::Read(std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
        if (position_ < utterance_.size()) {
            const std::size_t n = std::min(count - i, utterance_.size() - position_);
            for (std::size_t k = 0; k < n; ++k) {
                // Added as int and then clamped, so loud speech saturates instead of wrapping:
                // 32760 + 20 becomes 32767.
                const int mixed = utterance_[position_ + k] + noise_.Next();
                out[i + k] = static_cast<std::int16_t>(std::clamp(mixed, -32768, 32767));
            }
            position_ += n;
            i += n;
            if (position_ == utterance_.size()) {
                utterance_.clear();
                position_ = 0;
                noise_left_ = gap_samples_;
            }
            continue;
        }
        // The queue is looked at only when no lead-in or gap remains. If it is empty, noise fills
        // the rest of this read, so a new entry can start no earlier than the next read.
        if (noise_left_ == 0 && StartNextUtterance())
            continue;
        // Noise until the lead-in or gap ends, or until the end of this read when the queue is empty.
        const std::size_t n = noise_left_ > 0 ? std::min<std::uint64_t>(count - i, noise_left_) : count - i;
        for (std::size_t k = 0; k < n; ++k)
            out[i + k] = noise_.Next();
        // When the queue is empty, n exceeds the zero left here; the min keeps the unsigned count
        // from wrapping.
        noise_left_ -= std::min<std::uint64_t>(noise_left_, n);
        i += n;
    }
}

}  // namespace vsd::audio
