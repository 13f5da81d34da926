/*
 * Reads and writes the registry values that switch voice dialing, and opens the help viewer.
 * Switching touches two places: the setting that the enable page reads back, and the hardware
 * key's entry, whose command is restored or emptied. The shell is told last, so that it reloads
 * the finished entry. Failed writes are not reported to the caller.
 */
#include "settings/program_services.h"

#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "engine/engine_settings.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"

namespace vsd::settings {
namespace {

constexpr const WCHAR* kVoiceCommandKey = u"Software\\OEM\\VoiceCommand";
constexpr const WCHAR* kLaunchEnable = u"LaunchAPEnable";

// A REG_SZ value of up to MAX_PATH characters; empty when the key or the value is missing or of another type.
WString ReadText(HKEY key, LPCWSTR name) {
    WCHAR text[MAX_PATH + 1] = {};
    // The size offered is one character less than the zeroed buffer, so a value stored without a
    // terminator still ends properly. A value too long for it fails the query and reads as empty.
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    if (key == nullptr ||
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

// A key of HKEY_LOCAL_MACHINE opened (created) for writing, closed when it goes.
class WritableKey {
  public:
    // Creates the key when it is missing. If that fails the handle stays empty, the setters do
    // nothing and Text gives an empty string.
    explicit WritableKey(const WString& path) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, key_.Receive(), nullptr) != ERROR_SUCCESS)
            key_.Reset();
    }

    void SetNumber(LPCWSTR name, DWORD value) {
        if (key_)
            RegSetValueExW(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value);
    }
    // The byte count includes the terminator, as REG_SZ data should: an empty text is written as 2
    // bytes.
    void SetText(LPCWSTR name, const WString& text) {
        if (key_)
            RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    WString Text(LPCWSTR name) const { return ReadText(key_.get(), name); }

  private:
    RegistryKey key_;
};

void TellTheShell() {
    // Posted rather than sent, so a window that does not respond cannot hold up the caller.
    PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_APPBUTTONCHANGE, 0);
}

}  // namespace

bool IsVoiceDialEnabled() {
    RegistryKey key;
    // A key that cannot be opened counts as on, in line with the default of 1 for a missing value.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVoiceCommandKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return true;
    return engine::ReadNumberSetting(key.get(), kLaunchEnable, 1) != 0;
}

WString HotKeyPath() {
    RegistryKey speech;
    WString name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_READ, speech.Receive()) ==
        ERROR_SUCCESS)
        name = ReadText(speech.get(), u"VSDHotKey");
    return u"Software\\Microsoft\\Shell\\Keys\\" + name;
}

void EnableVoiceDial() {
    WritableKey(kVoiceCommandKey).SetNumber(kLaunchEnable, 1);
    {
        // The inner scope closes the key before the shell is told.
        WritableKey key(HotKeyPath());
        // A null name means the key's default value, which holds the command. DisableVoiceDial
        // empties that value but leaves ResetCmd alone, so the command can be restored after any
        // number of switches.
        key.SetText(nullptr, key.Text(u"ResetCmd"));
        key.SetNumber(u"Flags", 0);
    }
    TellTheShell();
}

void DisableVoiceDial() {
    WritableKey(kVoiceCommandKey).SetNumber(kLaunchEnable, 0);
    {
        WritableKey key(HotKeyPath());
        key.SetText(nullptr, u"");
        key.SetNumber(u"Flags", 9);
        key.SetNumber(u"BtnWnd", 0);
        key.SetText(u"WndCls", u"");
    }
    TellTheShell();
}

void ShowHelp(const WString& topic) {
    WCHAR windows[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, windows, CSIDL_WINDOWS, FALSE))
        return;
    // The existence test needs the bare path; "#" and the topic are added only afterwards, because
    // they are not part of the file's name.
    const WString file = WString(windows) + u"\\VSD.htm";
    if (!FileExists(file.c_str()))
        return;
    const WString command_line = file + u"#" + topic;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(u"peghelp.exe", command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       nullptr, &process)) {
        const UniqueHandle thread(process.hThread), viewer(process.hProcess);  // the viewer runs on its own
    }
}

}  // namespace vsd::settings
