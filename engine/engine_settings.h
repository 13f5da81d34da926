// The engine's tunables under HKEY_LOCAL_MACHINE\Software\Microsoft\Speech, the default model folder and the
// small helpers that go with them. The settings program links the same reader to find the model file.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/input_gain.h"
#include "engine/noise_suppression.h"
#include "platform/core/text.h"
#include "platform/core/types.h"
#include "platform/registry/registry.h"
#include "recognizer/model_store.h"  // the model size limits

namespace vsd::engine {

inline constexpr const WCHAR* kSpeechKey = u"Software\\Microsoft\\Speech";

inline constexpr std::int32_t kDefaultDialogDisplayTimeMs = 3000;

// The engine's settings as the key holds them, each with its default where the value is missing or unusable.
struct EngineSettings {
    WString model_folder;                         // "ModelFilePath", at most MAX_PATH - 1 characters
    std::int32_t model_size = kDefaultModelSize;  // "ModelSize", cut to kMaxModelSize
    std::int32_t train_count = 1;                 // "TrainCount": 1 or 2 (anything else gives 1)
    std::int32_t train_rejection = 10;         // "TrainRejection": by default 10 for one utterance, 0 for two
    std::int32_t recog_rejection = -1;         // "RecogRejection"
    std::int32_t auto_recog_level = 0;         // "AutoRecogLevel"
    std::int32_t dump_wave_file = 0;           // "DumpWaveFile"
    std::int32_t start_sample_rate = 8000;     // "StartSampleRate"
    std::int32_t beep_play_volume = 100;       // "BeepPlayVolume"
    std::int32_t voice_tag_play_volume = 100;  // "VoiceTagPlayVolume"
    InputGain input_gain = InstalledInputGain();                       // "InputGain"
    NoiseSuppression noise_suppression = InstalledNoiseSuppression();  // "NoiseSuppression"
    bool operator==(const EngineSettings&) const = default;
};

// The settings; nullopt when the key is missing (it is never created). A missing, mistyped or too long
// "ModelFilePath" is written back with its default; the numbers are only read.
std::optional<EngineSettings> LoadEngineSettings();

// A number: REG_DWORD (at least 4 bytes) or decimal text; anything else, or a missing value, gives the
// default. Never writes.
std::int32_t ReadNumberSetting(HKEY key, LPCWSTR name, std::int32_t default_value);

// "InputGain": a text (or a REG_DWORD number of dB) as ParseInputGain reads it; a missing, mistyped or
// unreadable value gives the installed setting. Never writes.
InputGain ReadInputGainSetting(HKEY key);
// "NoiseSuppression": a text (or a REG_DWORD number of dB) as ParseNoiseSuppression reads it; a missing,
// mistyped or unreadable value gives the installed setting. Never writes.
NoiseSuppression ReadNoiseSuppressionSetting(HKEY key);

// A text into `destination` (size in bytes, always terminated). A value of another type is deleted; a
// missing, mistyped or too long value is replaced by `default_text`, which is written back. Returns the
// text's number (as _wtol; 0 for an empty text).
std::int32_t ReadTextSetting(HKEY key, LPCWSTR name, LPCWSTR default_text, WCHAR* destination,
                             DWORD destination_bytes);

// Writes a REG_SZ value.
void WriteTextSetting(HKEY key, LPCWSTR name, LPCWSTR text);

// How long the engine's message boxes stay up, in ms; 3000 when the key is missing.
std::int32_t ReadDialogDisplayTime();

// The storage root: the Start Menu folder cut before its "\Windows" (found without regard to case). Writes
// the root into `destination` (MAX_PATH characters) and returns the cut index, -1 when "\Windows" is not in
// the folder (empty root), 0 when the folder cannot be fetched (the destination is then left alone).
int GetStoreRoot(WCHAR* destination);

// The same cut on a given Start Menu folder.
int StoreRootOf(LPCWSTR start_menu, WCHAR* destination);

// The default model folder: store root, Program Files folder, "\SAPI".
void DefaultModelFolder(WCHAR* destination);

// Creates every folder along a device path (errors ignored: existing folders and the empty prefix are fine).
void EnsureDirectoryPath(LPCWSTR path);

// _wtol on 16-bit text: leading blanks, an optional sign, decimal digits up to the first other character;
// 0 without digits; saturates at the 32-bit limits.
std::int32_t WideToLong(LPCWSTR text);

}  // namespace vsd::engine
