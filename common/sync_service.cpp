#include "common/sync_service.h"

#include "common/text_resource.h"
#include "contracts/suite_names.h"
#include "platform/services/services.h"
#include "platform/shell/process.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

constexpr int kMoreLooks = 11;
constexpr DWORD kLookIntervalMs = 100;

bool StartService(LPCWSTR program_folder) {
    const WString stand_alone = WString(program_folder) + u"\\Brindle.exe";
    if (FileExists(stand_alone.c_str())) {
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(stand_alone.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &process))
            return false;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }
    const HANDLE service = ActivateService(kServicePrefix, 0);
    if (service == nullptr)
        return false;
    CloseHandle(service);
    return true;
}

}  // namespace

bool EnsureSyncService(LPCWSTR program_folder) {
    HWND window = FindWindowW(kServiceWindowClass, nullptr);
    if (window == nullptr) {
        if (!StartService(program_folder))
            return false;
        window = FindWindowW(kServiceWindowClass, nullptr);
        for (int look = 0; window == nullptr && look < kMoreLooks; ++look) {
            Sleep(kLookIntervalMs);
            window = FindWindowW(kServiceWindowClass, nullptr);
        }
    }
    return window != nullptr && PostMessageW(window, MSG_START_NOW, 0, 0) != FALSE;
}

}  // namespace vsd
