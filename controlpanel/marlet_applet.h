// What the control panel applet decides, apart from the control panel's messages: its display name, where the
// settings program lies, its group registration and whether the Contacts menu extension is there.
#pragma once

#include "platform/core/text.h"
#include "platform/core/types.h"
#include "platform/shell/cpl.h"

namespace vsd {

inline constexpr int kMarletIconId = 100;
inline constexpr LONG_PTR kMarletAppletData = 100;
inline constexpr const WCHAR* kMarletIdName = u"Marlet";
inline constexpr const WCHAR* kMarletDefaultName = u"Voice Speed Dial";
inline constexpr const WCHAR* kMarletTextFile = u"\\Marlet.ini";
inline constexpr const WCHAR* kMarletDisplayNameEntry = u"CPL_DisplayName";
inline constexpr const WCHAR* kMarletSettingsEntry = u"KRMSetting";
inline constexpr const WCHAR* kSettingsProgramName = u"KRMSetting.exe";

// The applet's own folder (that of `module`) decides where "\Marlet.ini" is looked for.
class MarletApplet {
  public:
    explicit MarletApplet(HMODULE module) : module_(module) {}

    // HKEY_LOCAL_MACHINE\ControlPanel\Marlet, Group = 0; registry errors are ignored.
    static void RegisterGroup();
    // True when the Contacts menu extension's key is there.
    static bool ExtensionRegistered();

    // "\Marlet.ini"'s "CPL_DisplayName", else the engine's localized "VoiceSpeedDial", else the built-in
    // name.
    WString DisplayName() const;
    // The settings program: "\Marlet.ini"'s "KRMSetting", else the first installed one, else the bare name.
    WString SettingsProgramPath() const;
    // Fills the record of applet 0 with the name, the icon and the applet data.
    void FillRecord(NEWCPLINFO& record) const;
    // Starts the settings program; false when it could not be started (nothing else happens then).
    bool StartSettingsProgram() const;

  private:
    WString TextFilePath() const;
    HMODULE module_;
};

}  // namespace vsd
