/*
 * Shows a failed operation's text in a message box that a second thread closes again.
 * ShowEngineError finds title and message in the text file, records the message, sets the event
 * and beeps, then starts DialogAutoCloser and blocks in MessageBoxW. The two threads meet in
 * ErrorBoxState: title and owner are in place before the closer starts, and the closer finds the
 * box by that owner or, failing that, by the title.
 */
#include "engine/error_box.h"

#include <cstdio>
#include <cstring>

#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "contracts/suite_names.h"
#include "engine/engine_settings.h"
#include "engine/voice_events.h"
#include "engine/wave_player.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/fs/modules.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "recognizer/types.h"

namespace vsd::engine {
namespace {

constexpr DWORD kBeepGapMs = 60;
constexpr int kCloserSearches = 12;
constexpr DWORD kCloserPollMs = 100;
constexpr DWORD kCloserJoinMs = 5000;

WString Format(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return FromUtf8(text);
}

struct DialogSearch {
    HWND owner;
    HWND found;
};

// EnumWindows callback. GetParent gives the owner of a top-level popup, so a dialog belonging to
// another window is passed over. Returning FALSE ends the enumeration at the first match.
BOOL FindOwnedDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    WCHAR class_name[32] = {};
    GetClassNameW(window, class_name, 32);
    if (CompareNoCase(class_name, u"Dialog") == 0 && GetParent(window) == search->owner &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Finds the engine's message box and closes it after the configured display time.
DWORD DialogAutoCloser(LPVOID parameter) {
    ErrorBoxState& state = *static_cast<ErrorBoxState*>(parameter);
    const auto display_ms = static_cast<DWORD>(ReadDialogDisplayTime());
    for (int i = 0; i < kCloserSearches && state.message_box.load() == nullptr; ++i) {
        // Waits before looking, because this thread is started before MessageBoxW has created the
        // box; twelve rounds allow it about 1.2 s to appear.
        Sleep(kCloserPollMs);
        DialogSearch search{state.owner.load(), nullptr};
        EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            state.message_box.store(search.found);
        }
    }
    HWND by_title = FindWindowW(u"Dialog", state.title);
    HWND box = state.message_box.load() != nullptr ? state.message_box.load() : by_title;
    if (box == nullptr) {
        return 1;
    }
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32 ms. The loop also ends early if the user closes the box.
    const DWORD start = GetTickCount();
    while (IsWindow(box) && GetTickCount() - start < display_ms) {
        Sleep(kCloserPollMs);
    }
    if (IsWindow(box)) {
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

}  // namespace

LPCWSTR ErrorTextKey(std::int32_t code) {
    switch (code) {
        case status::kNoEnabledTags:
            return u"Msg2";
        case status::kRejected:
            return u"Msg3";
        case status::kNoSpeech:
            return u"Msg4";
        case status::kSpeechTooLong:
            return u"Msg5";
        case status::kModelFull:
            return u"Msg8";
        default:
            return u"Msg1";
    }
}

void EngineTextFilePath(HMODULE module, bool localize, WCHAR* path, DWORD capacity) {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(module, folder, MAX_PATH);
    WString plain = WString(folder) + kTextFileName;
    if (localize && !FileExists(plain.c_str())) {
        ResolveLocalizedFileName(plain.c_str(), path, capacity);
        return;
    }
    plain.resize(std::min<std::size_t>(plain.size(), capacity - 1));
    std::memcpy(path, plain.c_str(), (plain.size() + 1) * sizeof(WCHAR));
}

void ShowEngineError(ErrorBoxState& state, HMODULE module, bool pocket_pc, std::int32_t code,
                     bool avoid_bluetooth) {
    WCHAR path[MAX_PATH] = {};
    EngineTextFilePath(module, false, path, MAX_PATH);
    TextResourceFile texts;
    texts.SetPath(path);

    const LANGID language = GetUserDefaultUILanguage();
    const LPCWSTR key = ErrorTextKey(code);
    // The same state can serve several errors, so the previous title is cleared first.
    std::memset(state.title, 0, sizeof state.title);
    WCHAR message[kErrorMessageCapacity] = {};

    // A language id holds the primary language in its low 10 bits and the sublanguage above them.
    // For 0x0407 the sections are "0x07, 0x01", "0x0407" and "0x07", followed by English, "0x09".
    const WString sections[] = {Format("0x%02x, 0x%02x", language & 0x3FFu, unsigned{language} >> 10),
                                Format("0x%04x", language), Format("0x%02x", language & 0x3FFu), u"0x09"};
    for (const WString& section : sections) {
        texts.GetValue(section.c_str(), u"Title", nullptr, state.title, kErrorTitleCapacity, FALSE, FALSE);
        texts.GetValue(section.c_str(), key, nullptr, message, kErrorMessageCapacity, FALSE, FALSE);
        if (message[0] != 0) {
            break;
        }
    }
    if (message[0] == 0) {
        texts.GetValue(nullptr, u"Title", nullptr, state.title, kErrorTitleCapacity, FALSE, FALSE);
        texts.GetValue(nullptr, key, nullptr, message, kErrorMessageCapacity, FALSE, FALSE);
    }
    if (state.title[0] == 0) {
        texts.GetValue(u"0x09", u"Title", nullptr, state.title, kErrorTitleCapacity, FALSE, FALSE);
    }
    if (state.title[0] == 0) {
        std::memcpy(state.title, u"   ", 4 * sizeof(WCHAR));
    }
    if (message[0] == 0) {
        return;
    }

    RegistryKey speech;
    // Recorded before the event is set, so a program woken by the event finds the new text.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, speech.Receive()) == ERROR_SUCCESS) {
        WriteTextSetting(speech.get(), u"SAPI_Error", message);
        WriteTextSetting(speech.get(), u"SAPI_Error_Type", key);
        RegFlushKey(speech.get());
    }
    SetNamedEvent(kEventVoiceError);
    PlayBeep(avoid_bluetooth, state.beep_volume);
    Sleep(kBeepGapMs);
    PlayBeep(avoid_bluetooth, state.beep_volume);

    // A handle left from the previous box would end the closer's search at once.
    state.message_box.store(nullptr);
    HWND owner = nullptr;
    if (!pocket_pc) {
        owner = GetDesktopWindow();
        state.owner.store(owner);
    } else {
        // Here the owner comes from the state, and it must be stored anew for each box because it
        // is cleared once the box is done.
        owner = state.owner.load();
        if (!IsWindow(owner)) {
            return;
        }
    }
    // The closer has to start first because MessageBoxW returns only when the box is gone; if the
    // thread cannot be created, no box is shown. The wait afterwards gives the closer up to 5 s to
    // finish with `state`.
    if (const UniqueHandle closer(CreateThread(nullptr, 0, DialogAutoCloser, &state, 0, nullptr)); closer) {
        MessageBoxW(owner, message, state.title, MB_OK);
        WaitForSingleObject(closer.get(), kCloserJoinMs);
    }
    state.owner.store(nullptr);
}

}  // namespace vsd::engine
