/*
 * Converts between 16-bit mono PCM WAV files and samples in memory. Reading first walks the chunk
 * headers to decode the format and locate the sample data, then checks the format against what is
 * accepted, and only then allocates memory and loads the data. Writing builds the header and
 * samples in one buffer and stores it with a single write. Failures are reported by a false return
 * with a message in the caller's error string, and a failed read leaves the sample vector empty.
 */
#include "recognizer/wav_io.h"

#include "recognizer/little_endian.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace vsd {
namespace {

// What the format chunk says.
struct WavFormat {
    std::uint16_t tag = 0;  // 1 PCM, 0xFFFE extensible (the sub-format then decides)
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    bool pcm = false;  // integer PCM, plainly or as the extensible sub-format
};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The PCM sub-format GUID of an extensible format chunk, after its first two bytes (the format tag).
constexpr unsigned char kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Decodes the fields at their fixed offsets. The size is the chunk's declared one and may exceed
// the 40 bytes the caller buffers, so nothing past offset 39 may be read here. A true result means
// only that the fields were present; ReadPcmWav decides whether the format is acceptable.
bool ParseFormat(const unsigned char* body, std::uint64_t size, WavFormat& f, std::string& error) {
    if (size < 16) {
        error = "malformed RIFF: the format chunk is too short";
        return false;
    }
    f.tag = GetLe16(body);
    f.channels = GetLe16(body + 2);
    f.rate = GetLe32(body + 4);
    f.block_align = GetLe16(body + 12);
    f.bits = GetLe16(body + 14);
    f.pcm = f.tag == kFormatPcm;
    // The extensible form needs 16 basic bytes, a 2-byte extension length and 22 extension bytes,
    // 40 in all. The sub-format GUID fills bytes 24 to 39, its first two holding the format tag.
    if (f.tag == kFormatExtensible && size >= 40 && GetLe16(body + 16) >= 22) {
        f.pcm = GetLe16(body + 24) == kFormatPcm &&
                std::memcmp(body + 26, kPcmGuidTail, sizeof kPcmGuidTail) == 0;
    }
    return true;
}

// Walks the RIFF chunks: the RIFF size must cover no more than the file, every chunk must lie inside it, and
// exactly one "fmt " chunk must precede the "data" chunk. Reads the format and gives the data chunk's place.
bool ReadRiffStructure(std::FILE* in, WavFormat& format, std::uint64_t& data_start, std::uint64_t& data_bytes,
                       std::string& error) {
    if (std::fseek(in, 0, SEEK_END) != 0) {
        error = "cannot read file";
        return false;
    }
    const long end = std::ftell(in);
    if (end < 0 || std::fseek(in, 0, SEEK_SET) != 0) {
        error = "cannot read file";
        return false;
    }
    const auto file_size = static_cast<std::uint64_t>(end);
    unsigned char header[12];
    if (file_size < 12 || std::fread(header, 1, 12, in) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    // The RIFF size leaves out its own 8-byte header. The sum is made in 64 bits, so a size near
    // 0xFFFFFFFF cannot wrap and slip under the file size. Bytes after riff_end are ignored.
    const std::uint64_t riff_end = 8 + static_cast<std::uint64_t>(GetLe32(header + 4));
    if (riff_end > file_size) {
        error = "truncated file: the RIFF size exceeds the file";
        return false;
    }
    bool have_format = false;
    std::uint64_t pos = 12;
    while (pos + 8 <= riff_end) {
        unsigned char chunk[8];
        if (std::fseek(in, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, in) != 8)
            break;
        const std::uint64_t size = GetLe32(chunk + 4);
        const std::uint64_t body = pos + 8;
        // This check comes before any use of the chunk, which also bounds the later sample
        // allocation by the real file size.
        if (body + size > riff_end) {
            error = std::memcmp(chunk, "data", 4) == 0
                        ? "the data chunk is longer than the file"
                        : "malformed RIFF: a chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (have_format) {
                error = "malformed RIFF: two format chunks";
                return false;
            }
            unsigned char fmt[40] = {};
            // A 16-byte chunk fills only the start of the buffer and leaves the rest zero; a chunk
            // over 40 bytes is cut, and its remainder is skipped by the seek to the next chunk.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof fmt));
            if (std::fread(fmt, 1, want, in) != want) {
                error = "read error";
                return false;
            }
            if (!ParseFormat(fmt, size, format, error))
                return false;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                error = "malformed RIFF: data before the format chunk";
                return false;
            }
            data_start = body;
            data_bytes = size;
            return true;
        }
        // For example, a 5-byte chunk with its body at 20 puts the next header at 26, not 25.
        pos = body + size + (size & 1);  // chunks are padded to even length
    }
    error = have_format ? "malformed RIFF: no data chunk" : "malformed RIFF: no format chunk";
    return false;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool ReadPcmWav(const std::string& path, std::vector<std::int16_t>& samples, std::string& error,
                int sample_rate) {
    // Cleared before anything can fail, so early returns never leave samples from a previous call.
    samples.clear();
    const File in(std::fopen(path.c_str(), "rb"));
    if (!in) {
        error = "cannot open file";
        return false;
    }
    WavFormat format;
    std::uint64_t data_start = 0, data_bytes = 0;
    if (!ReadRiffStructure(in.get(), format, data_start, data_bytes, error))
        return false;
    if (!format.pcm || format.bits != 16) {
        error = "unsupported sample format: only 16-bit PCM is accepted";
        return false;
    }
    if (format.channels != 1) {
        error = "unsupported channel count " + std::to_string(format.channels) + ": only mono is accepted";
        return false;
    }
    if (format.rate != static_cast<std::uint32_t>(sample_rate)) {
        error = "unsupported sample rate " + std::to_string(format.rate) + " Hz: only " +
                std::to_string(sample_rate) + " Hz is accepted";
        return false;
    }
    // One 16-bit channel takes 2 bytes per sample frame. Zero data bytes pass, giving success with
    // no samples.
    if (format.block_align != 2 || data_bytes % 2 != 0) {
        error = "malformed RIFF: the data chunk does not hold whole 16-bit samples";
        return false;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(data_bytes));
        samples.resize(static_cast<std::size_t>(data_bytes / 2));
    } catch (const std::bad_alloc&) {
        samples.clear();
        error = "out of memory";
        return false;
    }
    if (std::fseek(in.get(), static_cast<long>(data_start), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) {
        samples.clear();
        error = "read error";
        return false;
    }
    // Assembling each sample from its bytes keeps the result independent of the host's byte order:
    // FE FF becomes -2.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(GetLe16(bytes.data() + 2 * i));
    return true;
}

bool WritePcmWav(const std::string& path, std::span<const std::int16_t> samples, std::string& error,
                 int sample_rate) {
    // The RIFF size field holds 36 plus the data bytes and must fit 32 bits, which allows at most
    // 2147483629 samples. Checking before the file is opened leaves an existing file untouched on
    // refusal.
    if (samples.size() > (0xFFFFFFFFu - 36) / 2) {
        error = "too many samples for a WAV file";
        return false;
    }
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<unsigned char> bytes(44 + std::size_t{data_bytes});
    unsigned char* h = bytes.data();
    std::memcpy(h, "RIFF", 4);
    // With 160 samples the data takes 320 bytes, this field holds 356 and the whole file is 364
    // bytes.
    PutLe32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, kFormatPcm);
    PutLe16(h + 22, 1);  // mono
    PutLe32(h + 24, static_cast<std::uint32_t>(sample_rate));
    PutLe32(h + 28, static_cast<std::uint32_t>(sample_rate) * 2);
    PutLe16(h + 32, 2);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, data_bytes);
    for (std::size_t i = 0; i < samples.size(); ++i)
        PutLe16(h + 44 + 2 * i, static_cast<std::uint16_t>(samples[i]));
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = std::string("cannot create WAV file: ") + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first in the condition so the file is closed even after a short write, and its
    // result matters because buffered bytes may fail to reach the disk only then.
    if (std::fclose(out) != 0 || !written) {
        error = "write error";
        return false;
    }
    return true;
}

}  // namespace vsd
