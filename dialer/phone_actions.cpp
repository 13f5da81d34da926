/*
 * Connects the dialer to programs and services outside it through the registry, named events,
 * process starts and a library loaded at run time. The functions share no state, and failures are
 * not reported: an unreadable phone status counts as not busy, and the launching and dialing
 * functions return nothing. LaunchSettings and PlaceCall block their caller while they wait.
 */
#include "dialer/phone_actions.h"

#include <cstring>

#include "common/start_program.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "dialer/dialer_rules.h"
#include "platform/audio/mmsystem.h"
#include "platform/cell/tapi.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/sync/sync.h"

namespace vsd::dialer {
namespace {

constexpr DWORD kSettingsWaitStepMs = 200;
constexpr int kSettingsWaitSteps = 15;
constexpr DWORD kAfterCallMs = 2000;
constexpr UINT kAudioDriverPath = 1025;

}  // namespace

WString ModuleFolder() {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(nullptr, folder, MAX_PATH);
    return folder;
}

bool IsPhoneBusy() {
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Phone", 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS)
        return false;
    // The size check rejects a value shorter than four bytes, which the registry call would also
    // report as a success.
    DWORD status = 0, type = 0, size = sizeof status;
    const bool read = RegQueryValueExW(key.get(), u"Status", nullptr, &type, reinterpret_cast<BYTE*>(&status),
                                       &size) == ERROR_SUCCESS &&
                      size == sizeof status;
    return read && PhoneStatusIsBusy(status);
}

void LaunchSettings() {
    if (!StartProgram((ModuleFolder() + u"\\KRMSetting.exe").c_str()) &&
        !StartProgram(u"\\Windows\\KRMSetting.exe"))
        return;
    // This opens the event if it already exists and creates it otherwise. Being manual-reset, it
    // stays set, so a signal given before the wait starts still ends it.
    const UniqueHandle sheet_up(CreateEventW(nullptr, TRUE, FALSE, kEventSettingsActive));
    if (!sheet_up)
        return;
    for (int step = 0; step < kSettingsWaitSteps; ++step) {
        if (WaitForSingleObject(sheet_up.get(), kSettingsWaitStepMs) == WAIT_OBJECT_0)
            break;
    }
}

void PlaceCall(const WString& number, const WString& name) {
    if (const UniqueHandle make_call(OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventMakeCall)); make_call)
        SetEvent(make_call.get());
    // The library stays loaded while the dialer runs: the call it has started may still be using it.
    if (HMODULE cellcore = LoadLibraryW(u"cellcore.dll"); cellcore != nullptr) {
        // The function is looked up by ordinal, not by name. If the library or the export is
        // missing, no call is requested, but the pause and the audio message below still follow.
        if (auto request = reinterpret_cast<TapiRequestMakeCallFunction>(
                GetProcAddressW(cellcore, MAKEINTRESOURCEW(kTapiRequestMakeCallOrdinal)));
            request != nullptr) {
            request(number.c_str(), nullptr, name.c_str(), nullptr);  // the phone reports on its own
        }
    }
    Sleep(kAfterCallMs);
    waveOutMessage(reinterpret_cast<HWAVEOUT>(std::uintptr_t{0}), kAudioDriverPath, 0, 0xFFFF);
}

}  // namespace vsd::dialer
