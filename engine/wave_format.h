// The PCM wave format and the canonical 44-byte RIFF/WAVE header, shared by capture, playback, the wave dumps
// and the built-in beep.
#pragma once

#include <array>

#include "platform/audio/mmsystem.h"
#include "platform/core/types.h"
#include "recognizer/little_endian.h"  // PutLe16, GetLe32, ...

namespace vsd::engine {

inline constexpr DWORD kWaveHeaderBytes = 44;

// PCM: block align = channels x bits / 8, average bytes per second = rate x block align, no extra bytes.
inline WAVEFORMATEX PcmFormat(WORD channels, WORD bits, DWORD rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = bits;
    format.cbSize = 0;
    return format;
}

// "RIFF" (file size - 8) "WAVE", "fmt " 16 and the first 16 bytes of the format, "data" (data bytes).
inline std::array<BYTE, kWaveHeaderBytes> CanonicalWaveHeader(const WAVEFORMATEX& format, DWORD data_bytes) {
    std::array<BYTE, kWaveHeaderBytes> h{};
    const auto tag = [&h](int at, const char(&text)[5]) {
        for (int i = 0; i < 4; ++i) {
            h[at + i] = static_cast<BYTE>(text[i]);
        }
    };
    tag(0, "RIFF");
    PutLe32(&h[4], kWaveHeaderBytes - 8 + data_bytes);
    tag(8, "WAVE");
    tag(12, "fmt ");
    PutLe32(&h[16], 16);
    PutLe16(&h[20], format.wFormatTag);
    PutLe16(&h[22], format.nChannels);
    PutLe32(&h[24], format.nSamplesPerSec);
    PutLe32(&h[28], format.nAvgBytesPerSec);
    PutLe16(&h[32], format.nBlockAlign);
    PutLe16(&h[34], format.wBitsPerSample);
    tag(36, "data");
    PutLe32(&h[40], data_bytes);
    return h;
}

}  // namespace vsd::engine
