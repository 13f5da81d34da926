// A throw-away device with its own audio configuration, audio files to speak, and a client of the wave API
// that records every notification it gets (message, thread, header) as a program of the suite would.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/audio/audio_config.h"
#include "platform/audio/mmsystem.h"
#include "platform/core/device.h"

namespace vsd::audio::testing {

// Gives each test its own device root and deletes it afterwards. A test that needs other settings
// changes config_ and calls Save() before it opens a device.
class AudioDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            // Parameterized tests have slashes in their names, which would turn the one directory
            // into nested ones.
            if (c == '/')
                c = '_';
        }
        // The process id and the test name keep tests that run in parallel out of each other's
        // directories.
        root_ =
            std::filesystem::temp_directory_path() / ("vsd-audio-" + std::to_string(::getpid()) + "-" + name);
        // An earlier run that died before TearDown may have left a directory of the same name.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        SetDeviceRootForProcess(root_);
        config_.pacing = Pacing::kFast;
        // At 16000 Hz this lead-in is 6400 samples of noise before the first utterance, and the
        // gap below is 4800 samples.
        config_.lead_in_ms = 400;
        config_.gap_ms = 300;
        Save();
    }
    void TearDown() override {
        // Done before the removal, so the process does not go on using a root that has been
        // deleted.
        SetDeviceRootForProcess({});
        std::filesystem::remove_all(root_);
    }
    // A failed ASSERT_TRUE returns from Save only: the test is marked as failed, but the caller
    // carries on.
    void Save() { ASSERT_TRUE(SaveAudioConfig(config_)); }

    // A sine tone file: `seconds` long, `amplitude` peak, the same tone on every channel.
    std::filesystem::path WriteTone(const std::string& name, int rate, int channels, double seconds,
                                    double hz, double amplitude,
                                    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        const auto path = root_ / name;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        // Rounds down: 0.5 s at 11025 Hz is 5512 frames.
        const auto frames = static_cast<std::size_t>(seconds * rate);
        std::vector<float> data(frames * static_cast<std::size_t>(channels));
        for (std::size_t i = 0; i < frames; ++i) {
            // The amplitude is on the 16-bit scale and is divided down to libsndfile's float
            // range. A peak of 8000 therefore comes back as about 8000 when read as 16-bit, with a
            // mean square of 8000 * 8000 / 2 = 32,000,000 to compare with Power.
            const double value = amplitude / 32768.0 * std::sin(2 * std::numbers::pi * hz * i / rate);
            for (int c = 0; c < channels; ++c)
                data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    static_cast<float>(value);
        }
        sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
        return path;
    }

    std::filesystem::path root_;
    AudioConfig config_;
};

// Derives the dependent fields so that they agree: 16-bit stereo at 44100 Hz has a block of 4
// bytes and 176400 bytes per second. The block size must be set before the byte rate that uses it.
inline WAVEFORMATEX PcmFormat(DWORD rate, WORD channels = 1, WORD bits = 16) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// The header is meaningful only for WIM_DATA and WOM_DONE, whose first parameter is the buffer.
// The thread lets a test check that callbacks do not run on its own thread.
struct Note {
    UINT message;
    std::thread::id thread;
    WAVEHDR* header;
};

// Records notifications; tests wait for them with a generous deadline (a stuck driver fails, a slow one not).
class NoteLog {
  public:
    // Runs inside the callback, so the thread id taken here is that of the driver thread.
    void Add(UINT message, DWORD_PTR param1) {
        std::lock_guard guard(lock_);
        notes_.push_back({message, std::this_thread::get_id(), reinterpret_cast<WAVEHDR*>(param1)});
        changed_.notify_all();
    }
    // Waits until `count` notes of `message` have arrived.
    bool WaitFor(UINT message, std::size_t count,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(lock_);
        // Counts all notes since the log was made, including those that came before the call, so
        // none is missed. To wait for a further note, ask for one more than have been seen.
        // Returns false when the limit passes.
        return changed_.wait_for(lock, limit, [&] { return CountLocked(message) >= count; });
    }
    std::size_t Count(UINT message) {
        std::lock_guard guard(lock_);
        return CountLocked(message);
    }
    // Returns a copy, so the caller can walk through it while the driver thread adds more.
    std::vector<Note> Notes() {
        std::lock_guard guard(lock_);
        return notes_;
    }

