// What the engine asks about the phone: its platform and whether it is locked.
#pragma once

namespace vsd::engine {

// The platform text ("PocketPC" in it) of the device.
bool IsPocketPcPlatform();

// Whether the phone is locked: "Lock" of HKLM\System\State on Pocket PC or on systems above version 4, else
// "L" of HKCU\ControlPanel\Phone.
bool IsDeviceLocked(bool pocket_pc);

}  // namespace vsd::engine
