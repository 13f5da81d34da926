/*
 * Works out the device's root directory and derives the other paths from it. An override set in
 * this process wins over the environment, which is read again on each call while no override is
 * set, so paths are not cached here.
 */
#include "platform/core/device.h"

#include <cstdlib>
#include <mutex>

namespace vsd {
namespace {

std::mutex g_lock;
std::filesystem::path g_override;

std::filesystem::path FromEnvironment() {
    // A variable that is set but empty counts as unset and falls through to the next choice.
    if (const char* env = std::getenv("VSD_DEVICE"); env && *env)
        return std::filesystem::absolute(env);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::filesystem::path(data) / "vsd" / "device";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "vsd" / "device";
}

}  // namespace

std::filesystem::path DeviceRoot() {
    std::lock_guard guard(g_lock);
    return g_override.empty() ? FromEnvironment() : g_override;
}

std::filesystem::path DeviceFileSystemRoot() {
    return DeviceRoot() / "fs";
}
std::filesystem::path DeviceRunDir() {
    return DeviceRoot() / "run";
}
std::filesystem::path DeviceRegistryFile() {
    return DeviceRoot() / "registry.db";
}

bool DeviceExists() {
    // With the error code overload, a missing or unreadable folder answers false instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_directory(DeviceFileSystemRoot(), ec);
}

void SetDeviceRootForProcess(const std::filesystem::path& root) {
    std::lock_guard guard(g_lock);
    // An empty path stays empty because DeviceRoot takes that as no override.
    g_override = root.empty() ? root : std::filesystem::absolute(root);
}

}  // namespace vsd
