// SettingsContext: everything the settings program holds for its life: the texts, the contact store, the
// voice tag controller and its engine, the resource module, the tag database, the single-instance mutex and
// the values read at start-up. One per process, made before the program's entry runs its start-up.
#pragma once

#include "common/named_mutex.h"
#include "common/unique_handle.h"
#include "contracts/tag_database.h"
#include "controls/tag_context.h"
#include "platform/core/text.h"
#include "platform/core/types.h"

namespace vsd::settings {

class SettingsContext : public TagContext {
  public:
    SettingsContext();
    virtual ~SettingsContext();
    SettingsContext(const SettingsContext&) = delete;
    SettingsContext& operator=(const SettingsContext&) = delete;

    // False when the program is not to go on: a second instance (told to come to the front), no mutex, no
    // contact store, no tag database or no engine.
    virtual bool Init(HINSTANCE instance);
    // Releases everything Init took, in the reverse order; harmless after a failed or no Init.
    virtual void Shutdown();

    HINSTANCE instance() const { return instance_; }
    VSDDBHandle database() const { return database_.get(); }
    UINT settings_message() const { return settings_message_; }
    // 0: no SIM page; 1 or 2: the SIM page's display mode.
    int support_sim() const { return support_sim_; }
    bool enable_page() const { return enable_page_ != 0; }
    // The program's folder ("\Windows"), without a trailing backslash.
    const WString& program_folder() const { return program_folder_; }

  private:
    HINSTANCE instance_ = nullptr;
    UniqueTagDatabase database_;
    NamedMutex mutex_;
    UINT settings_message_ = 0;
    int support_sim_ = 1;
    int enable_page_ = 0;
    WString program_folder_;
};

// The resource module's file name, looked for in the program's folder.
inline constexpr const WCHAR* kResourceModuleName = u"FernickRes.dll";

}  // namespace vsd::settings
