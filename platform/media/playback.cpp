/*
 * Plays an audio file through the wave-out API with four buffers of 100 ms that go round between
 * the window thread and the driver. Start fills and queues them; the driver hands each played one
 * to Callback, which lists it in done_ and posts the window message; Refill then reads on into
 * that buffer and queues it again. done_ is shared with the driver's thread and is touched only
 * under lock_.
 */
#include "platform/media/playback.h"

namespace vsd::media {

// Runs on the driver's thread, where wave-out calls can deadlock, so it only notes the header and
// posts; WOM_OPEN and WOM_CLOSE are passed over.
void Playback::Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != WOM_DONE)
        return;
    auto* self = reinterpret_cast<Playback*>(instance);
    {
        std::lock_guard guard(self->lock_);
        self->done_.push_back(reinterpret_cast<WAVEHDR*>(param1));
    }
    PostMessageW(self->window_, self->message_, 0, 0);
}

MMRESULT Playback::Start(AudioFile& file) {
    Stop();
    format_ = WAVEFORMATEX{};
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = static_cast<WORD>(file.channels());
    format_.nSamplesPerSec = file.rate();
    format_.wBitsPerSample = 16;
    format_.nBlockAlign = static_cast<WORD>(file.channels() * 2);
    format_.nAvgBytesPerSec = file.rate() * format_.nBlockAlign;
    const MMRESULT opened =
        waveOutOpen(&device_, WAVE_MAPPER, &format_, reinterpret_cast<DWORD_PTR>(&Callback),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    if (opened != MMSYSERR_NOERROR) {
        device_ = nullptr;
        return opened;
    }
    // Only the pointer is kept: the file must live until Stop.
    file_ = &file;
    file_ended_ = false;
    queued_ = 0;
    // For 44100 Hz stereo this gives 4410 frames, 8820 samples, 17640 bytes a buffer.
    const std::size_t frames = file.rate() * kBufferMilliseconds / 1000;
    for (int i = 0; i < kBuffers; ++i) {
        samples_[i].assign(frames * file.channels(), 0);
        headers_[i] = WAVEHDR{};
        headers_[i].lpData = reinterpret_cast<LPSTR>(samples_[i].data());
        headers_[i].dwBufferLength = static_cast<DWORD>(samples_[i].size() * sizeof(std::int16_t));
        waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR));
    }
    for (WAVEHDR& header : headers_) {
        if (!Queue(header))
            break;
    }
    return MMSYSERR_NOERROR;
}

bool Playback::Queue(WAVEHDR& header) {
    if (file_ended_)
        return false;
    auto* samples = reinterpret_cast<std::int16_t*>(header.lpData);
    const std::size_t capacity = header.dwBufferLength / format_.nBlockAlign;
    const std::size_t got = file_->Read(samples, capacity);
    // A short read ends the file, but its frames still play: 1000 of 4410 stereo frames make a
    // buffer of 4000 bytes.
    if (got < capacity)
        file_ended_ = true;
    if (got == 0)
        return false;
    header.dwBufferLength = static_cast<DWORD>(got * format_.nBlockAlign);
    const bool written = waveOutWrite(device_, &header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
    if (written)
        ++queued_;
    else
        file_ended_ = true;
    return written;
}

bool Playback::Refill() {
    if (!open())
        return false;
    std::vector<WAVEHDR*> done;
    {
        // Taken in one swap, so that the driver does not wait while the file is read; a message
        // whose buffer went with an earlier call finds the list empty.
        std::lock_guard guard(lock_);
        done.swap(done_);
    }
    for (WAVEHDR* header : done) {
        --queued_;
        // A buffer shortened for the file's last frames keeps its full size for the next start.
        const auto index = static_cast<std::size_t>(header - headers_.data());
        header->dwBufferLength = static_cast<DWORD>(samples_[index].size() * sizeof(std::int16_t));
        Queue(*header);
    }
    return queued_ > 0 || !file_ended_;
}

void Playback::Pause() {
    if (open())
        waveOutPause(device_);
}

void Playback::Resume() {
    if (open())
        waveOutRestart(device_);
}

void Playback::Stop() {
    if (!open())
        return;
    // The reset hands the queued buffers back, since unpreparing and closing fail while the driver
    // holds them; their WOM_DONE calls add to done_, hence the clearing at the end.
    waveOutReset(device_);
    for (WAVEHDR& header : headers_)
        waveOutUnprepareHeader(device_, &header, sizeof(WAVEHDR));
    waveOutClose(device_);
    device_ = nullptr;
    file_ = nullptr;
    queued_ = 0;
    std::lock_guard guard(lock_);
    done_.clear();
}

double Playback::position() const {
    if (!open())
        return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR)
        return 0;
    return static_cast<double>(time.u.cb) / format_.nAvgBytesPerSec;
}

}  // namespace vsd::media
