// ctlpnl.exe, the phone's control panel ("Settings").
#include "platform/fs/modules.h"
#include "platform/programs/control_panel/control_panel_window.h"
#include "platform/programs/message_loop.h"

// Returns 1 when no window could be made; otherwise runs until the window's WM_DESTROY posts the
// quit message.
int main() {
    if (vsd::programs::ControlPanelWindow::Create(GetModuleHandleW(nullptr)) == nullptr)
        return 1;
    return vsd::programs::RunMessageLoop();
}
