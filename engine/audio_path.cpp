#include "engine/audio_path.h"

#include <cstdint>

#include "common/unique_handle.h"
#include "engine/engine_settings.h"
#include "platform/audio/mmsystem.h"
#include "platform/registry/registry.h"

namespace vsd::engine {
namespace {

// The driver message that asks whether capture runs through a Bluetooth headset.
constexpr UINT kDriverQueryBluetooth = 109;
constexpr DWORD kSystemBluetoothAudio = 0x20;

// Reads a 32-bit value of a HKEY_LOCAL_MACHINE key into `value` (left alone on failure); returns the status
// of the open or the query.
LONG QueryWord(LPCWSTR key_name, LPCWSTR value_name, DWORD& value) {
    RegistryKey key;
    const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, key.Receive());
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key.get(), value_name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
}

}  // namespace

std::int32_t DetectAudioPath() {
    DWORD bluetooth = 0;
    QueryWord(u"System\\State\\Hardware", u"Bluetooth", bluetooth);
    if (bluetooth & kSystemBluetoothAudio) {
        return kAudioPathSystemState;
    }
    DWORD maker_flag = 0;
    if (QueryWord(u"SOFTWARE\\OEM\\VoiceCommand", u"VoiceCmdEnable", maker_flag) == ERROR_SUCCESS) {
        return maker_flag == 1 ? kAudioPathMakerRegistry : kAudioPathDevice;
    }
    DWORD engine_flag = 0;
    if (QueryWord(kSpeechKey, u"AudioPathIsBlueTooth", engine_flag) == ERROR_SUCCESS) {
        return engine_flag == 1 ? kAudioPathEngineRegistry : kAudioPathDevice;
    }
    if (waveInMessage(reinterpret_cast<HWAVEIN>(std::uintptr_t{0}), kDriverQueryBluetooth, 0, 0) == 1) {
        return kAudioPathDriver;
    }
    return kAudioPathDevice;
}

}  // namespace vsd::engine
