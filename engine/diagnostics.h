// What the engine leaves behind for whoever services a phone: the operation record in the engine's registry
// key, and the wave dumps of every utterance when "DumpWaveFile" is 1.
#pragma once

#include <cstdint>
#include <memory>

#include "common/unique_handle.h"
#include "engine/audio_path.h"
#include "platform/audio/mmsystem.h"
#include "platform/core/types.h"

namespace vsd::engine {

// The text recorded in "AudioPath"; null for a code without one.
LPCWSTR AudioPathName(std::int32_t code);

enum OperationLogKind : int {
    kLogLastOperation = 1,      // "LastOperation" = "<label> return 0x<value>"
    kLogModelFreeSpace = 2,     // "ModelFileFreeSpace" = value
    kLogAudioPath = 3,          // "AudioPath" = label
    kLogTotalTrainedCount = 4,  // "TotalTrainedCount" = value
};

// Writes one record into the engine's key (never created). Returns the registry's error code, 0 on success;
// unknown kinds write nothing and return 0.
LONG WriteOperationLog(int kind, LPCWSTR label, std::uint32_t value);

// Writer status codes.
inline constexpr int kWaveSeekFailed = -5604;
inline constexpr int kWaveNotOpen = -5606;
inline constexpr int kWaveCreateFailed = -5607;
inline constexpr int kWaveShortWrite = -5608;
inline constexpr int kWaveNoDataChunk = -5609;

// A canonical RIFF/WAVE file written block by block. The sizes in the header become final in Finalize, which
// Close and the destructor call, so an interrupted dump is still a valid file of what was written.
class WaveFileWriter {
  public:
    WaveFileWriter() = default;
    virtual ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    int CreatePcm(LPCWSTR path, WORD channels, WORD bits, DWORD rate);
    int Create(LPCWSTR path, const WAVEFORMATEX& format);
    int AppendData(const void* bytes, DWORD count);
    int Finalize();
    void Close();

    bool is_open() const { return static_cast<bool>(file_); }
    DWORD data_bytes() const { return data_bytes_; }

  private:
    int WriteHeader();

    UniqueHandle file_;
    std::unique_ptr<WAVEFORMATEX> format_;
    DWORD data_bytes_ = 0;
    DWORD data_start_ = 0;
    bool header_pending_ = false;
};

// Base names of the dump files below the store root.
inline constexpr const WCHAR* kDumpRecognition = u"\\Recog";
inline constexpr const WCHAR* kDumpFirstUtterance = u"\\Train1";
inline constexpr const WCHAR* kDumpSecondUtterance = u"\\Train2";

// Opens "<root><base>_MM_DD_hh_mm_ss.wav" (8000 Hz) and, when the device rate is not 8000,
// "<root><base>_MM_DD_hh_mm_ssReal.wav" at the device rate, from the local time. Failures leave a writer
// closed; its appends then fail quietly.
void OpenDumpFiles(WaveFileWriter& main, WaveFileWriter& device_rate, DWORD rate, bool recognition,
                   bool first_utterance);

}  // namespace vsd::engine
