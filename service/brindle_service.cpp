// BrindleService.dll: the stream-interface entry points the service host calls (prefix SDM), the library
// entry and the service thread.
#include <atomic>

#include "common/debug_log.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/fs/modules.h"
#include "platform/services/services.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"
#include "service/service_settings.h"
#include "service/sync_service.h"

namespace vsd {
namespace {

constexpr DWORD kInitWaitMs = 3000;
constexpr DWORD kDeinitWaitMs = 10000;
// Bounds the number of one-second passes in ServiceThread, so a device whose desktop window never
// appears still gets the service after about 92 seconds.
constexpr int kLongestDesktopWaitSeconds = 92;
constexpr const WCHAR* kLogFile = u"\\Brindle.txt";

UniqueHandle g_thread;

// Waits for the desktop, creates the service window and pumps messages. The stop flag is read at
// every stage before the window exists, since until then SDM_Deinit has no window to post to.
DWORD ServiceThread(LPVOID) {
    SyncService& service = SyncService::Get();
    if (service.stop())
        return 0;
    const DWORD delay = vsd::ConfiguredInitialisationDelay();
    vsd::SetInitialisationDelay(delay);
    for (int seconds = 0; seconds < kLongestDesktopWaitSeconds; ++seconds) {
        if (service.stop())
            return 0;
        const bool desktop = FindWindowW(u"DesktopExplorerWindow", nullptr) != nullptr;
        // Both conditions must hold, and the delay counts in whole seconds: 5500 ms gives 5500 /
        // 1000 = 5, so the earliest exit comes after five sleeps.
        if (desktop && static_cast<DWORD>(seconds) >= delay / 1000)
            break;
        Sleep(1000);
    }
    if (service.stop())
        return 0;
    vsd::SetInitialisationDelay(0);
    vsd::SetLogFile(kLogFile, 0);
    if (!service.CreateServiceWindow()) {
        vsd::CloseLog();
        return 0;
    }
    MSG msg{};
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop for both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    vsd::CloseLog();
    return 0;
}

}  // namespace
}  // namespace vsd

using namespace vsd;

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        vsd::SetLogFile(kLogFile, 0);
        SyncService::Get().SetInstance(instance);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        vsd::CloseLog();
    }
    return TRUE;
}

DWORD SDM_Init(DWORD) {
    SyncService& service = SyncService::Get();
    // A thread whose window exists is taken as running; one without a window gets three seconds to
    // end. If it does not, no second thread is started and the host still gets 1.
    if (g_thread && (FindWindowW(vsd::kServiceWindowClass, nullptr) != nullptr ||
                     WaitForSingleObject(g_thread.get(), kInitWaitMs) != WAIT_OBJECT_0))
        return 1;
    // Must come before CreateThread, because ServiceThread returns at once when it finds the flag
    // set.
    service.stop() = false;
    g_thread.Reset(CreateThread(nullptr, 0, ServiceThread, nullptr, 0, nullptr));
    return 1;
}

BOOL SDM_Deinit(DWORD) {
    SyncService& service = SyncService::Get();
    // Set before the window is looked up, so that a thread still waiting for the desktop leaves at
    // its next check.
    service.stop() = true;
    if (!g_thread)
        return TRUE;
    if (service.window() != nullptr)
        PostMessageW(service.window(), WM_COMMAND, 1, 0);
    // On a timeout the handle is kept, so a later SDM_Init or SDM_Deinit can still wait for the
    // same thread.
    if (WaitForSingleObject(g_thread.get(), kDeinitWaitMs) != WAIT_OBJECT_0)
        return FALSE;
    g_thread.Reset();
    service.ForgetWindow();
    return TRUE;
}

DWORD SDM_Open(DWORD, DWORD, DWORD) {
    return 1;
}

BOOL SDM_Close(DWORD context) {
    SDM_Deinit(context);
    return TRUE;
}

// Read, Write and Seek do nothing.
DWORD SDM_Read(DWORD, LPVOID, DWORD) {
    return 0;
}
DWORD SDM_Write(DWORD, LPCVOID, DWORD) {
    return 0;
}
DWORD SDM_Seek(DWORD, long, DWORD) {
    return 0;
}

BOOL SDM_IOControl(DWORD, DWORD code, BYTE*, DWORD, BYTE* out, DWORD out_size, DWORD*) {
    if (code != IOCTL_SERVICE_STATUS)
        return FALSE;
    if (out != nullptr && out_size != 0) {
        // Clears at most four bytes and never more than the caller's buffer holds: an out_size of
        // 2 clears two.
        for (DWORD i = 0; i < out_size && i < 4; ++i)
            out[i] = 0;
    }
    return TRUE;
}

}  // extern "C"
