/*
 * Turns the "key = value" text of the audio configuration into an AudioConfig and back. Loading
 * splits the file into pairs and passes them to SetConfigValue, which checks a value before it
 * takes effect and reports problems as text, with an empty string for success. Saving formats the
 * whole structure, writes it to a temporary file and renames that over the old one, then clears
 * the busy counters. The formatted text uses the spellings the setters accept, so a change to one
 * side needs the same change on the other. The helpers at the end serve logs and numbered file
 * names.
 */
#include "platform/audio/audio_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/core/device.h"

namespace vsd::audio {
namespace {

// Carriage return is in the set so that files with Windows line endings parse too. Text of nothing
// but blanks gives an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Accepts a whole decimal number within low and high, both included. Empty text, a plus sign,
// trailing characters ("12x") and values too large for long long all fail, and out then keeps its
// old value.
bool ParseInt(const std::string& text, long long low, long long high, long long& out) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Text the file can hold as a value: no line breaks or other control characters, no comment sign, no quote
// (names are quoted in the speaker's log).
bool FitsOnALine(const std::string& text) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would count as control
    // characters; the cast lets such names through.
    return std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '#' || c == '"';
    });
}

// Devices are matched to the old list by position, not by name: if device 0 was busy, renaming it
// keeps it busy, and positions beyond the old list start with defaults. "A,,B" yields an empty
// middle name for the caller to refuse, while empty text yields no devices.
std::vector<DeviceSetting> ParseNames(const std::string& list, const std::vector<DeviceSetting>& old) {
    std::vector<DeviceSetting> devices;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');) {
        DeviceSetting device;
        if (devices.size() < old.size())
            device = old[devices.size()];  // keep the failure of that id
        device.name = Trim(item);
        devices.push_back(device);
    }
    return devices;
}

// The inverse of ParseFailure. A busy count of 0 means no limit and is written as plain "busy",
// since "busy:0" would be refused on reading.
std::string FormatFailure(const DeviceSetting& device) {
    switch (device.failure) {
        case Failure::kNone:
            return "none";
        case Failure::kBusy:
            return device.busy_count ? "busy:" + std::to_string(device.busy_count) : "busy";
        case Failure::kNoData:
            return "nodata";
        case Failure::kRefused:
            return "refused:" + std::to_string(device.refused_code);
    }
    return "none";
}

std::string ParseFailure(const std::string& value, DeviceSetting& device) {
    // Details of an earlier failure must not linger: after "busy:3", a plain "busy" has to mean
    // busy without limit, and a plain "refused" has to answer the general error.
    device.refused_code = MMSYSERR_ERROR;
    device.busy_count = 0;
    if (value == "none") {
        device.failure = Failure::kNone;
    } else if (value == "busy") {
        device.failure = Failure::kBusy;
    } else if (value.starts_with("busy:")) {
        long long count = 0;
        // The count starts at 1 because 0 is how the structure stores an unlimited busy.
        if (!ParseInt(value.substr(5), 1, 1000, count))
            return "busy:N needs a count of 1 to 1000";
        device.failure = Failure::kBusy;
        device.busy_count = static_cast<int>(count);
    } else if (value == "nodata") {
        device.failure = Failure::kNoData;
    } else if (value == "refused") {
        device.failure = Failure::kRefused;
    } else if (value.starts_with("refused:")) {
        long long code = 0;
        // Code 0 is MMSYSERR_NOERROR, which would turn the refusal into a success.
        if (!ParseInt(value.substr(8), 1, 0xFFFF, code))
            return "refused:N needs an MMSYSERR code above 0";
        device.failure = Failure::kRefused;
        device.refused_code = static_cast<MMRESULT>(code);
    } else {
        return "failure must be none, busy, busy:N, refused, refused:N or nodata";
    }
    return {};
}

// "input.3.failure" -> the setting of input 3, creating unnamed devices up to it.
std::string DeviceFailureKey(AudioConfig& config, const std::string& key, const std::string& value) {
    const bool input = key.starts_with("input.");
    auto& devices = input ? config.inputs : config.outputs;
    // 6 and 7 are the lengths of "input." and "output.". For "input.3.failure" the rest is
    // "3.failure", the dot is at 1 and the index becomes 3.
    const std::string rest = key.substr(input ? 6 : 7);
    const auto dot = rest.find('.');
    long long index = 0;
    if (dot == std::string::npos || rest.substr(dot + 1) != "failure" ||
        !ParseInt(rest.substr(0, dot), 0, 15, index)) {
        return "unknown key " + key;
    }
    // The names list alone decides how many devices exist; an index past its end is an error and
    // adds nothing.
    if (static_cast<std::size_t>(index) >= devices.size())
        return "no " + std::string(input ? "input" : "output") + " device " + std::to_string(index);
    return ParseFailure(value, devices[static_cast<std::size_t>(index)]);
}

}  // namespace

