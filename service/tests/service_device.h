// Test and benchmark support: a device with the suite installed, booted by the device tool, and views of what
// the sync service wrote (the tag database files, the model file).
#pragma once

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contracts/suite_names.h"
#include "platform/core/text.h"
#include "platform/registry/registry.h"
#include "platform/testing/device_helpers.h"
#include "platform/testing/temp_device.h"
#include "platform/window/window.h"

namespace vsd::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One record of a list file as its bytes say.
struct ListRecord {
    int32_t id;
    uint16_t flags;
    std::u16string name;
    std::vector<uint8_t> data;
};

// The records of a list file; none when it is missing or its length does not match what it holds.
inline std::optional<std::vector<ListRecord>> ReadList(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 4)
        return std::nullopt;
    uint32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    size_t offset = 4 + 8ull * count;
    if (offset > bytes.size())
        return std::nullopt;
    std::vector<ListRecord> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* header = bytes.data() + 4 + 8 * i;
        std::memcpy(&records[i].id, header, 4);
        std::memcpy(&records[i].flags, header + 6, 2);
        const size_t length = header[4];
        if (offset + 2 * (length + 1) > bytes.size())
            return std::nullopt;
        records[i].name.resize(length);
        std::memcpy(records[i].name.data(), bytes.data() + offset, 2 * length);
        offset += 2 * (length + 1);
    }
    for (auto& record : records) {
        const size_t size = record.flags & 0x03FF;
        if (offset + size > bytes.size())
            return std::nullopt;
        record.data.assign(bytes.begin() + static_cast<long>(offset),
                           bytes.begin() + static_cast<long>(offset + size));
        offset += size;
    }
    if (offset != bytes.size())
        return std::nullopt;
    return records;
}

inline std::vector<std::string> Names(const std::optional<std::vector<ListRecord>>& list) {
    std::vector<std::string> names;
    if (list) {
        for (const auto& record : *list)
            names.push_back(ToUtf8(record.name));
    }
    return names;
}

class ServiceDevice {
  public:
    // A fresh device with the suite installed; the service starts at once and the device's clock runs
    // `clock_rate` times faster than the host's.
    explicit ServiceDevice(const char* tag, DWORD clock_rate = 20, bool ruim = false) {
        root_ = MakeTempDevice(tag, &error_);
        if (root_.empty())
            return;
        output_ = Tool("install --from " VSD_BINARY_DIR "/lib");
        SetNumber(HKEY_LOCAL_MACHINE, u"System\\Device", u"ClockRate", clock_rate);
        SetNumber(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", u"BrindleInitDelay", 0);
        SetText(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", u"ModelFilePath", u"\\Windows");
        if (ruim)
            SetNumber(HKEY_CURRENT_USER, u"ControlPanel\\PhoneExtendFunction\\CDMA", u"FEATURE_RUIM", 1);
    }

    ~ServiceDevice() {
        if (root_.empty())
            return;
        Tool("shutdown");
        Tool("stop-server");
        std::error_code ec;
        fs::remove_all(root_, ec);
        SetDeviceRootForProcess({});
    }

    bool ok() const { return !root_.empty(); }
    const std::string& error() const { return error_; }
    const fs::path& root() const { return root_; }
    fs::path Windows() const { return root_ / "fs" / "Windows"; }
    fs::path StartMenu() const { return Windows() / "Start Menu"; }
    fs::path Programs() const { return StartMenu() / "Programs"; }

    // Runs the device tool; its output, with "(failed)" after it when it failed.
    std::string Tool(const std::string& arguments) const {
        return Run("VSD_DEVICE='" + root_.string() + "' " VSD_BINARY_DIR "/bin/vsd-device " + arguments);
    }
    static std::string Vtag(const std::string& arguments) {
        return Run(VSD_BINARY_DIR "/bin/vtag " + arguments);
    }

    static std::string Run(const std::string& line) { return RunCommand(line); }

    static void SetNumber(HKEY root, const WCHAR* key, const WCHAR* name, DWORD value) {
        SetRegistryNumber(root, key, name, value);
    }
    static void SetText(HKEY root, const WCHAR* key, const WCHAR* name, std::u16string_view value) {
        SetRegistryText(root, key, name, value);
    }

    // Boots and waits for the service's window; the host time it took, or none.
    std::optional<double> Boot(double seconds = 20) {
        const auto start = Clock::now();
        output_ = Tool("boot");
        if (!WaitFor([] { return FindWindowW(kServiceWindowClass, nullptr) != nullptr; }, seconds))
            return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    bool Running() const { return FindWindowW(kServiceWindowClass, nullptr) != nullptr; }
    const std::string& output() const { return output_; }

    std::optional<std::vector<ListRecord>> List(const char* file) const { return ReadList(Windows() / file); }

    long HostPid() const {
        std::ifstream in(root_ / "run" / "services" / "host.pid");
        long pid = 0;
        in >> pid;
        return pid;
    }

    // The engine's model file (\Windows\CommandModel1.bin), through the recognizer tool: tags {category,
    // target} trained from real recordings (a different spoken digit each, at most ten), and the tags it
    // holds.
    struct Tag {
        uint32_t category;
        uint32_t target;
    };
    bool StoreTags(const std::vector<Tag>& tags) const {
        if (tags.size() > 10)
            return false;
        for (size_t i = 0; i < tags.size(); ++i) {
            const std::string digit = VSD_SPEECH_DIR "/" + std::to_string((i * 7) % 10) +
                                      (i % 2 ? "_jackson_0.wav" : "_george_0.wav");
            const std::string recording = (root_ / ("tag" + std::to_string(i) + ".wav")).string();
            const std::string id = std::to_string(tags[i].category) + ":" + std::to_string(tags[i].target);
            if (Vtag("pad '" + digit + "' '" + recording + "'").find("(failed)") != std::string::npos ||
                Vtag("train --model '" + Windows().string() + "' --id " + id + " '" + recording + "'")
                        .find("(failed)") != std::string::npos)
                return false;
        }
        return true;
    }
    bool HasTag(uint32_t category, uint32_t target) const {
        const std::string listed = Vtag("list --model '" + Windows().string() + "'");
        return listed.find(" " + std::to_string(category) + ":" + std::to_string(target) + " ") !=
               std::string::npos;
    }

  private:
    fs::path root_;
    std::string error_;
    std::string output_;
};

// Counts the writes of one file while it lives: closes after writing it, or a finished file renamed to it.
class WriteCounter {
  public:
    explicit WriteCounter(const fs::path& folder, std::string name) : name_(std::move(name)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteCounter() { close(fd_); }
    int Count() {
        alignas(inotify_event) char buffer[8192];
        ssize_t n = 0;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len && name_ == event->name)
                    ++count_;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

  private:
    int fd_ = -1;
    std::string name_;
    int count_ = 0;
};

}  // namespace vsd::testing
