// KRMSetting.exe, the settings program: the owner trains, plays and deletes voice tags for contacts, SIM
// entries and programs, and switches voice speed dial on and off.
#include "platform/fs/modules.h"
#include "settings/settings_context.h"
#include "settings/settings_program.h"

int main() {
    vsd::settings::SettingsContext context;
    return vsd::settings::SettingsProgram(context).Run(GetModuleHandleW(nullptr));
}
