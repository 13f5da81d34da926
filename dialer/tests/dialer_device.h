// Test support for the voice dialer: a fresh device with the suite and the dialer installed, contacts, tag
// database lists and trained tags, the dialer started as a process of the device, and what it left behind:
// the speaker's files, the screen, the windows, the device's files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "dialer/dialer_window.h"
#include "platform/audio/microphone.h"
#include "platform/audio/speaker.h"
#include "platform/core/text.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string Run(const std::string& line) {
    return RunCommand(line);
}

// A recording of the spoken-digit set.
inline std::string Digit(int digit, int repetition, const char* speaker = "jackson") {
    return std::string(VSD_SPEECH_DIR) + "/" + std::to_string(digit) + "_" + speaker + "_" +
           std::to_string(repetition) + ".wav";
}

struct Options {
    DWORD clock_rate = 1;
    bool fast_audio = true;
};

class DialerDevice {
  public:
    explicit DialerDevice(const char* tag, Options options = {}) {
        root_ = MakeTempDevice(tag, &error_);
        if (root_.empty())
            return;
        SetNumber(HKEY_LOCAL_MACHINE, u"System\\Device", u"ClockRate", options.clock_rate);
        output_ = Tool("install --from " VSD_BINARY_DIR "/lib");
        // The sync service would rewrite the lists this test writes: it is not registered here.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Services\\BrindleService");
        SetText(HKEY_LOCAL_MACHINE, kSpeech, u"ModelFilePath", u"\\Windows");
        Tool(std::string("audio config --pacing ") + (options.fast_audio ? "fast" : "realtime"));
    }
    ~DialerDevice() {
        for (const UniqueHandle& process : processes_) {
            if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
                TerminateProcess(process.get(), 1);
        }
        processes_.clear();
        if (root_.empty())
            return;
        Tool("shutdown");
        Tool("stop-server");
        std::error_code ec;
        fs::remove_all(root_, ec);
        SetDeviceRootForProcess({});
    }
    DialerDevice(const DialerDevice&) = delete;
    DialerDevice& operator=(const DialerDevice&) = delete;

    bool ok() const { return !root_.empty() && output_.find("(failed)") == std::string::npos; }
    std::string error() const { return error_ + output_; }
    const fs::path& root() const { return root_; }
    fs::path Windows() const { return root_ / "fs" / "Windows"; }

    std::string Tool(const std::string& arguments) const {
        return Run("VSD_DEVICE='" + root_.string() + "' " VSD_BINARY_DIR "/bin/vsd-device " + arguments);
    }

    static constexpr const WCHAR* kSpeech = u"Software\\Microsoft\\Speech";
    static void SetNumber(HKEY root, const WCHAR* key, const WCHAR* name, DWORD value) {
        SetRegistryNumber(root, key, name, value);
    }
    static void SetText(HKEY root, const WCHAR* key, const WCHAR* name, std::u16string_view value) {
        SetRegistryText(root, key, name, value);
    }

    // A contact by the device tool ("--mobile 123" ...); its item identifier.
    DWORD AddContact(const std::string& fields) const {
        return static_cast<DWORD>(std::stoul(Tool("contacts add " + fields), nullptr, 16));
    }

    // A tag {category, target} trained into the model file from a recording.
    bool Train(std::uint32_t category, std::uint32_t target, const std::string& recording) const {
        const std::string padded = (root_ / "train.wav").string();
        const std::string id = std::to_string(category) + ":" + std::to_string(target);
        return Run(VSD_BINARY_DIR "/bin/vtag pad '" + recording + "' '" + padded + "'").find("(failed)") ==
                   std::string::npos &&
               Run(VSD_BINARY_DIR "/bin/vtag train --model '" + Windows().string() + "' --id " + id + " '" +
                   padded + "'")
                       .find("(failed)") == std::string::npos;
    }

    // The tags of the model file as the recognizer tool lists them.
    std::string Tags() const {
        return Run(VSD_BINARY_DIR "/bin/vtag list --model '" + Windows().string() + "'");
    }

