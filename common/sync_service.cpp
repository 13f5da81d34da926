/*
 * Finds the sync service by its window class, starts the service if that window is missing, and
 * posts it the start request.
 */
#include "common/sync_service.h"

#include "common/start_program.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "platform/services/services.h"
#include "platform/sync/sync.h"

namespace vsd {
namespace {

constexpr int kMoreLooks = 11;
constexpr DWORD kLookIntervalMs = 100;

bool StartService(LPCWSTR program_folder) {
    const WString stand_alone = WString(program_folder) + u"\\Brindle.exe";
    if (FileExists(stand_alone.c_str()))
        return StartProgram(stand_alone.c_str());
    // The handle serves just to tell success and is closed on return.
    const UniqueHandle service(ActivateService(kServicePrefix, 0));
    return static_cast<bool>(service);
}

}  // namespace

bool EnsureSyncService(LPCWSTR program_folder) {
    HWND window = FindWindowW(kServiceWindowClass, nullptr);
    if (window == nullptr) {
        if (!StartService(program_folder))
            return false;
        window = FindWindowW(kServiceWindowClass, nullptr);
        // Up to 11 pauses of 100 ms follow the first look, about 1.1 seconds at most.
        for (int look = 0; window == nullptr && look < kMoreLooks; ++look) {
            Sleep(kLookIntervalMs);
            window = FindWindowW(kServiceWindowClass, nullptr);
        }
    }
    // Posting does not wait: true means the request was queued, not carried out.
    return window != nullptr && PostMessageW(window, MSG_START_NOW, 0, 0) != FALSE;
}

}  // namespace vsd
