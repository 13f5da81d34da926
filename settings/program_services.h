// The settings program's dealings outside its pages: the sync service, switching voice dialing on and off
// through the hardware key's entry in the shell's key table, and the help viewer.
#pragma once

#include "common/sync_service.h"
#include "platform/core/text.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd::settings {

inline void StartSyncService(const WString& program_folder) {
    EnsureSyncService(program_folder.c_str());
}

// WM_WININICHANGE wParam that makes the shell reload its hardware key assignments.
inline constexpr WPARAM SPI_APPBUTTONCHANGE = 228;

// LaunchAPEnable of HKLM\Software\OEM\VoiceCommand: a DWORD or decimal text; missing counts as on.
bool IsVoiceDialEnabled();
// Voice dialing on: LaunchAPEnable 1, the key's command back from its ResetCmd, Flags 0, and the shell told.
void EnableVoiceDial();
// Voice dialing off: LaunchAPEnable 0, the key's command, BtnWnd and WndCls cleared, Flags 9, the shell told.
void DisableVoiceDial();
// The key of the hardware key's entry: "Software\Microsoft\Shell\Keys\" and VSDHotKey of the speech key.
WString HotKeyPath();

// Opens "\Windows\VSD.htm" at `topic` in "peghelp.exe"; nothing when the file is missing.
void ShowHelp(const WString& topic);

}  // namespace vsd::settings
