// The virtual microphone of the device: utterances queued in ROOT/audio/mic/queue/ are played, in order,
// into the capture stream of whoever listens, over a bed of low-level room noise (a real microphone never
// delivers digital zeros). Any file libsndfile reads (WAV, FLAC, Ogg, ...; any rate, mono or stereo) is mixed
// down to mono and converted to the capture rate.
//
// The queue is a directory so that another process (the device tool) can queue an utterance while a program
// listens: each entry is a copy of the file, named by a sequence number; the listener claims an entry by
// renaming it away, so one utterance is heard by one capture only. Played entries are logged in
// ROOT/audio/mic.log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/audio_config.h"

namespace vsd::audio {

std::filesystem::path MicQueueDir();  // ROOT/audio/mic/queue
std::filesystem::path MicLogFile();   // ROOT/audio/mic.log

// Whether the file is audio the microphone can play: empty when it is, else why not.
std::string CheckUtterance(const std::filesystem::path& file);
// Checks the file and appends a copy of it to the queue. Empty on success, else why not; `queued` gets the
// entry's host path (for taking it back while it is still waiting).
std::string QueueUtterance(const std::filesystem::path& file, std::filesystem::path* queued = nullptr);
// Queued entries in playing order (host paths).
std::vector<std::filesystem::path> ListMicQueue();
// Removes every queued entry; returns how many.
int ClearMicQueue();

// Reads an audio file as 16-bit mono at `rate` Hz. Empty result and `error` set on failure.
std::vector<std::int16_t> LoadUtterance(const std::filesystem::path& file, std::uint32_t rate,
                                        std::string& error);

// Seeded low-level noise: a gently low-passed random signal of about `rms` whose samples are never 0.
class RoomNoise {
  public:
    RoomNoise(std::uint32_t seed, int rms);
    std::int16_t Next();

  private:
    std::uint64_t state_;
    double level_;
    double smooth_ = 0;
};

// One listening session of the microphone: lead-in noise, then each queued utterance with noise gaps
// between them, then noise for as long as the capture runs.
class VirtualMicrophone {
  public:
    VirtualMicrophone(const AudioConfig& config, std::uint32_t rate);
    // Produces the next `count` mono samples of the stream.
    void Read(std::int16_t* out, std::size_t count);

  private:
    // Claims the next queued utterance, if any; false when the queue is empty.
    bool StartNextUtterance();

    std::uint32_t rate_;
    RoomNoise noise_;
    std::uint64_t noise_left_;  // samples of noise before the next utterance may start
    std::uint64_t gap_samples_;
    std::vector<std::int16_t> utterance_;
    std::size_t position_ = 0;
};

}  // namespace vsd::audio
