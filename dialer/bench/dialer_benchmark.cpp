// The voice dialer's latencies on a device, with real processes and real-time audio:
// - from the voice key's program start (the shell's CreateProcessW) to the start beep on the speaker, the
//   engine's creation and initialisation included (goal: under 300 ms);
// - from the end of the spoken name to the dial text on the screen with 250 tags in the model. The recognizer
//   decides once 30 frames (300 ms) of background have followed the name, so the measure starts there: the
//   end of the name's audio plus 300 ms; it ends when the tag's playback begins, which the dialer starts 50
//   ms after it has put up the dial text (goal: under 100 ms between the two, measured as that difference).
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/core/text.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::dialer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vsd::testing::RunCommand;

std::string Digit(int digit, const char* speaker, int repetition) {
    return std::string(VSD_SPEECH_DIR) + "/" + std::to_string(digit) + "_" + speaker + "_" +
           std::to_string(repetition) + ".wav";
}

double Seconds(const std::string& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr)
        return 0;
    sf_close(sound);
    return static_cast<double>(info.frames) / info.samplerate;
}

// A device with the suite installed, `tags` contacts with a mobile number and a voice tag for each.
class Device {
  public:
    explicit Device(int tags) {
        root_ = vsd::testing::MakeTempDevice("dialer-bench");
        Tool("install --from " VSD_BINARY_DIR "/lib");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Services\\BrindleService");
        vsd::testing::SetRegistryText(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", u"ModelFilePath",
                                      u"\\Windows");
        vsd::testing::SetRegistryNumber(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", u"ModelSize",
                                        2097152);
        const fs::path cards = root_ / "contacts.vcf";
        {
            std::ofstream out(cards, std::ios::binary);
            for (int i = 0; i < tags; ++i)
                out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person;" << i << ";;;\r\nTEL;TYPE=CELL:0170 "
                    << 1000 + i << "\r\nEND:VCARD\r\n";
        }
        Tool("contacts import '" + cards.string() + "'");
        std::vector<unsigned long> contacts;
        const std::string listed = Tool("contacts list");
        for (std::size_t at = 0; at < listed.size(); at = listed.find('\n', at) + 1) {
            contacts.push_back(std::stoul(listed.substr(at), nullptr, 16));
            if (listed.find('\n', at) == std::string::npos)
                break;
        }
        const char* speakers[] = {"jackson", "george", "nicolas"};
        const std::string model = (root_ / "fs" / "Windows").string();
        const std::string padded = (root_ / "tag.wav").string();
        int trained = 0;
        for (int rep = 0; rep < 20 && trained < tags && trained < static_cast<int>(contacts.size()); ++rep) {
            for (int s = 0; s < 3 && trained < tags; ++s) {
                for (int d = 0; d < 10 && trained < tags; ++d) {
                    if (trained >= static_cast<int>(contacts.size()))
                        break;
                    const std::string id = "2:" + std::to_string(contacts[static_cast<std::size_t>(trained)]);
                    RunCommand(VSD_BINARY_DIR "/bin/vtag pad '" + Digit(d, speakers[s], rep) + "' '" +
                               padded + "'");
                    if (RunCommand(VSD_BINARY_DIR "/bin/vtag train --size 2097152 --model '" + model +
                                   "' --id " + id + " '" + padded + "'")
                            .find("(failed)") == std::string::npos)
                        ++trained;
                }
            }
        }
        trained_ = trained;
        Tool("audio config --pacing realtime");
    }
    ~Device() {
        Tool("shutdown");
        Tool("stop-server");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Tool(const std::string& arguments) const {
        return RunCommand("VSD_DEVICE='" + root_.string() + "' " VSD_BINARY_DIR "/bin/vsd-device " +
                          arguments);
    }
    int trained() const { return trained_; }

    // Starts the dialer; the process handle.
    vsd::UniqueHandle Start() const {
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(u"\\Windows\\Quillon.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &process))
            return {};
        const vsd::UniqueHandle thread(process.hThread);
        return vsd::UniqueHandle(process.hProcess);
    }
    static std::size_t Played() { return vsd::audio::ListSpeakerFiles().size(); }
    // Polls every 0.5 ms for up to 30 s; false when the condition never came.
    static bool WaitFor(const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
    static void End(const vsd::UniqueHandle& process) {
        if (HWND window = FindWindowW(u"Quendar Quillon", nullptr); window != nullptr)
            PostMessageW(window, WM_CLOSE, 0, 0);
        WaitForSingleObject(process.get(), 20000);
    }

  private:
    fs::path root_;
    int trained_ = 0;
};

void BM_VoiceKeyToBeep(benchmark::State& state) {
    static Device device(1);
    for (auto _ : state) {
        const std::size_t before = Device::Played();
        const auto start = Clock::now();
        const vsd::UniqueHandle dialer = device.Start();
        if (!Device::WaitFor([&] { return Device::Played() > before; })) {
            state.SkipWithError("no beep");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        Device::End(dialer);
    }
}
BENCHMARK(BM_VoiceKeyToBeep)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EndOfNameToDialText(benchmark::State& state) {
    static Device device(static_cast<int>(state.range(0)));
    const std::string name = Digit(0, "jackson", 30);
    const double name_seconds = Seconds(name);
    for (auto _ : state) {
        const std::size_t before = Device::Played();
        const vsd::UniqueHandle dialer = device.Start();
        fs::path queued;
        if (!Device::WaitFor([&] { return Device::Played() > before; }) ||  // the beep: listening
            !vsd::audio::QueueUtterance(name, &queued).empty() ||
            !Device::WaitFor([&] { return !fs::exists(queued); })) {  // the microphone starts saying it
            state.SkipWithError("the dialer did not listen");
            break;
        }
        const auto decided = Clock::now() + std::chrono::duration<double>(name_seconds + 0.3);
        if (!Device::WaitFor([&] { return Device::Played() > before + 1; })) {  // the tag spoken back
            state.SkipWithError("nothing was recognized");
            break;
        }
        const double to_playback = std::chrono::duration<double>(Clock::now() - decided).count();
        state.SetIterationTime(to_playback - 0.05);
        WaitForSingleObject(dialer.get(), 20000);
        device.Tool("phone hangup");
    }
    state.counters["tags"] = device.trained();
}
BENCHMARK(BM_EndOfNameToDialText)->Arg(250)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vsd::dialer

BENCHMARK_MAIN();
