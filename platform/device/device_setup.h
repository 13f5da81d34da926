// Creating a device, and the check that programs needing one make.
//
// The device's own properties (version, platform type, OEM text, UI language) are registry values of
// HKEY_LOCAL_MACHINE\System\Device (platform/registry/registry.h); a new device gets their defaults.
#pragma once

#include <filesystem>
#include <string>

namespace vsd {

// Creates a fresh device at `root`: the folders of the phone (\Windows, \Windows\Start Menu\Programs,
// \Windows\Help, \Program Files, \My Documents, \Temp), the host folders run, sim, phone and audio, the
// registry with the device's default settings, the contacts database with its libraries
// (platform/contacts/contact_database.h), and the device's own programs and libraries in \Windows: the shell
// shell32.exe, the help viewer peghelp.exe and the cellular library cellcore.dll. An existing device is kept
// unless `force`, which empties it first; a directory that is not a device and not empty is never touched.
// False with a message on failure.
bool CreateDevice(const std::filesystem::path& root, bool force, std::string* error);

// For programs that need an existing device: true when there is one; otherwise prints
// "no device at ROOT; create one with `./vsd create`" to standard error and returns false.
bool RequireDevice();

}  // namespace vsd
