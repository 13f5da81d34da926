#include "recognizer/wav_io.h"

#include <sndfile.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace vsd {
namespace {

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Walks the RIFF chunks: the RIFF size must cover no more than the file, every chunk must lie inside it, and
// exactly one "fmt " chunk must precede the "data" chunk. libsndfile quietly accepts truncated files and data
// chunks longer than the file; these checks refuse them. Sets dataBytes to the data chunk's size.
bool CheckRiffStructure(const std::string& path, std::uint64_t& dataBytes, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open file";
        return false;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    unsigned char header[12];
    if (fileSize < 12 || !in.read(reinterpret_cast<char*>(header), 12) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(Le32(header + 4));
    if (riffEnd > fileSize) {
        error = "truncated file: the RIFF size exceeds the file";
        return false;
    }
    bool haveFormat = false;
    std::uint64_t pos = 12;
    while (pos + 8 <= riffEnd) {
        unsigned char chunk[8];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            break;
        const std::uint64_t size = Le32(chunk + 4);
        const std::uint64_t body = pos + 8;
        if (body + size > riffEnd) {
            error = std::memcmp(chunk, "data", 4) == 0
                        ? "the data chunk is longer than the file"
                        : "malformed RIFF: a chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) {
                error = "malformed RIFF: two format chunks";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "malformed RIFF: data before the format chunk";
                return false;
            }
            dataBytes = size;
            return true;
        }
        pos = body + size + (size & 1);  // chunks are padded to even length
    }
    error = haveFormat ? "malformed RIFF: no data chunk" : "malformed RIFF: no format chunk";
    return false;
}

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

bool ReadPcmWav(const std::string& path, std::vector<std::int16_t>& samples, std::string& error,
                int sampleRate) {
    samples.clear();
    std::uint64_t dataBytes = 0;
    if (!CheckRiffStructure(path, dataBytes, error))
        return false;

    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = std::string("unreadable WAV file: ") + sf_strerror(nullptr);
        return false;
    }
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV ||
        (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
        error = "unsupported sample format: only 16-bit PCM is accepted";
        return false;
    }
    if (info.channels != 1) {
        error = "unsupported channel count " + std::to_string(info.channels) + ": only mono is accepted";
        return false;
    }
    if (info.samplerate != sampleRate) {
        error = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz: only " +
                std::to_string(sampleRate) + " Hz is accepted";
        return false;
    }
    if (dataBytes % 2 != 0 || static_cast<std::uint64_t>(info.frames) != dataBytes / 2) {
        error = "malformed RIFF: the data chunk does not hold whole 16-bit samples";
        return false;
    }
    try {
        samples.resize(static_cast<std::size_t>(info.frames));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (sf_read_short(file.get(), samples.data(), info.frames) != info.frames) {
        samples.clear();
        error = "read error";
        return false;
    }
    return true;
}

bool WritePcmWav(const std::string& path, std::span<const std::int16_t> samples, std::string& error,
                 int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = std::string("cannot create WAV file: ") + sf_strerror(nullptr);
        return false;
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(file.get(), samples.data(), count) != count) {
        error = std::string("write error: ") + sf_strerror(file.get());
        return false;
    }
    if (sf_close(file.release()) != 0) {
        error = "write error on close";
        return false;
    }
    return true;
}

}  // namespace vsd
