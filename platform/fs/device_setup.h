// Creating a device, and the fixed properties it reports (version, platform type, OEM text, UI language).
//
// The properties live in ROOT/device.ini, UTF-8 lines "Key=Value" ('#' starts a comment):
//   Version=5.1          major.minor of the operating system
//   Build=1              build number
//   PlatformType=PocketPC
//   OemInfo=Quendar Virtual Phone
//   UILanguage=0x0409    LANGID, hexadecimal with 0x or decimal
// A missing file or key gives the default above. Every system query reads them through ReadDeviceProperties.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd {

struct DeviceProperties {
    DWORD version_major = 5;
    DWORD version_minor = 1;
    DWORD build_number = 1;
    WString platform_type = u"PocketPC";
    WString oem_info = u"Quendar Virtual Phone";
    LANGID ui_language = 0x0409;
};

// The properties of this process's device (defaults for what the device does not say).
DeviceProperties ReadDeviceProperties();
// Sets one property of this process's device; false with a message for an unknown key, a bad value or a
// device that does not exist.
bool WriteDeviceProperty(std::string_view key, std::string_view value, std::string* error);

// Creates a fresh device at `root`: the folders of the phone (\Windows, \Windows\Start Menu\Programs,
// \Windows\Help, \Program Files, \My Documents, \Storage Card, \Temp), the host folders run, sim, phone and
// audio, and device.ini with the default properties. An existing device is kept unless `force`, which empties
// it first; a directory that is not a device and not empty is never touched. False with a message on failure.
bool CreateDevice(const std::filesystem::path& root, bool force, std::string* error);

// For programs that need an existing device: true when there is one; otherwise prints
// "no device at ROOT; create one with `./vsd create`" to standard error and returns false.
bool RequireDevice();

}  // namespace vsd
