/*
 * Reads the engine's tunables from the registry, repairing text values on the way, and works out
 * where models are stored. LoadEngineSettings opens the key once and hands it to the typed
 * readers, which replace a missing value or one of the wrong type with a default. Numbers and
 * stage settings are only read, while ReadTextSetting may delete or write, so the key is opened
 * with full access. The default model folder is built before the stored path is read, because that
 * reader needs a fallback.
 */
#include "engine/engine_settings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "common/unique_handle.h"
#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/fs/system.h"

namespace vsd::engine {
namespace {

// Rule A reads numbers through a buffer of this many bytes; longer values count as missing.
constexpr DWORD kNumberQueryBytes = 520;
constexpr DWORD kDialogTimeBufferBytes = 40;

// Copies at most `capacity_chars` - 1 characters and then terminates: capacity 4 turns "abcdef"
// into "abc". Capacity 0 has no room for a terminator, so nothing is written.
void CopyTruncated(WCHAR* destination, std::size_t capacity_chars, LPCWSTR source) {
    if (capacity_chars == 0) {
        return;
    }
    std::size_t n = 0;
    while (n + 1 < capacity_chars && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
}

// Looks for the terminator only inside the capacity, so a buffer without one is left as it is.
// Once it is found, at least one character of room remains for CopyTruncated to terminate again.
void AppendTruncated(WCHAR* destination, std::size_t capacity_chars, LPCWSTR source) {
    std::size_t used = 0;
    while (used < capacity_chars && destination[used] != 0) {
        ++used;
    }
    if (used < capacity_chars) {
        CopyTruncated(destination + used, capacity_chars - used, source);
    }
}

}  // namespace

std::int32_t WideToLong(LPCWSTR text) {
    if (text == nullptr) {
        return 0;
    }
    while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == u'+' || *text == u'-') {
        negative = *text == u'-';
        ++text;
    }
    // Accumulate the magnitude in 64 bits and saturate, as the C library does on overflow.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        // Clamping after each digit keeps the magnitude at 2^31 or less, so the next
        // multiplication by ten cannot overflow 64 bits however many digits follow.
        magnitude = std::min<std::int64_t>(magnitude * 10 + (*text - u'0'), kLimit);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The magnitude may reach one above the positive maximum so that "-2147483648" comes out
    // exactly; the same digits without the sign are clamped to 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t ReadNumberSetting(HKEY key, LPCWSTR name, std::int32_t default_value) {
    // One extra character keeps a text value terminated whatever the registry returned.
    std::array<BYTE, kNumberQueryBytes + sizeof(WCHAR)> data{};
    DWORD type = 0;
    DWORD size = kNumberQueryBytes;
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return default_value;
    }
    if (type == REG_DWORD) {
        if (size < sizeof(DWORD)) {
            return default_value;
        }
        DWORD value = 0;
        std::memcpy(&value, data.data(), sizeof value);
        return static_cast<std::int32_t>(value);
    }
    if (type == REG_SZ) {
        std::array<WCHAR, kNumberQueryBytes / sizeof(WCHAR) + 1> text{};
        std::memcpy(text.data(), data.data(), std::min<DWORD>(size, kNumberQueryBytes));
        // A text is taken as a number whatever it holds: "abc" or an empty text gives 0, not
        // `default_value`.
        return WideToLong(text.data());
    }
    return default_value;
}

namespace {

// A capture stage's setting: a text, or a REG_DWORD number as its decimal text, read by `parse`; none when
// the value is missing, of another type or no setting.
template <class Parse>
auto ReadStageSetting(HKEY key, LPCWSTR name, Parse parse) -> decltype(parse(std::string_view{})) {
    std::array<BYTE, kNumberQueryBytes + sizeof(WCHAR)> data{};
    DWORD type = 0;
    DWORD size = kNumberQueryBytes;
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
        if (type == REG_SZ) {
            std::array<WCHAR, kNumberQueryBytes / sizeof(WCHAR) + 1> text{};
            std::memcpy(text.data(), data.data(), std::min<DWORD>(size, kNumberQueryBytes));
            return parse(ToUtf8(text.data()));
        }
        if (type == REG_DWORD && size >= sizeof(DWORD)) {
            DWORD value = 0;
            std::memcpy(&value, data.data(), sizeof value);
            // Going through decimal text lets one parser serve both types: a DWORD of 12 is read
            // just as the text "12". The conversion is unsigned, so 0xFFFFFFFF becomes
            // "4294967295" and not "-1".
            return parse(std::to_string(value));
        }
    }
    return std::nullopt;
}

}  // namespace

InputGain ReadInputGainSetting(HKEY key) {
    return ReadStageSetting(key, kInputGainValueName, ParseInputGain).value_or(InstalledInputGain());
}

NoiseSuppression ReadNoiseSuppressionSetting(HKEY key) {
    return ReadStageSetting(key, kNoiseSuppressionValueName, ParseNoiseSuppression)
        .value_or(InstalledNoiseSuppression());
}

std::int32_t ReadTextSetting(HKEY key, LPCWSTR name, LPCWSTR default_text, WCHAR* destination,
                             DWORD destination_bytes) {
    const std::size_t capacity = destination_bytes / sizeof(WCHAR);
    if (destination == nullptr || capacity == 0) {
        return 0;
    }
    std::memset(destination, 0, capacity * sizeof(WCHAR));

    bool use_default = true;
    DWORD type = 0;
    // This query fetches the type alone, so a value of another type can be deleted without copying
    // its data. The second query checks the type again, since the value may change in between.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS) {
        if (type == REG_SZ) {
            DWORD size = static_cast<DWORD>(capacity * sizeof(WCHAR));
            if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(destination), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ) {
                use_default = false;
            }
        } else {
            RegDeleteValueW(key, name);
        }
    }
    // Covers a missing value, a deleted one and a text that did not fit. The buffer is cleared
    // again in case the failed query left something in it, and the caller gets the default even if
    // writing it back fails.
    if (use_default) {
        const DWORD default_bytes = static_cast<DWORD>((wcslen16(default_text) + 1) * sizeof(WCHAR));
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(default_text), default_bytes);
        std::memset(destination, 0, capacity * sizeof(WCHAR));
        CopyTruncated(destination, capacity, default_text);
    }
    // Registry text may be stored without a terminator, so the last character is given up for one.
    destination[capacity - 1] = 0;
    return destination[0] == 0 ? 0 : WideToLong(destination);
}

