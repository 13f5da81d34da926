// What the suite's programs ask about the phone: its platform, whether it is locked, and the numbers of
// HKEY_LOCAL_MACHINE\Software\Microsoft\Speech that the programs read as settings.
#pragma once

#include "platform/core/types.h"

namespace vsd {

// The platform text ("PocketPC" in it) of the device.
bool IsPocketPcPlatform();

// Whether the phone is locked: "Lock" of HKLM\System\State on Pocket PC or on systems above version 4, else
// "L" of HKCU\ControlPanel\Phone.
bool IsDeviceLocked(bool pocket_pc);

// A value of HKLM\Software\Microsoft\Speech as a signed number: a REG_DWORD, or a REG_SZ read as decimal
// text. False when missing or of another kind.
bool ReadSpeechSigned(const WCHAR* name, long long* value);
// The same as a DWORD; `fallback` when missing or unreadable.
DWORD ReadSpeechNumber(const WCHAR* name, DWORD fallback);

}  // namespace vsd
