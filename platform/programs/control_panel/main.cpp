// ctlpnl.exe, the phone's control panel ("Settings").
#include "platform/fs/modules.h"
#include "platform/programs/control_panel/control_panel_window.h"

int main() {
    if (vsd::programs::ControlPanelWindow::Create(GetModuleHandleW(nullptr)) == nullptr)
        return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
