// Quillon.exe, the voice dialer: started by the phone's voice key, it listens once, shows whom it is about to
// call while the engine speaks the tag back, and then dials, starts the program or explains why it cannot.
// A second start while one runs ends at once and leaves the running one alone.
#include "common/debug_log.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "dialer/dialer_state.h"
#include "dialer/dialer_window.h"
#include "platform/fs/modules.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"

namespace vsd::dialer {
namespace {

// The phone wakes up when it was asleep.
void WakeTheDevice() {
    WCHAR state_name[64] = {};
    DWORD flags = 0;
    if (GetSystemPowerState(state_name, 64, &flags) == ERROR_SUCCESS && flags != POWER_STATE_ON)
        SetSystemPowerState(nullptr, POWER_STATE_ON, 0);
}

int RunDialer(HINSTANCE instance, int show_command) {
    const UniqueHandle single(CreateMutexW(nullptr, FALSE, kDialerMutex));
    if (!single || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    SetLogFile(u"\\Quillon.txt", 0);
    RegFlushKey(HKEY_LOCAL_MACHINE);
    WakeTheDevice();

    DialerState state;
    state.instance = instance;
    state.recognition_message = RegisterWindowMessageW(kVoiceRecognitionMessage);
    if (!DialerWindow::Register(instance))
        return 0;
    DialerWindow window(state);
    if (!window.Create(show_command))
        return 0;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CloseLog();
    return static_cast<int>(message.wParam);
}

}  // namespace
}  // namespace vsd::dialer

int main() {
    return vsd::dialer::RunDialer(GetModuleHandleW(nullptr), SW_SHOW);
}
