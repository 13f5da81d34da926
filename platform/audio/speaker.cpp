/*
 * Writes the bytes played on an output device to a numbered WAV file and logs each playback. The
 * first Append creates the file through Create, later ones extend it and add to the byte count,
 * and the destructor closes it and logs the duration worked out from that count. ListSpeakerFiles
 * finds a file's log line by how the line ends, so the destructor's format and that match must
 * change together.
 */
#include "platform/audio/speaker.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>

#include "platform/audio/audio_config.h"

namespace vsd::audio {
namespace {

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little,
              "PCM bytes are written to the WAV file as they come");

std::vector<fs::path> WavFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(SpeakerDir(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".wav")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

fs::path SpeakerDir() {
    return AudioDir() / "speaker";
}
fs::path SpeakerLogFile() {
    return AudioDir() / "speaker.log";
}

std::vector<SpeakerRecord> ListSpeakerFiles() {
    std::vector<SpeakerRecord> records;
    for (const auto& file : WavFiles())
        records.push_back({file, {}});
    std::ifstream log(SpeakerLogFile());
    for (std::string line; std::getline(log, line);) {
        for (auto& record : records) {
            // Matches only the destructor's lines, since those from Note end in a parenthesis. If
            // several lines match, the last one wins.
            if (line.ends_with(" speaker/" + record.file.filename().string()))
                record.log_line = line;
        }
    }
    return records;
}

SpeakerRecording::SpeakerRecording(UINT device_id, std::string device_name, const WAVEFORMATEX& format)
    : device_id_(device_id), device_name_(std::move(device_name)), format_(format) {}

bool SpeakerRecording::Create() {
    std::error_code ec;
    fs::create_directories(SpeakerDir(), ec);
    unsigned long long next = 1;
    for (const auto& file : WavFiles())
        next = std::max(next, LeadingNumber(file.filename().string()) + 1);
    // O_EXCL: two programs playing at once never share a number.
    for (int attempt = 0; attempt < 1000; ++attempt, ++next) {
        char name[32];
        // Six padded digits keep the sorted names in playing order up to 999999.
        std::snprintf(name, sizeof name, "%06llu.wav", next);
        const fs::path path = SpeakerDir() / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A taken number moves on to the next one; any other error would recur, so it ends the
            // search.
            if (errno == EEXIST)
                continue;
            return false;
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(format_.nSamplesPerSec);
        info.channels = format_.nChannels;
        // WAV stores 8-bit PCM unsigned and 16-bit PCM signed. Any width other than 8 is written
        // as 16-bit.
        info.format = SF_FORMAT_WAV | (format_.wBitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
        // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too.
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file_) {
            fs::remove(path, ec);
            return false;
        }
        // The header follows every write, so the file stays readable if the program dies mid-playback.
        sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
        path_ = path;
        return true;
    }
    return false;
}

bool SpeakerRecording::Append(const BYTE* data, std::size_t bytes) {
    // After a failed Create, later calls return at once instead of trying to create the file for
    // each buffer.
    if (failed_)
        return false;
    if (!file_ && !Create()) {
        failed_ = true;
        return false;
    }
    const auto written = sf_write_raw(file_, data, static_cast<sf_count_t>(bytes));
    // A negative result counts as 0, as it would wrap the unsigned total.
    bytes_ += static_cast<std::uint64_t>(std::max<sf_count_t>(written, 0));
    return written == static_cast<sf_count_t>(bytes);
}

void SpeakerRecording::Note(const char* event) {
    // For 16-bit mono at 11025 Hz, 44100 bytes at 22050 bytes per second give 2.000 s.
    const double seconds = static_cast<double>(bytes_) / format_.nAvgBytesPerSec;
    char line[512];
    std::snprintf(line, sizeof line, "device %u \"%s\" %s after %.3f s (speaker/%s)", device_id_,
                  device_name_.c_str(), event, seconds,
                  file_ ? path_.filename().c_str() : "nothing played yet");
    AppendLogLine(SpeakerLogFile(), line);
}

SpeakerRecording::~SpeakerRecording() {
    // A device that was opened but never played leaves neither a file nor a playback line.
    if (!file_)
        return;
    sf_close(file_);
    const double seconds = static_cast<double>(bytes_) / format_.nAvgBytesPerSec;
    char line[512];
    std::snprintf(line, sizeof line, "device %u \"%s\" PCM %u Hz %u-bit %s %.3f s speaker/%s", device_id_,
                  device_name_.c_str(), format_.nSamplesPerSec, format_.wBitsPerSample,
                  format_.nChannels == 1 ? "mono" : "stereo", seconds, path_.filename().c_str());
    AppendLogLine(SpeakerLogFile(), line);
}

}  // namespace vsd::audio
