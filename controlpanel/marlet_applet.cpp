/*
 * Finds the applet's display name and the path of the settings program by probing files anew at
 * each call, so an edited text file takes effect without a reload. An existing text file in the
 * module's own folder ends both searches, even when it lacks the entry asked for; otherwise the
 * place below Program Files comes before the Windows folder, and a built-in constant closes the
 * search. FillRecord builds on DisplayName, StartSettingsProgram on SettingsProgramPath. The two
 * registry methods need no object.
 */
#include "controlpanel/marlet_applet.h"

#include <algorithm>

#include "common/start_program.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"

namespace vsd {
namespace {

// Where the suite lies below \\Program Files when it is not installed in \\Windows.
constexpr const WCHAR* kSuiteBelowProgramFiles = u"\\Quendar\\VoiceSpeedDial";
constexpr DWORD kTextCapacity = MAX_PATH;

WString SpecialFolder(int folder) {
    WCHAR path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, path, folder, FALSE))
        return {};
    return path;
}

WString ValueOf(TextResourceFile& file, LPCWSTR key, LPCWSTR default_text) {
    WCHAR text[kTextCapacity] = {};
    file.GetValue(nullptr, key, default_text, text, kTextCapacity, FALSE, FALSE);
    return text;
}

// Cuts the text to capacity - 1 characters and ends it with a zero. The capacity must be at least
// 1, because 0 - 1 would wrap to a huge length.
void CopyCut(const WString& text, WCHAR* destination, std::size_t capacity) {
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), length, destination);
    destination[length] = 0;
}

}  // namespace

void MarletApplet::RegisterGroup() {
    RegistryKey panel;
    // The parent key is opened, not created, so on a device without it nothing is written.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kControlPanelKey, 0, 0, panel.Receive()) != ERROR_SUCCESS)
        return;
    RegistryKey applet;
    DWORD disposition = 0;
    if (RegCreateKeyExW(panel.get(), kMarletIdName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, applet.Receive(), &disposition) == ERROR_SUCCESS) {
        const DWORD group = 0;
        RegSetValueExW(applet.get(), u"Group", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&group),
                       sizeof group);
        RegFlushKey(applet.get());
    }
}

bool MarletApplet::ExtensionRegistered() {
    RegistryKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kContactMenuSummaryToolsKey, 0, 0, key.Receive()) ==
           ERROR_SUCCESS;
}

WString MarletApplet::TextFilePath() const {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(module_, folder, MAX_PATH);
    return WString(folder) + kMarletTextFile;
}

WString MarletApplet::DisplayName() const {
    TextResourceFile file;
    if (const WString own = TextFilePath(); FileExists(own.c_str())) {
        file.SetPath(own.c_str());
        return ValueOf(file, kMarletDisplayNameEntry, kMarletDefaultName);
    }
    // The first file that exists decides. If its text is empty, the built-in name is returned and
    // the second file is not tried.
    for (const WString& engine_texts :
         {SpecialFolder(CSIDL_PROGRAM_FILES) + kSuiteBelowProgramFiles + kEngineTextFileName,
          SpecialFolder(CSIDL_WINDOWS) + kEngineTextFileName}) {
        if (!FileExists(engine_texts.c_str()))
            continue;
        file.SetPath(engine_texts.c_str());
        WCHAR name[kTextCapacity] = {};
        file.GetLocalizedValue(u"VoiceSpeedDial", name, kTextCapacity);
        return name[0] != 0 ? WString(name) : WString(kMarletDefaultName);
    }
    return kMarletDefaultName;
}

WString MarletApplet::SettingsProgramPath() const {
    if (const WString own = TextFilePath(); FileExists(own.c_str())) {
        TextResourceFile file;
        file.SetPath(own.c_str());
        // The configured path is returned without a check that the program exists;
        // StartSettingsProgram's result shows whether it could be started.
        return ValueOf(file, kMarletSettingsEntry, kSettingsProgramName);
    }
    for (const WString& installed :
         {SpecialFolder(CSIDL_PROGRAM_FILES) + kSuiteBelowProgramFiles + u"\\" + kSettingsProgramName,
          SpecialFolder(CSIDL_WINDOWS) + u"\\" + kSettingsProgramName}) {
        if (FileExists(installed.c_str()))
            return installed;
    }
    // Neither place has the program, yet the bare name still gives StartSettingsProgram something
    // to try.
    return kSettingsProgramName;
}

void MarletApplet::FillRecord(NEWCPLINFO& record) const {
    const WString name = DisplayName();
    record.dwSize = sizeof(NEWCPLINFO);
    record.dwFlags = 0;
    record.dwHelpContext = 0;
    record.lData = kMarletAppletData;
    record.hIcon = LoadIconW(module_, MAKEINTRESOURCEW(kMarletIconId));
    // One name fills both fields, each cut to its own size: 70 characters become 31 in szName and
    // 63 in szInfo.
    CopyCut(name, record.szName, std::size(record.szName));
    CopyCut(name, record.szInfo, std::size(record.szInfo));
    record.szHelpFile[0] = 0;
}

bool MarletApplet::StartSettingsProgram() const {
    return StartProgram(SettingsProgramPath().c_str());
}

}  // namespace vsd