std::optional<EngineSettings> LoadEngineSettings() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    EngineSettings settings;
    std::array<WCHAR, MAX_PATH> default_folder{};
    DefaultModelFolder(default_folder.data());
    std::array<WCHAR, MAX_PATH> folder{};
    ReadTextSetting(key.get(), u"ModelFilePath", default_folder.data(), folder.data(), sizeof folder);
    settings.model_folder = folder.data();
    settings.model_size =
        std::min(ReadNumberSetting(key.get(), u"ModelSize", kDefaultModelSize), kMaxModelSize);
    settings.train_count = ReadNumberSetting(key.get(), u"TrainCount", 1);
    // The count is settled before the rejection default is chosen from it: a stored TrainCount of
    // 5 becomes 1, and a missing TrainRejection then reads as 10.
    if (settings.train_count != 1 && settings.train_count != 2) {
        settings.train_count = 1;
    }
    settings.train_rejection =
        ReadNumberSetting(key.get(), u"TrainRejection", settings.train_count == 1 ? 10 : 0);
    const struct {
        std::int32_t EngineSettings::*field;
        LPCWSTR name;
    } plain[] = {
        {&EngineSettings::recog_rejection, u"RecogRejection"},
        {&EngineSettings::auto_recog_level, u"AutoRecogLevel"},
        {&EngineSettings::dump_wave_file, u"DumpWaveFile"},
        {&EngineSettings::start_sample_rate, u"StartSampleRate"},
        {&EngineSettings::beep_play_volume, u"BeepPlayVolume"},
        {&EngineSettings::voice_tag_play_volume, u"VoiceTagPlayVolume"},
    };
    for (const auto& setting : plain) {
        // The field still holds its initializer from EngineSettings, which thus serves as the
        // default; another plain number needs only a field and a table row.
        settings.*setting.field = ReadNumberSetting(key.get(), setting.name, settings.*setting.field);
    }
    settings.input_gain = ReadInputGainSetting(key.get());
    settings.noise_suppression = ReadNoiseSuppressionSetting(key.get());
    return settings;
}

void WriteTextSetting(HKEY key, LPCWSTR name, LPCWSTR text) {
    const auto bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

std::int32_t ReadDialogDisplayTime() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS) {
        return kDefaultDialogDisplayTimeMs;
    }
    std::array<WCHAR, kDialogTimeBufferBytes / sizeof(WCHAR)> text{};
    return ReadTextSetting(key.get(), u"DialogDisplayTime", u"3000", text.data(), kDialogTimeBufferBytes);
}

int StoreRootOf(LPCWSTR start_menu, WCHAR* destination) {
    const WString lowered = ToLowerCase(start_menu);
    // The search runs on the lowered copy but the cut is made in the original, which keeps its
    // letter case; this relies on both having the same length. "\Storage\Windows\Start Menu" gives
    // "\Storage" and 8, while "\Windows\Start Menu" gives an empty root and 0.
    const std::size_t at = lowered.find(u"\\windows");
    if (at == WString::npos) {
        destination[0] = 0;
        return -1;
    }
    CopyTruncated(destination, MAX_PATH, start_menu);
    destination[std::min<std::size_t>(at, MAX_PATH - 1)] = 0;
    return static_cast<int>(at);
}

int GetStoreRoot(WCHAR* destination) {
    std::array<WCHAR, MAX_PATH> start_menu{};
    if (!SHGetSpecialFolderPath(nullptr, start_menu.data(), CSIDL_STARTMENU, FALSE)) {
        return 0;
    }
    return StoreRootOf(start_menu.data(), destination);
}

void DefaultModelFolder(WCHAR* destination) {
    // GetStoreRoot leaves the buffer alone when it fails, so it must already be an empty string,
    // or the appends would start from stale text. With root "\Storage" and Program Files "\Program
    // Files" the result is "\Storage\Program Files\SAPI".
    destination[0] = 0;
    GetStoreRoot(destination);
    std::array<WCHAR, MAX_PATH> program_files{};
    if (SHGetSpecialFolderPath(nullptr, program_files.data(), CSIDL_PROGRAM_FILES, FALSE)) {
        AppendTruncated(destination, MAX_PATH, program_files.data());
    }
    AppendTruncated(destination, MAX_PATH, u"\\SAPI");
}

void EnsureDirectoryPath(LPCWSTR path) {
    std::array<WCHAR, MAX_PATH + 1> copy{};
    CopyTruncated(copy.data(), copy.size(), path);
    for (std::size_t i = 0; copy[i] != 0; ++i) {
        if (copy[i] == u'\\') {
            // Cutting the string at each backslash creates parents before children: "\A\B" tries
            // "", then "\A", and the call after the loop makes "\A\B". The backslash is put back
            // so that the next prefix is whole.
            copy[i] = 0;
            CreateDirectoryW(copy.data(), nullptr);
            copy[i] = u'\\';
        }
    }
    CreateDirectoryW(copy.data(), nullptr);
}

}  // namespace vsd::engine
