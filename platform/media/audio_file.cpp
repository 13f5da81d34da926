/*
 * Opens a file by its device path and gives its sound as 16-bit samples in one or two channels.
 * AudioFile::Open resolves the path, tries libsndfile unless the caller rules it out, then falls
 * back to mpg123, and rejects rates outside its limits. Each decoder sits behind the same Read and
 * Rewind, which count in frames, one sample for each channel. A decoder works on its own duplicate
 * of the descriptor, which shares its file position with the original.
 */
#include "platform/media/audio_file.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/fs/device_path.h"

namespace vsd::media {
namespace {

// Keeps the first two of `from` channels of each frame.
void KeepTwoChannels(const std::int16_t* in, std::size_t frames, unsigned from, std::int16_t* out) {
    // Samples are interleaved, so frame f starts at f * from: with 6 channels, frame 1 takes
    // samples 6 and 7. At least two channels are needed, or the second read would reach into the
    // next frame.
    for (std::size_t f = 0; f < frames; ++f) {
        out[f * 2] = in[f * from];
        out[f * 2 + 1] = in[f * from + 1];
    }
}

// Reads through libsndfile and owns both the handle and the descriptor under it. The destructor
// closes the handle first; the descriptor follows as a member, so it is still open while the
// library finishes.
class SndfileAudio final : public AudioFile {
  public:
    SndfileAudio(SNDFILE* file, const SF_INFO& info, UniqueFd fd)
        : AudioFile(static_cast<unsigned>(info.samplerate), std::min(info.channels, 2),
                    static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0))),
          file_(file),
          file_channels_(static_cast<unsigned>(info.channels)),
          fd_(std::move(fd)) {}
    ~SndfileAudio() override { sf_close(file_); }

    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        // Mono and stereo go straight into the caller's buffer. Wider files pass through wide_
        // first, as the caller's buffer has room for two channels a frame. A negative result
        // counts as nothing read.
        if (file_channels_ <= 2)
            return static_cast<std::size_t>(
                std::max<sf_count_t>(sf_readf_short(file_, samples, static_cast<sf_count_t>(frames)), 0));
        wide_.resize(frames * file_channels_);
        const auto got = static_cast<std::size_t>(
            std::max<sf_count_t>(sf_readf_short(file_, wide_.data(), static_cast<sf_count_t>(frames)), 0));
        KeepTwoChannels(wide_.data(), got, file_channels_, samples);
        return got;
    }
    // sf_seek returns the new position, so success at the start is 0 and failure is -1.
    bool Rewind() override { return sf_seek(file_, 0, SEEK_SET) == 0; }

  private:
    SNDFILE* file_;
    unsigned file_channels_;
    UniqueFd fd_;
    std::vector<std::int16_t> wide_;
};

// Reads through mpg123, with the same ownership: the handle is closed and deleted before the
// descriptor member goes.
class Mpg123Audio final : public AudioFile {
  public:
    Mpg123Audio(mpg123_handle* handle, long rate, int channels, off_t frames, UniqueFd fd)
        : AudioFile(static_cast<unsigned>(rate), static_cast<unsigned>(channels),
                    static_cast<std::uint64_t>(std::max<off_t>(frames, 0))),
          handle_(handle),
          fd_(std::move(fd)) {}
    ~Mpg123Audio() override {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }

    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        const std::size_t frame_bytes = channels() * sizeof(std::int16_t);
        std::size_t total = 0;
        // One mpg123_read may deliver less than was asked for, so the loop goes on until the
        // buffer is full or the stream gives out. A short count therefore means the end or a
        // failure.
        while (total < frames) {
            std::size_t done = 0;
            const int result =
                mpg123_read(handle_, reinterpret_cast<unsigned char*>(samples) + total * frame_bytes,
                            (frames - total) * frame_bytes, &done);
            // The library counts in bytes: 4608 bytes of stereo at 4 bytes a frame are 1152
            // frames.
            total += done / frame_bytes;
            // A new format is an announcement, not an end, so reading goes on. A success that
            // brings no bytes stops the loop, which could otherwise spin.
            if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0))
                continue;
            break;  // the end, or a stream it cannot read further
        }
        return total;
    }
    // Any offset that is not negative means success; errors come back as negative numbers.
    bool Rewind() override { return mpg123_seek(handle_, 0, SEEK_SET) >= 0; }

  private:
    mpg123_handle* handle_;
    UniqueFd fd_;
};

