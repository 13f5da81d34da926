/*
 * Checks how values under one registry key become engine settings, along with a few helpers for
 * text, numbers and folders. The fixture creates the key; a test then writes or deletes values in
 * it, calls the readers, and compares both the result and what the registry holds afterwards. That
 * second look matters because the readers differ: numbers and capture-stage values are only read,
 * while the model folder and the dialog time are stored with their default when missing or of the
 * wrong type. The tests outside the fixture cover a device without the key and the helpers that
 * don't need it.
 */
#include "engine/engine_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <span>

#include "engine/tests/temp_device.h"
#include "platform/fs/files.h"

namespace vsd::engine {
namespace {

using testing::TempDevice;

class EngineSettingsTest : public ::testing::Test {
  protected:
    // device_ is constructed with the fixture object, before SetUp runs, so the temporary device
    // exists by the time the key is created. The returned handle is dropped at once, but the key
    // stays.
    void SetUp() override { TempDevice::CreateKey(kSpeechKey); }
    TempDevice device_;
};

struct NumberCase {
    const char* what;
    DWORD type;  // 0: value missing
    std::vector<BYTE> data;
    std::int32_t expected;
};

// A case of a capture stage's value: what the key holds and the setting read from it.
template <class Setting>
struct StageCase {
    const char* what;
    DWORD type;  // 0: value missing
    std::vector<BYTE> data;
    Setting expected;
};

// The + 1 takes in the terminating zero that a REG_SZ value stores, and 2 is the size of one
// character: "fast" gives 10 bytes.
std::vector<BYTE> Text(const WString& text) {
    std::vector<BYTE> bytes((text.size() + 1) * 2);
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}
// Copies the number in the machine's own byte order, which is how REG_DWORD data is stored.
std::vector<BYTE> Dword(DWORD value) {
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Two kinds of bad value end differently. Data that cannot be taken at all (wrong type, a 2-byte
// dword, 300 characters of text) gives the caller's default of 77, while text that is read but has
// no leading number gives 0. A dword is taken as signed, so 0xFFFFFFF6 becomes -10.
TEST_F(EngineSettingsTest, RuleANumbersFromEveryType) {
    const NumberCase cases[] = {
        {"missing", 0, {}, 77},
        {"dword", REG_DWORD, Dword(1234), 1234},
        {"negative dword", REG_DWORD, Dword(0xFFFFFFF6u), -10},
        {"short dword", REG_DWORD, {1, 0}, 77},
        {"decimal text", REG_SZ, Text(u"500000"), 500000},
        {"signed text with tail", REG_SZ, Text(u" -12ms"), -12},
        {"text without digits", REG_SZ, Text(u"fast"), 0},
        {"binary", REG_BINARY, {1, 0, 0, 0}, 77},
        {"longer than the query buffer", REG_SZ, Text(WString(300, u'7')), 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryKey key = TempDevice::CreateKey(kSpeechKey);
        // Every case starts without the value; deleting one that isn't there merely returns an
        // error, which is ignored.
        RegDeleteValueW(key.get(), u"Probe");
        if (c.type != 0) {
            RegSetValueExW(key.get(), u"Probe", 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        }
        EXPECT_EQ(ReadNumberSetting(key.get(), u"Probe", 77), c.expected);
        key.Reset();
        // Rule A never writes: a missing value stays missing.
        if (c.type == 0) {
            // Query returns the type first, and these tests take 0 to mean that no such value
            // exists.
            EXPECT_EQ(TempDevice::Query(kSpeechKey, u"Probe").first, 0u);
        }
    }
}

TEST_F(EngineSettingsTest, DefaultsOnAnEmptyKey) {
    const auto settings = LoadEngineSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->model_folder, u"\\Program Files\\SAPI");
    EXPECT_EQ(settings->model_size, 409600);
    EXPECT_EQ(settings->train_count, 1);
    EXPECT_EQ(settings->train_rejection, 10);
    EXPECT_EQ(settings->recog_rejection, -1);
    EXPECT_EQ(settings->auto_recog_level, 0);
    EXPECT_EQ(settings->dump_wave_file, 0);
    EXPECT_EQ(settings->start_sample_rate, 8000);
    EXPECT_EQ(settings->beep_play_volume, 100);
    EXPECT_EQ(settings->voice_tag_play_volume, 100);
    // The model folder is written back; the numbers are not.
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"ModelFilePath"), u"\\Program Files\\SAPI");
    EXPECT_EQ(TempDevice::Query(kSpeechKey, u"ModelSize").first, 0u);
}

// The default of TrainRejection depends on the train count in effect: 10 for one utterance, 0 for
// two. A count of 0 or 3 falls back to 1 and so brings 10 with it, while a stored rejection wins
// in both cases. ModelSize is cut to 2097152 (2 * 1024 * 1024) from above only; 5000 passes here,
// although SpeechController::Create refuses even 9999.
TEST_F(EngineSettingsTest, ClampsAndDependentDefaults) {
    struct Case {
        const char* what;
        std::vector<std::pair<LPCWSTR, DWORD>> dwords;
        std::vector<std::pair<LPCWSTR, WString>> texts;
        std::int32_t size, count, train;
    } cases[] = {
        {"model size above the limit", {{u"ModelSize", 3000000}}, {}, 2097152, 1, 10},
        {"model size as text", {}, {{u"ModelSize", u"500000"}}, 500000, 1, 10},
        {"small model size passes", {{u"ModelSize", 5000}}, {}, 5000, 1, 10},
        {"train count 3", {{u"TrainCount", 3}}, {}, 409600, 1, 10},
        {"train count 2", {{u"TrainCount", 2}}, {}, 409600, 2, 0},
        {"train count 2 with rejection", {{u"TrainCount", 2}, {u"TrainRejection", 25}}, {}, 409600, 2, 25},
        {"train count 0", {{u"TrainCount", 0}}, {}, 409600, 1, 10},
        {"train rejection with one utterance", {{u"TrainRejection", 40}}, {}, 409600, 1, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const RegistryKey key = TempDevice::CreateKey(kSpeechKey);
            // All three values are removed, not just those the next case sets. Otherwise the 25
            // left by "train count 2 with rejection" would still be there for "train count 0",
            // which expects the default of 10.
            for (LPCWSTR name : {u"ModelSize", u"TrainCount", u"TrainRejection"}) {
                RegDeleteValueW(key.get(), name);
            }
        }
        for (const auto& [name, value] : c.dwords) {
            TempDevice::SetDword(kSpeechKey, name, value);
        }
        for (const auto& [name, value] : c.texts) {
            TempDevice::SetText(kSpeechKey, name, value);
        }
        const auto settings = LoadEngineSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->model_size, c.size);
        EXPECT_EQ(settings->train_count, c.count);
        EXPECT_EQ(settings->train_rejection, c.train);
    }
}

TEST_F(EngineSettingsTest, MistypedModelFolderIsReplacedByTheDefault) {
    TempDevice::SetDword(kSpeechKey, u"ModelFilePath", 5);
    const auto settings = LoadEngineSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->model_folder, u"\\Program Files\\SAPI");
    const auto [type, data] = TempDevice::Query(kSpeechKey, u"ModelFilePath");
    // The type went from REG_DWORD to REG_SZ, so the bad value was overwritten and not merely
    // ignored.
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"ModelFilePath"), u"\\Program Files\\SAPI");
}