std::filesystem::path AudioDir() {
    return DeviceRoot() / "audio";
}
std::filesystem::path AudioConfigFile() {
    return AudioDir() / "config";
}

// Sets one key, whether it comes from the file or from a caller. Numbers, names and choices are
// stored only after they pass their check, so a refused one leaves the previous setting in place.
std::string SetConfigValue(AudioConfig& config, const std::string& key, const std::string& value) {
    long long number = 0;
    if (key == "backend") {
        if (value == "virtual") {
            config.backend = Backend::kVirtual;
        } else if (value == "alsa") {
            config.backend = Backend::kAlsa;
        } else {
            return "backend must be virtual or alsa";
        }
    } else if (key == "pacing") {
        if (value == "realtime") {
            config.pacing = Pacing::kRealTime;
        } else if (value == "fast") {
            config.pacing = Pacing::kFast;
        } else {
            return "pacing must be realtime or fast";
        }
    } else if (key == "inputs" || key == "outputs") {
        auto& devices = key == "inputs" ? config.inputs : config.outputs;
        // Parsed into a separate list, so that one bad name among several leaves the current
        // devices whole; the move below happens only after the entire list has passed.
        auto parsed = ParseNames(value, devices);
        if (parsed.empty() || parsed.size() > 16)
            return key + " needs 1 to 16 comma-separated names";
        for (const auto& device : parsed) {
            if (device.name.empty())
                return key + ": empty device name";
            if (!FitsOnALine(device.name))
                return key + ": a name may not hold control characters, '#' or '\"'";
        }
        devices = std::move(parsed);
    } else if (key.starts_with("input.") || key.starts_with("output.")) {
        // The dot in the prefix keeps these keys apart from "inputs" and "outputs".
        return DeviceFailureKey(config, key, value);
    } else if (key == "maker_driver") {
        if (value == "none") {
            config.maker_driver = MakerDriver::kNone;
        } else if (value == "device") {
            config.maker_driver = MakerDriver::kDevice;
        } else if (value == "bluetooth") {
            config.maker_driver = MakerDriver::kBluetooth;
        } else {
            return "maker_driver must be none, device or bluetooth";
        }
    } else if (key == "mic.noise_rms") {
        if (!ParseInt(value, 0, 3000, number))
            return "mic.noise_rms must be 0..3000 (0: a muted microphone)";
        config.noise_rms = static_cast<int>(number);
    } else if (key == "mic.seed") {
        // The upper limit is the largest 32-bit unsigned value, so the cast below loses nothing.
        if (!ParseInt(value, 0, 0xFFFFFFFFll, number))
            return "mic.seed must be 0..4294967295";
        config.noise_seed = static_cast<std::uint32_t>(number);
    } else if (key == "mic.lead_in_ms") {
        if (!ParseInt(value, 0, 60000, number))
            return "mic.lead_in_ms must be 0..60000";
        config.lead_in_ms = static_cast<int>(number);
    } else if (key == "mic.gap_ms") {
        if (!ParseInt(value, 0, 60000, number))
            return "mic.gap_ms must be 0..60000";
        config.gap_ms = static_cast<int>(number);
    } else if (key == "alsa.capture" || key == "alsa.playback") {
        // A '#' would be cut off as a comment when the file is next read, and a line break would
        // end the value early.
        if (value.empty() || !FitsOnALine(value))
            return key + " needs an ALSA PCM name (no control characters or '#')";
        (key == "alsa.capture" ? config.alsa_capture : config.alsa_playback) = value;
    } else {
        return "unknown key " + key;
    }
    return {};
}

// A missing file needs no special case: the stream fails to open, the loop never runs and the
// defaults are returned.
AudioConfig LoadAudioConfig() {
    AudioConfig config;
    std::ifstream in(AudioConfigFile());
    // Names come first so that failures of the devices they create apply, whatever the line order.
    std::vector<std::pair<std::string, std::string>> deferred;
    for (std::string line; std::getline(in, line);) {
        // Comments are cut before the search for '=', so a commented-out setting is skipped like a
        // blank line.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        // Only the first '=' separates, so a value may contain more of them: "alsa.capture =
        // hw:CARD=PCH" gives "hw:CARD=PCH".
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trim(std::string_view(line).substr(0, equals));
        std::string value = Trim(std::string_view(line).substr(equals + 1));
        if (key.starts_with("input.") || key.starts_with("output.")) {
            deferred.emplace_back(std::move(key), std::move(value));
        } else {
            SetConfigValue(config, key, value);  // a bad line keeps the default
        }
    }
    // Kept in file order, so the last of several lines for one device wins. A line naming a device
    // that does not exist is dropped, as its error message is ignored.
    for (const auto& [key, value] : deferred)
        SetConfigValue(config, key, value);
    return config;
}

