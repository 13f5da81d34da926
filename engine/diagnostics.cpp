/*
 * Leaves two kinds of trace: single values under the engine's registry key, and WAV files of audio
 * blocks. A dump begins in OpenDumpFiles, which names the files and creates them through
 * CreatePcm, Create and WriteHeader; AppendData then adds blocks, and Finalize puts the real sizes
 * into the header. A writer keeps its own count of data bytes and seeks to absolute offsets, so
 * appending and finalizing may alternate. It holds no lock, so calls on one writer must come one
 * at a time.
 */
#include "engine/diagnostics.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine_settings.h"
#include "engine/wave_format.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"

namespace vsd::engine {
namespace {

// A failed SetFilePointer returns 0xFFFFFFFF, which differs from a usable offset and so gives
// false. Offsets from 2 GB up turn negative as a LONG and fail as well.
bool SeekTo(HANDLE file, DWORD offset) {
    SetLastError(ERROR_SUCCESS);
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

// At the end of a file ReadFile succeeds with fewer bytes; the count check turns that into false,
// which ends the chunk walk in Finalize.
bool ReadAll(HANDLE file, void* bytes, DWORD count) {
    DWORD read = 0;
    return ReadFile(file, bytes, count, &read, nullptr) && read == count;
}

}  // namespace

LPCWSTR AudioPathName(std::int32_t code) {
    switch (code) {
        case kAudioPathDevice:
            return u"Device";
        case kAudioPathMakerRegistry:
            return u"BlueTooth, Orvan Registry";
        case kAudioPathDriver:
            return u"BlueTooth, Orvan waveInMessage()";
        case kAudioPathEngineRegistry:
            return u"BlueTooth, Quendar Registry";
        case kAudioPathSystemState:
            return u"BlueTooth, OS Registry";
        default:
            return nullptr;
    }
}

LONG WriteOperationLog(int kind, LPCWSTR label, std::uint32_t value) {
    // The kinds form an unbroken range, so a new one needs this bound moved as well as a case
    // below.
    if (kind < kLogLastOperation || kind > kLogTotalTrainedCount) {
        return ERROR_SUCCESS;
    }
    RegistryKey owned_key;
    LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, owned_key.Receive());
    if (result != ERROR_SUCCESS) {
        return result;
    }
    const HKEY key = owned_key.get();
    switch (kind) {
        case kLogLastOperation: {
            // A 32-bit value has at most 8 hex digits. Label "Train" with value 31 gives "Train
            // return 0x1F".
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(value));
            WString text = label != nullptr ? WString(label) : WString();
            text += u" return 0x";
            text += FromUtf8(hex);
            // Keeps the text and its terminator within MAX_PATH characters. The cut takes the end,
            // so an overlong label loses the value first.
            if (text.size() > MAX_PATH - 1) {
                text.resize(MAX_PATH - 1);
            }
            result =
                RegSetValueExW(key, u"LastOperation", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
            break;
        }
        case kLogModelFreeSpace:
        case kLogTotalTrainedCount: {
            const DWORD number = value;
            result =
                RegSetValueExW(key, kind == kLogModelFreeSpace ? u"ModelFileFreeSpace" : u"TotalTrainedCount",
                               0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
            break;
        }
        case kLogAudioPath: {
            const WString text = label != nullptr ? WString(label) : WString();
            result = RegSetValueExW(key, u"AudioPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
            break;
        }
    }
    return result;
}

WaveFileWriter::~WaveFileWriter() {
    Close();
}

int WaveFileWriter::CreatePcm(LPCWSTR path, WORD channels, WORD bits, DWORD rate) {
    return Create(path, PcmFormat(channels, bits, rate));
}

int WaveFileWriter::Create(LPCWSTR path, const WAVEFORMATEX& format) {
    // Finishes a file that is still open, so one writer can serve several files in turn.
    Close();
    format_ = std::make_unique<WAVEFORMATEX>(format);
    // Read access is needed too, because Finalize reads the chunk headers back.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        format_.reset();
        return kWaveCreateFailed;
    }
    file_.Reset(file);
    return WriteHeader();
}

int WaveFileWriter::WriteHeader() {
    // The sizes stay 0 until Finalize.
    const auto header = CanonicalWaveHeader(*format_, 0);
    // A write failure here surfaces at the first append or at Finalize, which check their own positions.
    SeekTo(file_.get(), 0);
    WriteAll(file_.get(), header.data(), 12);
    SetFilePointer(file_.get(), 0, nullptr, FILE_END);
    WriteAll(file_.get(), header.data() + 12, kWaveHeaderBytes - 12);
    FlushFileBuffers(file_.get());
    data_bytes_ = 0;
    data_start_ = SetFilePointer(file_.get(), 0, nullptr, FILE_CURRENT);
    if (data_start_ == INVALID_SET_FILE_POINTER) {
        data_start_ = kWaveHeaderBytes;
    }
    header_pending_ = true;
    return 0;
}

int WaveFileWriter::AppendData(const void* bytes, DWORD count) {
    if (!file_) {
        return kWaveNotOpen;
    }
    // Finalize leaves the file pointer at the start of the audio data, so without this seek the
    // next block would overwrite the first samples.
    if (!SeekTo(file_.get(), data_start_ + data_bytes_)) {
        return kWaveSeekFailed;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file_.get(), bytes, count, &written, nullptr);
    if (!ok || written < count) {
        // What did reach the file still counts, so the header describes the file's real contents.
        data_bytes_ += ok ? written : 0;
        header_pending_ = true;
        return kWaveShortWrite;
    }
    data_bytes_ += count;
    header_pending_ = true;
    return 0;
}

int WaveFileWriter::Finalize() {
    if (!file_ || !header_pending_) {
        return 0;
    }
    FlushFileBuffers(file_.get());
    const DWORD end = data_start_ + data_bytes_;
    std::array<BYTE, 12> riff{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // The RIFF size leaves out the 8 bytes of its own id and size field: with data starting at 44
    // and 1000 data bytes, end is 1044 and 1036 is stored.
    PutLe32(&riff[4], end - 8);
    if (!SeekTo(file_.get(), 0) || !WriteAll(file_.get(), riff.data(), riff.size())) {
        return kWaveSeekFailed;
    }
    FlushFileBuffers(file_.get());
    // Walk the chunks behind "WAVE" to the data chunk and rewrite its size.
    DWORD position = 12;
    for (;;) {
        // The RIFF write left the file pointer at 12, where the first chunk starts. With a 16-byte
        // format chunk, position runs 12, 20, 36 and then 44 once "data" is read, so that chunk
        // header is rewritten at 36.
        std::array<BYTE, 8> chunk{};
        if (!ReadAll(file_.get(), chunk.data(), chunk.size())) {
            return kWaveNoDataChunk;
        }
        position += 8;
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            break;
        }
        const DWORD skip = GetLe32(&chunk[4]);
        // Testing skip alone first rejects a huge size such as 0xFFFFFFFF before the addition
        // could wrap around.
        if (skip > end || position + skip > end || !SeekTo(file_.get(), position + skip)) {
            return kWaveNoDataChunk;
        }
        position += skip;
    }
    std::array<BYTE, 8> data_chunk{'d', 'a', 't', 'a'};
    PutLe32(&data_chunk[4], data_bytes_);
    if (!SeekTo(file_.get(), position - 8) || !WriteAll(file_.get(), data_chunk.data(), data_chunk.size())) {
        return kWaveSeekFailed;
    }
    FlushFileBuffers(file_.get());
    // Cleared only after both sizes are written, so a failed attempt leaves the header due for the
    // next call.
    header_pending_ = false;
    return 0;
}

void WaveFileWriter::Close() {
    // Must run before the handle goes. Its result is dropped here, so a caller that needs it calls
    // Finalize first.
    Finalize();
    file_.Reset();
    format_.reset();
    header_pending_ = false;
    data_bytes_ = 0;
}

void OpenDumpFiles(WaveFileWriter& main, WaveFileWriter& device_rate, DWORD rate, bool recognition,
                   bool first_utterance) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::array<WCHAR, MAX_PATH> root{};
    GetStoreRoot(root.data());
    WString base(root.data());
    // First_utterance counts only when recognition is false. If it is then true, 5 March 14:07:09
    // gives "\Train1_03_05_14_07_09.wav" below the root.
    base += recognition ? kDumpRecognition : first_utterance ? kDumpFirstUtterance : kDumpSecondUtterance;

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%02d_%02d_%02d_%02d_%02d", now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const WString stem = base + FromUtf8(stamp);
    main.CreatePcm((stem + u".wav").c_str(), 1, 16, 8000);
    // At 8000 Hz device_rate is not touched and keeps the state it had.
    if (rate != 8000) {
        device_rate.CreatePcm((stem + u"Real.wav").c_str(), 1, 16, rate);
    }
}

}  // namespace vsd::engine