// The test never creates this folder, so loading hands the stored text on without needing the
// folder to exist.
TEST_F(EngineSettingsTest, StoredModelFolderIsUsedAsIs) {
    TempDevice::SetText(kSpeechKey, u"ModelFilePath", u"\\Storage Card\\Voice");
    const auto settings = LoadEngineSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->model_folder, u"\\Storage Card\\Voice");
}

TEST_F(EngineSettingsTest, TextSettingTooLongForTheDestinationFallsBackToTheDefault) {
    TempDevice::SetText(kSpeechKey, u"DialogDisplayTime", u"123456789012345678901234567890");
    const RegistryKey key = TempDevice::CreateKey(kSpeechKey);
    std::array<WCHAR, 8> small{};
    // The size is passed in bytes: 16 here, against 62 for the 30 stored digits and their
    // terminator. The text is not cut to "1234567"; the default replaces it in the buffer, and the
    // returned number comes from that default.
    EXPECT_EQ(ReadTextSetting(key.get(), u"DialogDisplayTime", u"3000", small.data(), sizeof small), 3000);
    EXPECT_EQ(WString(small.data()), u"3000");
}

TEST_F(EngineSettingsTest, TextSettingIsAlwaysTerminated) {
    const RegistryKey key = TempDevice::CreateKey(kSpeechKey);
    std::array<WCHAR, 4> small{};
    // With the buffer full of x, a zero after the text can only have come from the call. The 8
    // bytes hold three characters and the terminator, so the default "123456" becomes "123", and
    // the number returned is that of the cut text.
    small.fill(u'x');
    // The default itself is cut to the destination.
    EXPECT_EQ(ReadTextSetting(key.get(), u"Probe", u"123456", small.data(), sizeof small), 123);
    EXPECT_EQ(WString(small.data()), u"123");
}

