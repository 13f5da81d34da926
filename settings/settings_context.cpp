/*
 * Takes and releases the resources that the settings screens share. Init goes step by step and
 * returns false at the first required one that fails, leaving those already taken for Shutdown to
 * release. The mutex comes early, so a second start gives up before it opens the contacts, the tag
 * database or the engine.
 */
#include "settings/settings_context.h"

#include "common/debug_log.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "engine/engine_settings.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"
#include "settings/program_services.h"

namespace vsd::settings {

SettingsContext::SettingsContext() : settings_message_(RegisterWindowMessageW(kSettingsMessage)) {}

SettingsContext::~SettingsContext() {
    // Inside a destructor this runs this class's Shutdown, even if a derived class overrides it.
    // It is often a second call, after the one in SettingsProgram::Run.
    Shutdown();
}

bool SettingsContext::Init(HINSTANCE instance) {
    instance_ = instance;
    SetLogFile(u"\\KRMSetting.txt", 0);
    if (!mutex_.Create(kSettingsMutex))
        return false;
    // Creating a mutex that already exists succeeds as well; only the last error tells the cases
    // apart, so no other call may come between.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        PostMessageW(HWND_BROADCAST, settings_message_, kSettingsToFront, 0);
        return false;
    }
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    program_folder_ = folder;
    if (!contacts.Open(nullptr, false))
        return false;
    database_.Reset(VSDDB_Init(program_folder_.c_str()));
    if (!database_)
        return false;
    // If this key cannot be opened, the members keep their initial values: SIM mode 1 and no
    // enable page.
    RegistryKey speech;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Speech", 0, KEY_READ, speech.Receive()) ==
        ERROR_SUCCESS) {
        support_sim_ = engine::ReadNumberSetting(speech.get(), u"SupportSIM", 1);
        enable_page_ = engine::ReadNumberSetting(speech.get(), u"EnableDisablePage", 0);
    }
    StartSyncService(program_folder_);
    if (!controller.EnsureEngine())
        return false;
    // The icons come from the resource module; without it the screens work and show no icons.
    if (!resource_module)
        resource_module.Reset(LoadLibraryW((program_folder_ + u"\\" + kResourceModuleName).c_str()));
    const WString texts_path =
        program_folder_.empty() ? WString(u"\\Windows\\Halvo_COM.ini") : program_folder_ + u"\\Halvo_COM.ini";
    texts.SetPath(texts_path.c_str());
    return true;
}

void SettingsContext::Shutdown() {
    // Stopped first, while the engine is still held.
    controller.StopOperation();
    controller.ReleaseEngine();
    resource_module.Reset();
    contacts.Close();
    database_.Reset();
    mutex_.Close();
    CloseLog();
}

}  // namespace vsd::settings
