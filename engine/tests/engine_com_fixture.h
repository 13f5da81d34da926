// A throw-away device with the suite installed by the device tool, and the engine created through COM as any
// program of the phone creates it. Shared by the engine's tests and benchmarks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/com_ptr.h"
#include "contracts/engine_interface.h"
#include "engine/engine_settings.h"
#include "engine/tests/temp_device.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/com/com.h"

namespace vsd::engine::testing {

inline constexpr const WCHAR* kDeviceKey = u"System\\Device";

// A spoken digit of the free spoken digit data set beside the repository.
inline std::filesystem::path Digit(int digit, const std::string& speaker, int repetition) {
    return std::filesystem::path(VSD_SPEECH_DIR) /
           (std::to_string(digit) + "_" + speaker + "_" + std::to_string(repetition) + ".wav");
}

// Runs a program of the build with the device in its environment; its standard output.
inline std::string RunOnDevice(const TempDevice& device, const std::string& program_and_arguments) {
    const std::string command =
        "VSD_DEVICE='" + device.root().string() + "' " VSD_BINARY_DIR "/" + program_and_arguments + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        output += "exit " + std::to_string(pclose(pipe));
    }
    return output;
}

// Installs the suite into a fresh temporary device. The platform text decides which branches the engine
// takes; it is read when the engine library loads.
class InstalledDevice {
  public:
    explicit InstalledDevice(const WString& platform_type = u"PocketPC") {
        TempDevice::SetText(kDeviceKey, u"PlatformType", platform_type);
        install_output = RunOnDevice(device, "bin/vsd-device install");
        EXPECT_NE(install_output.find("installed the suite"), std::string::npos) << install_output;
        EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    ~InstalledDevice() { CoUninitialize(); }  // unloads the engine library
    InstalledDevice(const InstalledDevice&) = delete;
    InstalledDevice& operator=(const InstalledDevice&) = delete;

    // A new engine object, not initialized; null on failure.
    static ComPtr<IVoiceTagEngine> CreateEngine() {
        ComPtr<IVoiceTagEngine> engine;
        const HRESULT result = CoCreateInstance(CLSID_VoiceTagEngine, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IVoiceTagEngine, engine.PutVoid());
        EXPECT_EQ(result, S_OK);
        return engine;
    }

    static void SetSpeechNumber(LPCWSTR value, DWORD number) {
        TempDevice::SetDword(kSpeechKey, value, number);
    }
    static void SetDisplayTime(const WString& ms) {
        TempDevice::SetText(kSpeechKey, u"DialogDisplayTime", ms);
    }
    static WString SpeechText(LPCWSTR value) { return TempDevice::QueryText(kSpeechKey, value); }
    static WString LastOperation() { return SpeechText(u"LastOperation"); }

    TempDevice device;
    std::string install_output;
};

}  // namespace vsd::engine::testing