  private:
    // The caller must hold lock_. WaitFor's condition runs with the lock held and so uses this
    // instead of Count, which would lock the same non-recursive mutex again.
    std::size_t CountLocked(UINT message) const {
        std::size_t n = 0;
        for (const auto& note : notes_)
            n += note.message == message ? 1 : 0;
        return n;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Note> notes_;
};

// The instance is the address of the client's NoteLog, so the log must outlive the handle. It only
// records, because a callback must not call wave functions on its own handle.
inline void RecordInNote(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    reinterpret_cast<NoteLog*>(instance)->Add(message, param1);
}
inline void RecordOutNote(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    reinterpret_cast<NoteLog*>(instance)->Add(message, param1);
}

// A capture client: `count` buffers of `block_frames` frames; Capture() reads blocks in order, recycling
// each.
class CaptureClient {
  public:
    // Both vectors get their final size before any buffer is queued, because the driver keeps
    // pointers into them. All buffers are queued before Start, so capture has somewhere to write
    // from its first sample.
    CaptureClient(const WAVEFORMATEX& format, std::size_t block_frames, std::size_t count,
                  UINT device = WAVE_MAPPER)
        : format_(format), headers_(count), data_(count) {
        result_ = waveInOpen(&handle_, device, &format_, reinterpret_cast<DWORD_PTR>(&RecordInNote),
                             reinterpret_cast<DWORD_PTR>(&log_), CALLBACK_FUNCTION);
        // After a failed open there is nothing to prepare; the test reads the code from result().
        if (result_ != MMSYSERR_NOERROR)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            // Frames to bytes: 1280 frames of 16-bit mono take 2560 bytes.
            data_[i].resize(block_frames * format.nBlockAlign);
            headers_[i] = WAVEHDR{};
            headers_[i].lpData = reinterpret_cast<LPSTR>(data_[i].data());
            headers_[i].dwBufferLength = static_cast<DWORD>(data_[i].size());
            EXPECT_EQ(waveInPrepareHeader(handle_, &headers_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            EXPECT_EQ(waveInAddBuffer(handle_, &headers_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }
    // Closes while the log and the buffers still exist, since members are destroyed only after
    // this body.
    ~CaptureClient() { Close(); }

    MMRESULT result() const { return result_; }
    HWAVEIN handle() const { return handle_; }
    NoteLog& log() { return log_; }
    MMRESULT Start() { return waveInStart(handle_); }

    // Reads `blocks` more blocks (16-bit samples, interleaved) and hands each buffer back to the driver.
    std::vector<std::int16_t> Capture(std::size_t blocks) {
        std::vector<std::int16_t> samples;
        for (std::size_t b = 0; b < blocks; ++b) {
            // read_ counts the blocks taken so far, so the next one needs read_ + 1 data notes in
            // total. On a timeout the samples gathered up to then are returned along with the
            // failure.
            if (!log_.WaitFor(WIM_DATA, read_ + 1)) {
                ADD_FAILURE() << "no block " << read_;
                return samples;
            }
            WAVEHDR* header = DataNote(read_++);
            EXPECT_EQ(header->dwBytesRecorded, header->dwBufferLength);
            EXPECT_TRUE(header->dwFlags & WHDR_DONE);
            const auto* p = reinterpret_cast<const std::int16_t*>(header->lpData);
            samples.insert(samples.end(), p, p + header->dwBytesRecorded / 2);
            // Queued again only after its samples are copied, since the driver may then overwrite
            // them. This is how a few buffers can serve any number of blocks.
            EXPECT_EQ(waveInAddBuffer(handle_, header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        return samples;
    }

    void Close() {
        if (!handle_)
            return;
        // The order matters: the reset returns every queued buffer, and while any is still queued
        // the close is refused with WAVERR_STILLPLAYING.
        EXPECT_EQ(waveInReset(handle_), MMSYSERR_NOERROR);
        for (auto& header : headers_)
            EXPECT_EQ(waveInUnprepareHeader(handle_, &header, sizeof(WAVEHDR)), 0u);
        EXPECT_EQ(waveInClose(handle_), MMSYSERR_NOERROR);
        // Makes a second Close, such as the one from the destructor, do nothing.
        handle_ = nullptr;
    }

  private:
    // Finds the data note with this index, counting from 0 and passing over other messages. After
    // WIM_OPEN, WIM_DATA, WIM_DATA, index 1 is the third note. Capture waits for the note first,
    // so it does not get the null result.
    WAVEHDR* DataNote(std::size_t index) {
        std::size_t seen = 0;
        for (const auto& note : log_.Notes()) {
            // The message is tested first, so seen grows only on data notes.
            if (note.message == WIM_DATA && seen++ == index)
                return note.header;
        }
        return nullptr;
    }

    WAVEFORMATEX format_;
    HWAVEIN handle_ = nullptr;
    MMRESULT result_ = MMSYSERR_ERROR;
    NoteLog log_;
    std::vector<WAVEHDR> headers_;
    std::vector<std::vector<BYTE>> data_;
    std::size_t read_ = 0;
};

// A playback client: Write() queues a buffer; Close() resets, unprepares every buffer and closes.
class PlaybackClient {
  public:
    explicit PlaybackClient(const WAVEFORMATEX& format, UINT device = WAVE_MAPPER) {
        result_ = waveOutOpen(&handle_, device, &format, reinterpret_cast<DWORD_PTR>(&RecordOutNote),
                              reinterpret_cast<DWORD_PTR>(&log_), CALLBACK_FUNCTION);
    }
    ~PlaybackClient() { Close(); }

    MMRESULT result() const { return result_; }
    HWAVEOUT handle() const { return handle_; }
    NoteLog& log() { return log_; }

    // Queues `bytes` (kept alive until Close); the header the driver will return.
    WAVEHDR* Write(std::vector<BYTE> bytes) {
        // Each buffer is allocated on its own, so its header stays in place when the vector grows;
        // the driver and the test both hold pointers to it.
        auto& buffer = *buffers_.emplace_back(std::make_unique<Buffer>());
        // The bytes are moved in before their address is taken, so lpData points into the vector
        // that is kept.
        buffer.data = std::move(bytes);
        buffer.header.lpData = reinterpret_cast<LPSTR>(buffer.data.data());
        buffer.header.dwBufferLength = static_cast<DWORD>(buffer.data.size());
        EXPECT_EQ(waveOutPrepareHeader(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutWrite(handle_, &buffer.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        return &buffer.header;
    }
    WAVEHDR* WriteSamples(const std::vector<std::int16_t>& samples) {
        // Two bytes per sample, copied in memory order, so the client should have been opened with
        // a 16-bit format.
        std::vector<BYTE> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return Write(std::move(bytes));
    }
    DWORD PositionBytes() {
        MMTIME time{};
        time.wType = TIME_BYTES;
        EXPECT_EQ(waveOutGetPosition(handle_, &time, sizeof time), MMSYSERR_NOERROR);
        // The union gives no hint of its unit, so cb means bytes only if the type is still the one
        // asked for.
        EXPECT_EQ(time.wType, TIME_BYTES);
        return time.u.cb;
    }

    void Close() {
        if (!handle_)
            return;
        // Buffers still waiting come back through the callback here, which lets the unprepare and
        // close calls succeed. The buffers themselves stay in buffers_, so headers returned by
        // Write remain readable after Close.
        EXPECT_EQ(waveOutReset(handle_), MMSYSERR_NOERROR);
        for (auto& buffer : buffers_) {
            EXPECT_EQ(waveOutUnprepareHeader(handle_, &buffer->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        EXPECT_EQ(waveOutClose(handle_), MMSYSERR_NOERROR);
        handle_ = nullptr;
    }

  private:
    struct Buffer {
        std::vector<BYTE> data;
        WAVEHDR header{};
    };
    HWAVEOUT handle_ = nullptr;
    MMRESULT result_ = MMSYSERR_ERROR;
    NoteLog log_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

// Mean square of samples, for energy checks.
inline double Power(const std::int16_t* samples, std::size_t count) {
    // Samples 3 and -4 give (9 + 16) / 2 = 12.5. An empty range gives 0 rather than a division by
    // zero.
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count ? sum / static_cast<double>(count) : 0;
}

// Runs of loud 10 ms frames (power above `threshold`): {first sample, length in samples}.
inline std::vector<std::pair<std::size_t, std::size_t>> LoudRuns(const std::vector<std::int16_t>& samples,
                                                                 int rate, double threshold) {
    // 160 samples at 16000 Hz, rounded down to 110 at 11025 Hz. Run starts and lengths are
    // multiples of this, and a shorter remainder at the end is not examined.
    const std::size_t frame = static_cast<std::size_t>(rate) / 100;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    bool in_run = false;
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
        const bool loud = Power(samples.data() + start, frame) > threshold;
        // A loud frame after a quiet one opens a run of length 0, which the next step extends. At
        // 16000 Hz, quiet, loud, loud, quiet gives the single run {160, 320}.
        if (loud && !in_run)
            runs.push_back({start, 0});
        if (loud)
            runs.back().second += frame;
        in_run = loud;
    }
    return runs;
}

}  // namespace vsd::audio::testing