    // One tag database list written as the sync service writes it: {id, name, data text}.
    struct Record {
        std::int32_t id;
        WString name;
        WString data;
    };
    bool WriteList(int kind, const std::vector<Record>& records) const {
        std::vector<VSDDBObject> objects;
        std::vector<WString> names, data;
        for (const Record& r : records) {
            names.push_back(r.name);
            data.push_back(r.data);
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            VSDDBObject o{};
            o.id = records[i].id;
            o.nameLength = static_cast<std::uint8_t>(names[i].size());
            o.isProgram = kind == VSDDB_KIND_APP ? 1 : 0;
            o.flags = static_cast<std::uint16_t>(data[i].empty() ? 0 : (data[i].size() + 1) * 2);
            o.name = names[i].data();
            o.data = data[i].empty() ? nullptr : reinterpret_cast<BYTE*>(data[i].data());
            objects.push_back(o);
        }
        const UniqueTagDatabase handle(VSDDB_Init(u"\\Windows"));
        return VSDDB_SaveDBObjectFile(handle.get(), kind, static_cast<int32_t>(objects.size()),
                                      objects.data()) == VSDDB_OK;
    }

    // The stand-in program installed under a device path (\Windows\KRMSetting.exe, ...), and whether it ran.
    bool InstallStandIn(const WString& device_path) const {
        return InstallProgram(VSD_BINARY_DIR "/tests/program_standin", device_path);
    }
    // A host program copied into the device as one of its programs.
    bool InstallProgram(const std::string& host_file, const WString& device_path) const {
        if (Tool("put " + host_file + " '" + ToUtf8(device_path) + "'").find("(failed)") != std::string::npos)
            return false;
        std::string relative = ToUtf8(device_path);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::error_code ec;
        fs::permissions(root_ / "fs" / relative.substr(1), fs::perms::owner_exec, fs::perm_options::add, ec);
        return !ec;
    }
    bool StandInRan(const std::string& name) const {
        return fs::exists(root_ / "fs" / "Temp" / (name + ".started"));
    }

    // The phone's call log, the maker's audio driver messages and what the audio manager heard.
    std::string CallLog() const { return Read(root_ / "phone" / "calls.log"); }
    std::string DriverLog() const { return Read(root_ / "audio" / "driver.log"); }
    std::string AudioManagerLog() const { return Read(root_ / "audio" / "manager.log"); }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Queues an utterance for the virtual microphone.
    static bool Say(const std::string& file) { return audio::QueueUtterance(file).empty(); }
    static std::size_t SpeakerFiles() { return audio::ListSpeakerFiles().size(); }

    // Starts the dialer as the phone's voice key does (the shell's key table), or as a process of its own.
    std::string PressVoiceKey() const { return Tool("key app1"); }
    bool StartDialer() {
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(u"\\Windows\\Quillon.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &process))
            return false;
        const UniqueHandle thread(process.hThread);
        processes_.emplace_back(process.hProcess);
        return true;
    }
    // The exit code of the last dialer started with StartDialer, once it has ended within `seconds`.
    std::optional<DWORD> WaitForExit(double seconds = 30) {
        if (processes_.empty())
            return std::nullopt;
        const HANDLE process = processes_.back().get();
        if (!WaitFor([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, seconds))
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }
    static HWND DialerWindow() { return FindWindowW(dialer::kDialerWindowClass, nullptr); }
    static bool WaitForWindow(double seconds = 20) {
        return WaitFor([] { return DialerWindow() != nullptr && IsWindowVisible(DialerWindow()); }, seconds);
    }
    static bool WaitForNoWindow(double seconds = 30) {
        return WaitFor([] { return DialerWindow() == nullptr; }, seconds);
    }
    // The dialer's child window of a class.
    static HWND Child(const WCHAR* window_class) {
        for (HWND child = GetWindow(DialerWindow(), GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            WCHAR name[64] = {};
            GetClassNameW(child, name, 64);
            if (CompareNoCase(name, window_class) == 0)
                return child;
        }
        return nullptr;
    }
    // The dialer's message box, by its title.
    static HWND MessageBox() { return FindWindowW(u"Dialog", u"Voice Speed Dial"); }

    // Every file of the device's file system with its contents.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "fs")) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), root_ / "fs").string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return files;
    }

    // The screen as the device tool saves it.
    bool Screenshot(const fs::path& file) const {
        return Tool("screen shot '" + file.string() + "'").find("(failed)") == std::string::npos;
    }

  private:
    fs::path root_;
    std::string error_;
    std::string output_;
    std::vector<UniqueHandle> processes_;
};

}  // namespace vsd::testing