// Writes all keys, including those at their defaults. The blank after each comma in the name lists
// is trimmed away again on reading.
std::string FormatAudioConfig(const AudioConfig& config) {
    auto names = [](const std::vector<DeviceSetting>& devices) {
        std::string text;
        for (const auto& device : devices)
            text += (text.empty() ? "" : ", ") + device.name;
        return text;
    };
    std::ostringstream out;
    out << "backend = " << (config.backend == Backend::kAlsa ? "alsa" : "virtual") << "\n";
    out << "pacing = " << (config.pacing == Pacing::kFast ? "fast" : "realtime") << "\n";
    out << "inputs = " << names(config.inputs) << "\n";
    // The position in the list is the device number in the key, so it must follow the order of the
    // names written above.
    for (std::size_t i = 0; i < config.inputs.size(); ++i) {
        out << "input." << i << ".failure = " << FormatFailure(config.inputs[i]) << "\n";
    }
    out << "outputs = " << names(config.outputs) << "\n";
    for (std::size_t i = 0; i < config.outputs.size(); ++i) {
        out << "output." << i << ".failure = " << FormatFailure(config.outputs[i]) << "\n";
    }
    const char* maker = config.maker_driver == MakerDriver::kNone     ? "none"
                        : config.maker_driver == MakerDriver::kDevice ? "device"
                                                                      : "bluetooth";
    out << "maker_driver = " << maker << "\n";
    out << "mic.noise_rms = " << config.noise_rms << "\n";
    out << "mic.seed = " << config.noise_seed << "\n";
    out << "mic.lead_in_ms = " << config.lead_in_ms << "\n";
    out << "mic.gap_ms = " << config.gap_ms << "\n";
    out << "alsa.capture = " << config.alsa_capture << "\n";
    out << "alsa.playback = " << config.alsa_playback << "\n";
    return out.str();
}

// On failure the result is false and error, if given, holds a message.
bool SaveAudioConfig(const AudioConfig& config, std::string* error) {
    std::error_code ec;
    // The result is not checked here: if the directory is missing, writing the temporary file
    // fails and reports it.
    std::filesystem::create_directories(AudioDir(), ec);
    const auto target = AudioConfigFile();
    // The temporary file sits beside the target because a rename is atomic only within one file
    // system. The process id keeps two programs saving at once from writing into the same file.
    const auto temp = target.string() + ".tmp." + std::to_string(::getpid());
    {
        // The inner block closes the file before it is renamed.
        std::ofstream out(temp, std::ios::trunc);
        out << FormatAudioConfig(config);
        // Flushing brings a full disk to light now, before the old configuration is replaced. A
        // file that could not be opened ends up here as well.
        if (!out.flush()) {
            if (error)
                *error = "cannot write " + temp;
            return false;
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        if (error)
            *error = "cannot replace " + target.string() + ": " + ec.message();
        // This call overwrites ec, so the message above has to be built first.
        std::filesystem::remove(temp, ec);
        return false;
    }
    // A new configuration counts its busy answers afresh.
    for (std::filesystem::directory_iterator it(AudioDir(), ec), end; !ec && it != end; it.increment(ec)) {
        // Only the ".busy" files go; the configuration and anything else in the directory stay.
        if (it->path().extension() == ".busy")
            std::filesystem::remove(it->path(), ec);
    }
    return true;
}

// localtime_r fills a structure of the caller's, so threads asking at the same time do not share a
// result. The text takes 19 characters and a terminator, well within the 32.
std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Logging is best effort: if the file cannot be opened or written, the line is lost and the caller
// is not told.
void AppendLogLine(const std::filesystem::path& log, const std::string& line) {
    std::error_code ec;
    std::filesystem::create_directories(log.parent_path(), ec);
    // O_APPEND makes the kernel place each write at the current end of the file, even when another
    // process has just added to it. O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The line is put together in full first, since a separate write for the time or the line
    // break could let another process's text in between.
    const std::string text = LocalTimeText() + " " + line + "\n";
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Stops at the first character that is not a digit, so for "12-x" the number goes 0, 1, 12 and the
// dash ends it. Leading zeros change nothing, and a run of digits too long for the type wraps
// around.
unsigned long long LeadingNumber(const std::string& name) {
    unsigned long long number = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

}  // namespace vsd::audio
