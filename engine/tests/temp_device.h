// A throw-away device for one test: its own root folder with an empty file system, the engine's registry key
// and fast virtual audio, removed again at the end.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "engine/engine_settings.h"
#include "engine/wave_format.h"
#include "platform/audio/audio_config.h"
#include "platform/core/device.h"
#include "platform/core/text.h"
#include "platform/device/device_setup.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::engine::testing {

// Test support in three parts: a device that lives as long as its object, helpers that make and
// measure 16-bit sound, and a window that collects posted messages. The constructor switches the
// audio to fast pacing and saves it; a test that changes the public audio member later must call
// SaveAudio again, since the change otherwise stays in memory. The registry helpers are static and
// go through HKEY_LOCAL_MACHINE, so they need a living device but no reference to it. Failed calls
// are reported as gtest failures, except in the query and file helpers, which answer with empty
// results.
class TempDevice {
  public:
    TempDevice() {
        EXPECT_FALSE(device_.root().empty()) << device_.error();
        audio.pacing = audio::Pacing::kFast;
        SaveAudio();
    }

    const std::filesystem::path& root() const { return device_.root(); }
    // The argument must have no leading slash: appending an absolute path would replace the root
    // instead of extending it. "Windows/a.ini" becomes root/fs/Windows/a.ini.
    std::filesystem::path Host(const std::string& device_relative) const {
        return device_.root() / "fs" / device_relative;
    }

    // ASSERT_TRUE returns from the function it stands in, so it needs a void function; a
    // constructor cannot hold it directly.
    void SaveAudio() { ASSERT_TRUE(audio::SaveAudioConfig(audio)); }

    // HKEY_LOCAL_MACHINE\<key>, created.
    static RegistryKey CreateKey(LPCWSTR name) {
        RegistryKey key;
        DWORD disposition = 0;
        // EXPECT rather than ASSERT, because this function returns a value. An existing key is
        // opened, with its values kept.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.Receive(), &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    static void SetDword(LPCWSTR key_name, LPCWSTR value, DWORD number) {
        const RegistryKey key = CreateKey(key_name);
        EXPECT_EQ(RegSetValueExW(key.get(), value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                 sizeof number),
                  ERROR_SUCCESS);
    }
    static void SetText(LPCWSTR key_name, LPCWSTR value, const WString& text) {
        const RegistryKey key = CreateKey(key_name);
        // REG_SZ data is counted in bytes and includes the terminator: "Device" is stored as (6 +
        // 1) * 2 = 14 bytes.
        EXPECT_EQ(RegSetValueExW(key.get(), value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }
    static void SetBytes(LPCWSTR key_name, LPCWSTR value, DWORD type, const std::vector<BYTE>& bytes) {
        const RegistryKey key = CreateKey(key_name);
        EXPECT_EQ(RegSetValueExW(key.get(), value, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    // The value's type and bytes; type 0 when the value is missing.
    static std::pair<DWORD, std::vector<BYTE>> Query(LPCWSTR key_name, LPCWSTR value) {
        RegistryKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
            return {0, {}};
        }
        // Room for 1024 bytes; a longer value makes the query fail and so reads like a missing
        // one.
        std::vector<BYTE> data(1024);
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        if (RegQueryValueExW(key.get(), value, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            return {0, {}};
        }
        // The query has set size to the bytes really stored, so the unused rest of the buffer is
        // cut off.
        data.resize(size);
        return {type, data};
    }
    static WString QueryText(LPCWSTR key_name, LPCWSTR value) {
        auto [type, data] = Query(key_name, value);
        // Bytes become 16-bit units, an odd last byte being dropped. The 14 bytes of "Device" give
        // 7 units, and the loop below strips the terminator to leave 6. A missing value gives an
        // empty text; the type is not checked.
        WString text(data.size() / 2, u'\0');
        if (!text.empty()) {
            std::memcpy(text.data(), data.data(), text.size() * 2);
        }
        while (!text.empty() && text.back() == 0) {
            text.pop_back();
        }
        return text;
    }

    audio::AudioConfig audio;

  private:
    vsd::testing::CreatedTempDevice device_{"engine"};
};

// The bytes of a host file.
inline std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path) {
    // A file that cannot be opened yields an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // No bounds check: the caller must make sure that at + 4 does not exceed the size.
    return GetLe32(bytes.data() + at);
}

// The samples of a 16-bit WAV file with a canonical 44-byte header.
inline std::vector<std::int16_t> WavSamples(const std::filesystem::path& path) {
    const auto bytes = ReadHostFile(path);
    // A file shorter than its header gives no samples. Otherwise two bytes make one sample: 1644
    // bytes give (1644 - 44) / 2 = 800.
    std::vector<std::int16_t> samples(bytes.size() < 44 ? 0 : (bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// Writes a canonical 16-bit mono WAV file on the host.
inline void WriteWavFile(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                         std::uint32_t rate) {
    // Mono 16-bit, so two bytes per sample; the header and the write below must use the same
    // count.
    const auto bytes = static_cast<DWORD>(samples.size() * 2);
    const auto header = CanonicalWaveHeader(PcmFormat(1, 16, rate), bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// A sine tone of `ms` milliseconds.
inline std::vector<std::int16_t> Tone(double hz, int amplitude, int ms, std::uint32_t rate) {
    // Widened before multiplying, and divided last to keep precision: 100 ms at 8000 Hz is 8000 *
    // 100 / 1000 = 800 samples. The amplitude must fit 16 bits, at most 32767.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * ms / 1000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * 3.141592653589793 * hz * i / rate)));
    }
    return samples;
}

// Sign changes in a run of samples.
inline int ZeroCrossings(const std::int16_t* samples, std::size_t count) {
    int crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        // Zero counts as positive, so -1, 0, 1 is one crossing, not two. A clean tone crosses
        // about twice per period, which lets a test estimate its frequency.
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return crossings;
}

}  // namespace vsd::engine::testing

namespace vsd::engine::testing {

// A window of this thread that only collects what is posted to it.
class NotifyWindow {
  public:
    NotifyWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"EngineTestNotify";
        // The result is ignored because the class stays registered after the first window; later
        // registrations fail, yet the window can still be created.
        RegisterClassW(&wc);
        hwnd_ =
            CreateWindowExW(0, u"EngineTestNotify", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd_, nullptr);
    }
    // A window can be destroyed only by the thread that created it, so the object must end on that
    // thread. Copying is deleted because a copy would destroy the same window twice.
    ~NotifyWindow() { DestroyWindow(hwnd_); }
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // (wParam, lParam) of every `message` waiting in the queue, in order.
    std::vector<std::pair<WPARAM, LPARAM>> Take(UINT message) {
        std::vector<std::pair<WPARAM, LPARAM>> taken;
        MSG msg{};
        // The same number as lower and upper bound leaves other messages in the queue. Call this
        // on the creating thread, as PeekMessageW sees only windows of its caller's thread. It
        // does not wait: an empty queue gives an empty list.
        while (PeekMessageW(&msg, hwnd_, message, message, PM_REMOVE)) {
            taken.emplace_back(msg.wParam, msg.lParam);
        }
        return taken;
    }

  private:
    HWND hwnd_ = nullptr;
};

}  // namespace vsd::engine::testing