TEST_F(EngineSettingsTest, DialogDisplayTime) {
    // Missing: created with its default.
    EXPECT_EQ(ReadDialogDisplayTime(), 3000);
    EXPECT_EQ(TempDevice::QueryText(kSpeechKey, u"DialogDisplayTime"), u"3000");
    // Text of the right type is converted even when it has no digits, giving 0 instead of the
    // default.
    TempDevice::SetText(kSpeechKey, u"DialogDisplayTime", u"soon");
    EXPECT_EQ(ReadDialogDisplayTime(), 0);
    TempDevice::SetText(kSpeechKey, u"DialogDisplayTime", u"4500");
    EXPECT_EQ(ReadDialogDisplayTime(), 4500);
    // A value of the wrong type counts as missing: the default is returned and also stored over it
    // as text.
    TempDevice::SetDword(kSpeechKey, u"DialogDisplayTime", 7000);
    EXPECT_EQ(ReadDialogDisplayTime(), 3000);
    EXPECT_EQ(TempDevice::Query(kSpeechKey, u"DialogDisplayTime").first, REG_SZ);
}

// Uses its own device because the fixture would create the key. Without the key,
// LoadEngineSettings gives no settings at all, whereas ReadDialogDisplayTime still returns its
// default and stores nothing.
TEST(EngineSettingsNoKeyTest, MissingKeyFailsAndCreatesNothing) {
    TempDevice device;
    EXPECT_EQ(LoadEngineSettings(), std::nullopt);
    EXPECT_EQ(ReadDialogDisplayTime(), 3000);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

// The result is the length of the root, so "\Storage" gives 8 and a Windows folder at the top
// gives 0. A path without a Windows folder gives -1, and the root is still set to empty. The
// folder name matches in any case.
TEST(StoreRootTest, CutBeforeTheWindowsFolder) {
    const struct {
        WString start_menu;
        WString root;
        int result;
    } cases[] = {
        {u"\\Storage\\Windows\\Start Menu", u"\\Storage", 8},
        {u"\\windows\\start menu", u"", 0},
        {u"\\Windows\\Start Menu", u"", 0},
        {u"\\Start Menu", u"", -1},
        {u"\\Storage\\WINDOWS\\Start Menu\\Programs", u"\\Storage", 8},
    };
    for (const auto& c : cases) {
        std::array<WCHAR, MAX_PATH> root{};
        // Filled with x so that an empty root has to be written by the call.
        root.fill(u'x');
        EXPECT_EQ(StoreRootOf(c.start_menu.c_str(), root.data()), c.result) << ToUtf8(c.start_menu);
        EXPECT_EQ(WString(root.data()), c.root) << ToUtf8(c.start_menu);
    }
}

// Leading white space is skipped, one sign is accepted, and reading stops at the first character
// that is not a digit. Numbers too large for 32 bits stop at the limit instead of wrapping. The
// lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit a 32-bit
// int.
TEST(WideToLongTest, BehavesAsTheCLibrary) {
    const struct {
        WString text;
        std::int32_t value;
    } cases[] = {
        {u"", 0},
        {u"42", 42},
        {u"  +7", 7},
        {u"-0", 0},
        {u"12abc", 12},
        {u"abc12", 0},
        {u"-2147483648", -2147483647 - 1},
        {u"99999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},
        {u"\t\n15", 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToLong(c.text.c_str()), c.value) << ToUtf8(c.text);
    }
}

TEST(EnsureDirectoryPathTest, CreatesEveryFolderOnTheWay) {
    TempDevice device;
    EnsureDirectoryPath(u"\\Storage Card\\Program Files\\SAPI");
    EXPECT_TRUE(std::filesystem::is_directory(device.Host("Storage Card/Program Files/SAPI")));
    // Existing folders are harmless; a file in the way stops only what lies below it.
    EnsureDirectoryPath(u"\\Storage Card\\Program Files\\SAPI");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call meets it.
    std::ofstream(device.Host("Storage Card/file")).put('x');
    EnsureDirectoryPath(u"\\Storage Card\\file\\below");
    EXPECT_TRUE(std::filesystem::is_regular_file(device.Host("Storage Card/file")));
    EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\file\\below"), INVALID_FILE_ATTRIBUTES);
}

// One value of a capture stage: each case is written (or removed), read alone and by LoadEngineSettings, and
// reading never writes.
template <class Setting, class Read>
void ExpectStageSetting(LPCWSTR name, Read read, Setting EngineSettings::*field,
                        std::span<const StageCase<Setting>> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RegistryKey key = TempDevice::CreateKey(kSpeechKey);
        RegDeleteValueW(key.get(), name);
        if (c.type != 0) {
            RegSetValueExW(key.get(), name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        }
        EXPECT_EQ(read(key.get()), c.expected);
        const auto settings = LoadEngineSettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ((*settings).*field, c.expected);
        // With null for data and size the query only asks whether the value exists. A case without
        // a value must still have none after both reads, so a default written back would show
        // here.
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS,
                  c.type != 0);
    }
}

// "InputGain": the forms of engine/input_gain.h as text, or a number of dB; anything else is the installed
// setting.
TEST_F(EngineSettingsTest, InputGainFromTextOrNumberElseTheInstalledSetting) {
    // A number is taken as a fixed gain, so 6 means the same as the text "+6". 40 lies above the
    // 30 dB that ParseInputGain still accepts.
    const StageCase<InputGain> cases[] = {
        {"missing", 0, {}, InstalledInputGain()},
        {"off", REG_SZ, Text(u"off"), InputGain{}},
        {"fixed", REG_SZ, Text(u"+12"), InputGain{InputGain::Mode::kFixed, 12}},
        {"automatic", REG_SZ, Text(u"auto 18"), InputGain{InputGain::Mode::kAutomatic, 18}},
        {"a number", REG_DWORD, Dword(6), InputGain{InputGain::Mode::kFixed, 6}},
        {"a number out of range", REG_DWORD, Dword(40), InstalledInputGain()},
        {"unreadable text", REG_SZ, Text(u"loud"), InstalledInputGain()},
        {"binary", REG_BINARY, {1, 0, 0, 0}, InstalledInputGain()},
    };
    // Setting is given explicitly because it cannot be deduced from a plain array passed for a
    // span; Read is still deduced.
    ExpectStageSetting<InputGain>(kInputGainValueName, ReadInputGainSetting, &EngineSettings::input_gain,
                                  cases);
}

// "NoiseSuppression": "off" or a number of dB, as text or REG_DWORD; anything else is the installed setting.
TEST_F(EngineSettingsTest, NoiseSuppressionFromTextOrNumberElseTheInstalledSetting) {
    // 31 is one above the highest accepted value, 30.
    const StageCase<NoiseSuppression> cases[] = {
        {"missing", 0, {}, InstalledNoiseSuppression()},
        {"off", REG_SZ, Text(u"off"), NoiseSuppression{}},
        {"text", REG_SZ, Text(u"18 dB"), NoiseSuppression{true, 18}},
        {"a number", REG_DWORD, Dword(6), NoiseSuppression{true, 6}},
        {"a number out of range", REG_DWORD, Dword(31), InstalledNoiseSuppression()},
        {"unreadable text", REG_SZ, Text(u"strong"), InstalledNoiseSuppression()},
        {"binary", REG_BINARY, {1, 0, 0, 0}, InstalledNoiseSuppression()},
    };
    ExpectStageSetting<NoiseSuppression>(kNoiseSuppressionValueName, ReadNoiseSuppressionSetting,
                                         &EngineSettings::noise_suppression, cases);
}

}  // namespace
}  // namespace vsd::engine