std::unique_ptr<AudioFile> OpenWithSndfile(int fd) {
    // The decoder gets its own descriptor, so the caller can close the one it passed in.
    UniqueFd own(dup(fd));
    if (!own.valid())
        return nullptr;
    SF_INFO info{};
    // SF_FALSE leaves closing the descriptor to its owner; otherwise it would be closed twice.
    SNDFILE* file = sf_open_fd(own.get(), SFM_READ, &info, SF_FALSE);
    if (file == nullptr)
        return nullptr;
    if (info.channels < 1) {
        sf_close(file);
        return nullptr;
    }
    return std::make_unique<SndfileAudio>(file, info, std::move(own));
}

std::unique_ptr<AudioFile> OpenWithMpg123(int fd) {
    mpg123_init();  // needed by older versions of the library, harmless in newer ones
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr)
        return nullptr;
    // 16-bit output at whatever rate and channel count the stream has.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the default output formats first, so that what is added below is all the decoder may
    // choose from.
    mpg123_format_none(handle);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    UniqueFd own(dup(fd));
    long rate = 0;
    int channels = 0, encoding = 0;
    // The checks run in order: the format can be asked for once the stream is open, and the
    // channel count is valid once the format is known.
    if (!own.valid() || mpg123_open_fd(handle, own.get()) != MPG123_OK ||
        mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || channels < 1 || channels > 2) {
        mpg123_delete(handle);
        return nullptr;
    }
    // From here one format is allowed, the one just found, because Read computes its frame size
    // from the channel count given to the constructor.
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16);
    // A stream needs at least one decodable frame to count as audio.
    if (mpg123_scan(handle) != MPG123_OK || mpg123_length(handle) <= 0) {
        mpg123_close(handle);
        mpg123_delete(handle);
        return nullptr;
    }
    const off_t frames = mpg123_length(handle);
    return std::make_unique<Mpg123Audio>(handle, rate, channels, frames, std::move(own));
}

}  // namespace

// The error is set ahead of each stage, so an early return already carries the right one:
// kNotFound until the file is open, then kNotAudio until a decoder takes it. The pointer must not
// be null.
std::unique_ptr<AudioFile> AudioFile::Open(LPCWSTR device_path, AudioFileError* error,
                                           AudioDecoders decoders) {
    *error = AudioFileError::kNotFound;
    const auto resolved = ResolveDevicePath(device_path);
    // Folders, devices and pipes are turned away along with missing files.
    if (!resolved || !resolved->exists || !S_ISREG(resolved->info.st_mode))
        return nullptr;
    // Opens the name relative to the folder already resolved. O_NOFOLLOW makes the call fail if
    // the last part is a symbolic link.
    const UniqueFd fd(
        openat(resolved->folder.get(), resolved->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return nullptr;
    *error = AudioFileError::kNotAudio;
    std::unique_ptr<AudioFile> file = decoders == AudioDecoders::kAll ? OpenWithSndfile(fd.get()) : nullptr;
    // The first decoder may have moved the shared file position, so it goes back to the start
    // before the second one tries. When rewinding fails, the file counts as not audio.
    if (!file && lseek(fd.get(), 0, SEEK_SET) == 0)
        file = OpenWithMpg123(fd.get());
    if (!file)
        return nullptr;
    // Both limits are themselves allowed. On rejection the decoder is closed as file goes out of
    // scope.
    if (file->rate() < kMinimumRate || file->rate() > kMaximumRate) {
        *error = AudioFileError::kUnsupported;
        return nullptr;
    }
    *error = AudioFileError::kNone;
    return file;
}

}  // namespace vsd::media
