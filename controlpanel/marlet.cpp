// Marlet.cpl, the control panel applet of the suite: one "Voice Speed Dial" icon that starts the settings
// program, listed only while the Contacts menu extension is registered.
#include <algorithm>

#include "common/debug_log.h"
#include "controlpanel/marlet_applet.h"
#include "platform/fs/modules.h"

namespace vsd {
namespace {

HMODULE g_module = nullptr;

}  // namespace
}  // namespace vsd

using namespace vsd;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        g_module = instance;
        vsd::SetLogFile(u"\\Marlet.txt", 0);
    } else if (reason == DLL_PROCESS_DETACH) {
        vsd::CloseLog();
    }
    return TRUE;
}

LONG CPlApplet(HWND, UINT message, LPARAM parameter1, LPARAM parameter2) {
    const vsd::MarletApplet applet(g_module);
    switch (message) {
        case CPL_INIT:
            vsd::MarletApplet::RegisterGroup();
            return vsd::MarletApplet::ExtensionRegistered() ? 1 : 0;
        case CPL_GETCOUNT:
            return 1;
        case CPL_NEWINQUIRE: {
            auto* record = reinterpret_cast<NEWCPLINFO*>(parameter2);
            if (parameter1 != 0 || record == nullptr)
                return 1;
            applet.FillRecord(*record);
            return 0;
        }
        case CPL_DBLCLK:
            applet.StartSettingsProgram();  // a missing program is not reported
            return 0;
        case CPL_IDNAME: {
            auto* name = reinterpret_cast<WCHAR*>(parameter2);
            if (parameter1 != 0 || name == nullptr)
                return 1;
            const vsd::WStringView id(vsd::kMarletIdName);
            std::copy(id.begin(), id.end(), name);
            name[id.size()] = 0;
            return 0;
        }
        default:
            return 0;
    }
}

}  // extern "C"
