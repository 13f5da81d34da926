// The engine's error box: the text of a failed operation from the engine's text file, recorded in the
// registry, told by "VOICECOMMANDERROR" and two beeps, and shown in a message box that closes itself after
// "DialogDisplayTime" ms.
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

inline constexpr const WCHAR* kTextFileName = kEngineTextFileName;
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

}  // namespace vsd::engine
