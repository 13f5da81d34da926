// What the engine does outside its recognizer: the named events for other voice software, the platform and
// lock checks, the self-closing error box with its beeps, and the system records written when an engine
// object goes (its version and the languages of its text file).
#pragma once

#include <atomic>
#include <cstdint>

#include "contracts/suite_names.h"
#include "platform/core/types.h"
#include "platform/window/window.h"

namespace vsd::status {
// The error box's own code for a model file without room for another tag.
inline constexpr std::int32_t kModelFull = -17;
}  // namespace vsd::status

namespace vsd::engine {

inline constexpr const WCHAR* kTextFileName = u"\\Halvo_COM.ini";
inline constexpr DWORD kErrorTitleCapacity = 64;
inline constexpr DWORD kErrorMessageCapacity = 260;

// The part of an engine object that its error box uses; shared between the thread that shows the box and the
// thread that closes it.
struct ErrorBoxState {
    std::atomic<HWND> message_box{nullptr};
    std::atomic<HWND> owner{nullptr};
    WCHAR title[kErrorTitleCapacity] = {};
    int beep_volume = 100;
};

// The platform text ("PocketPC" in it) of the device.
bool IsPocketPcPlatform();

// Opens the event or creates it (manual reset, not signalled), sets it and closes the handle. False when it
// can be neither opened nor created.
bool SetNamedEvent(LPCWSTR name);
// Resets an existing event; false (and nothing created) when there is none.
bool ResetNamedEvent(LPCWSTR name);

// Whether the phone is locked: "Lock" of HKLM\System\State on Pocket PC or on systems above version 4, else
// "L" of HKCU\ControlPanel\Phone.
bool IsDeviceLocked(bool pocket_pc);

// The key of the error text for a controller code ("Msg1" ... "Msg8").
LPCWSTR ErrorTextKey(std::int32_t code);

// The engine's text file: the folder of `module` plus "\Halvo_COM.ini"; with `localize`, its language variant
// when the plain file is missing.
void EngineTextFilePath(HMODULE module, bool localize, WCHAR* path, DWORD capacity);

// Tells the user about a failed operation: records the text, sets "VOICECOMMANDERROR", beeps twice and shows
// a message box that closes itself after "DialogDisplayTime" ms. Without a text nothing at all happens; on
// Pocket PC without a valid owner window there is no box.
void ShowEngineError(ErrorBoxState& state, HMODULE module, bool pocket_pc, std::int32_t code,
                     bool avoid_bluetooth);

// Writes "Quendar SAPI Version" from the module's version resource.
void WriteEngineVersion(HMODULE module);

// Creates "Software\Microsoft\Speech\Language" once, with one value per language that the text file has a
// section for.
void RegisterTextLanguages(HMODULE module);

}  // namespace vsd::engine
