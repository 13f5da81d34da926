// Which device this process belongs to, and where the device keeps each of its parts on the host.
//
// A device is one host directory (the device root), named by the environment variable VSD_DEVICE, or by
// default $XDG_DATA_HOME/vsd/device (~/.local/share/vsd/device). Everything the phone would keep lives below
// it.
#pragma once

#include <filesystem>

namespace vsd {

std::filesystem::path DeviceRoot();            // absolute; not required to exist
std::filesystem::path DeviceFileSystemRoot();  // ROOT/fs: "\" of the device
std::filesystem::path DeviceRunDir();          // ROOT/run: sockets, shared memory, process ids
std::filesystem::path DeviceRegistryFile();    // ROOT/registry.db

// True when the device root holds a created device (its fs folder exists).
bool DeviceExists();

// Overrides the device of this process (tests); an empty path returns to the environment's choice.
void SetDeviceRootForProcess(const std::filesystem::path& root);

}  // namespace vsd
