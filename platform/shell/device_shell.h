// The device's shell, \Windows\shell32.exe: the resident program of the phone that owns the hardware keys'
// table, the audio manager's window and the phone (platform/cell/phone.h). It is started on demand (by the
// device tool, by a call request) and ends by itself once the device has been idle for a while: no call in
// progress and no window of another program for 10 s (VSD_SHELL_IDLE_MS).
//
// The key table is HKLM\Software\Microsoft\Shell\Keys: one subkey per key, named "40" and the key's code in
// two hex digits ("40C1" is the first application key); its default value is the command the key runs (a
// device path, optionally quoted, optionally with arguments) and "Flags" (REG_DWORD) 0 while the key is
// assigned. The shell reads the table when it starts and again when it hears WM_WININICHANGE with
// SPI_APPBUTTONCHANGE (SystemParametersInfoW with that action broadcasts it), so a re-assigned key starts the
// new program at once.
#pragma once

#include <map>
#include <optional>

#include "platform/core/text.h"
#include "platform/core/types.h"
#include "platform/fs/system.h"  // SPI_APPBUTTONCHANGE
#include "platform/window/window.h"

inline constexpr UINT WM_HOTKEY = 0x0312;  // wParam the key's id, lParam MAKELPARAM(modifiers, key)
inline constexpr UINT WM_WININICHANGE = WM_SETTINGCHANGE;

namespace vsd {

inline constexpr WCHAR kShellProgram[] = u"\\Windows\\shell32.exe";
inline constexpr WCHAR kShellKeysWindowClass[] = u"HHTaskBar";  // takes the hardware keys
inline constexpr WCHAR kShellKeysKey[] = u"Software\\Microsoft\\Shell\\Keys";
inline constexpr UINT kFirstApplicationKey = 0xC1;  // app1 .. app6
inline constexpr UINT kLastApplicationKey = 0xC6;

// The shell's key table as it was read.
class KeyTable {
  public:
    // Reads every entry of the table; entries without a command, or with non-zero Flags, are left out.
    void Load();
    // The command assigned to the key (its virtual-key code), if any.
    std::optional<WString> CommandFor(UINT key) const;
    std::size_t size() const { return commands_.size(); }

    // The key an entry's name stands for ("40C1" -> 0xC1); nothing for another name.
    static std::optional<UINT> KeyOfEntry(WStringView name);

  private:
    std::map<UINT, WString> commands_;
};

// A command line split into the program and its arguments: `"\Windows\A.exe" -x` or `\Windows\A.exe -x`.
// The program is everything up to the first blank unless it is quoted.
struct ProgramCommand {
    WString program;
    WString arguments;
};
ProgramCommand SplitProgramCommand(WStringView command);

// Starts the shell unless it runs, and waits (host time, up to 10 s) for its windows; false when it cannot
// start (not installed, or it ended).
bool EnsureShellRunning();
// Asks a running shell to end (a call in progress is cut off) and waits up to 10 s for it; true when no shell
// runs afterwards.
bool ShutDownShell();

}  // namespace vsd
