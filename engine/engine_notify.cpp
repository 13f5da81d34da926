/*
 * Carries the engine's results outside through registry values, named events, beeps and a message
 * box. ShowEngineError is the centre: it picks a text by error code and UI language, records it,
 * signals the event, beeps, and shows the box while a second thread, DialogAutoCloser, finds that
 * box and confirms it after the display time. Both threads work on one ErrorBoxState, which must
 * stay alive until the closer has ended. The other entry points check the platform and lock state,
 * or record the module's version and the languages of its text file.
 */
#include "engine/engine_notify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/disk_file.h"
#include "common/text_resource.h"
#include "common/unique_handle.h"
#include "engine/engine_settings.h"
#include "engine/wave_player.h"
#include "platform/core/text.h"
#include "platform/core/time.h"
#include "platform/fs/modules.h"
#include "platform/fs/system.h"
#include "platform/registry/registry.h"
#include "platform/sync/sync.h"
#include "platform/version/version.h"
#include "recognizer/types.h"

namespace vsd::engine {
namespace {

constexpr DWORD kBeepGapMs = 60;
// Times the poll interval, this limits the search for the box to about 1.2 seconds, well inside
// the 5 seconds that ShowEngineError waits for the closer.
constexpr int kCloserSearches = 12;
constexpr DWORD kCloserPollMs = 100;
constexpr DWORD kCloserJoinMs = 5000;

// The header is searched for as plain text, so brackets, the space after the comma and the case of
// hex digits must match the file exactly.
struct LanguageEntry {
    const WCHAR* header;  // searched for in the text file
    const WCHAR* name;    // the value name under the Language key
};

// The order is the order of the values written.
constexpr std::array<LanguageEntry, 70> kLanguages = {{
    {u"[0x04, 0x01]", u"Traditional Chinese"},
    {u"[0x04, 0x02]", u"Simplified Chinese"},
    {u"[0x09]", u"English"},
    {u"[0x07]", u"German"},
    {u"[0x06]", u"Danish"},
    {u"[0x13]", u"Dutch"},
    {u"[0x0c]", u"French"},
    {u"[0x10]", u"Italy"},
    {u"[0x0a]", u"Spanish"},
    {u"[0x18]", u"Romanian"},
    {u"[0x1b]", u"Slovak"},
    {u"[0x05]", u"Czech"},
    {u"[0x0e]", u"Hungarian"},
    {u"[0x15]", u"Polish"},
    {u"[0x1f]", u"Turkish"},
    {u"[0x16]", u"Portuguese"},
    {u"[0x1d]", u"Swedish"},
    {u"[0x1a]", u"Croatian"},
    {u"[0x0b]", u"Finnish"},
    {u"[0x14]", u"Norwegian"},
    {u"[0x36]", u"Afrikaans"},
    {u"[0x1c]", u"Albanian"},
    {u"[0x01]", u"Arabic"},
    {u"[0x2b]", u"Armenian"},
    {u"[0x4d]", u"Assamese"},
    {u"[0x2c]", u"Azeri"},
    {u"[0x2d]", u"Basque"},
    {u"[0x23]", u"Belarusian"},
    {u"[0x45]", u"Bengali"},
    {u"[0x02]", u"Bulgarian"},
    {u"[0x03]", u"Catalan"},
    {u"[0x25]", u"Estonian"},
    {u"[0x38]", u"Faeroese"},
    {u"[0x29]", u"Farsi"},
    {u"[0x37]", u"Georgian"},
    {u"[0x08]", u"Greek"},
    {u"[0x47]", u"Gujarati"},
    {u"[0x0d]", u"Hebrew"},
    {u"[0x39]", u"Hindi"},
    {u"[0x0f]", u"Icelandic"},
    {u"[0x21]", u"Indonesian"},
    {u"[0x11]", u"Japanese"},
    {u"[0x4b]", u"Kannada"},
    {u"[0x60]", u"Kashmiri"},
    {u"[0x3f]", u"Kazak"},
    {u"[0x57]", u"Konkani"},
    {u"[0x12]", u"Korean"},
    {u"[0x26]", u"Latvian"},
    {u"[0x27]", u"Lithuanian"},
    {u"[0x2f]", u"Macedonian"},
    {u"[0x3e]", u"Malay"},
    {u"[0x4c]", u"Malayalam"},
    {u"[0x58]", u"Manipuri"},
    {u"[0x4e]", u"Marathi"},
    {u"[0x61]", u"Nepali"},
    {u"[0x48]", u"Oriya"},
    {u"[0x46]", u"Punjabi"},
    {u"[0x19]", u"Russian"},
    {u"[0x4f]", u"Sanskrit"},
    {u"[0x59]", u"Sindhi"},
    {u"[0x24]", u"Slovenian "},
    {u"[0x41]", u"Swahili"},
    {u"[0x49]", u"Tamil"},
    {u"[0x44]", u"Tatar"},
    {u"[0x4a]", u"Telugu"},
    {u"[0x1e]", u"Thai"},
    {u"[0x22]", u"Ukrainian"},
    {u"[0x20]", u"Urdu"},
    {u"[0x43]", u"Uzbek"},
    {u"[0x2a]", u"Vietnamese"},
}};

// Reads a 32-bit value of at least 4 bytes; false when the key or the value is missing or shorter.
bool ReadFlag(HKEY root, LPCWSTR key_name, LPCWSTR value_name, DWORD* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // A value longer than 64 bytes makes the query fail and counts as unreadable. The type is not
    // checked: the first 4 bytes are taken as the number. On failure the caller's value stays as
    // it was.
    BYTE data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const bool ok =
        RegQueryValueExW(key, value_name, nullptr, &type, data, &size) == ERROR_SUCCESS && size >= 4;
    RegCloseKey(key);
    if (ok) {
        std::memcpy(value, data, sizeof *value);
    }
    return ok;
}

void SetText(HKEY key, LPCWSTR name, LPCWSTR text) {
    // The registry wants the size in bytes with the terminator: "Msg1" gives (4 + 1) * 2 = 10. The
    // text must not be null.
    const auto bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

// For short formats only, as results beyond 31 characters are cut. A format with one number simply
// ignores b.
WString Format(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return FromUtf8(text);
}

// Takes the wanted owner into the enumeration and brings the match back. It can live on the
// closer's stack because EnumWindows returns only after its last callback.
struct DialogSearch {
    HWND owner;
    HWND found;
};

BOOL FindOwnedDialog(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    WCHAR class_name[32] = {};
    GetClassNameW(window, class_name, 32);
    // The owner test keeps dialogs of other windows from being closed by mistake. Returning FALSE
    // stops the enumeration at the first match.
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
        // Sleeping first gives the box time to appear, since this thread is started before
        // MessageBoxW is called.
        Sleep(kCloserPollMs);
        DialogSearch search{state.owner.load(), nullptr};
        EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            state.message_box.store(search.found);
        }
    }
    // The title is the fallback when no dialog with the expected owner turned up; a box found by
    // owner takes precedence.
    HWND by_title = FindWindowW(u"Dialog", state.title);
    HWND box = state.message_box.load() != nullptr ? state.message_box.load() : by_title;
    if (box == nullptr) {
        return 1;
    }
    const DWORD start = GetTickCount();
    // The display time counts from here, not from when the box opened. Unsigned subtraction
    // survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is still 32 ms. The loop also ends
    // early if the user closes the box.
    while (IsWindow(box) && GetTickCount() - start < display_ms) {
        Sleep(kCloserPollMs);
    }
    if (IsWindow(box)) {
        // Has the same effect as pressing OK, so MessageBoxW returns in the other thread. Posting
        // avoids waiting for that thread.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    return 0;
}

}  // namespace

bool IsPocketPcPlatform() {
    WCHAR platform[50] = {};
    // The 100 is the buffer size in bytes, 50 characters of 2 bytes each. A failed call counts as
    // not being a Pocket PC.
    return SystemParametersInfoW(SPI_GETPLATFORMTYPE, 100, platform, 0) &&
           WStringView(platform).find(u"PocketPC") != WStringView::npos;
}

bool SetNamedEvent(LPCWSTR name) {
    UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
    if (!event) {
        // Manual reset keeps the event signalled until ResetNamedEvent. Windows drops a named
        // event with its last handle, so the signal lasts only while some program holds the event
        // open.
        event.Reset(CreateEventW(nullptr, TRUE, FALSE, name));
        if (!event) {
            return false;
        }
    }
    EventModify(event.get(), EVENT_SET);
    return true;
}

bool ResetNamedEvent(LPCWSTR name) {
    const UniqueHandle event(OpenEventW(EVENT_ALL_ACCESS, FALSE, name));
    if (!event) {
        return false;
    }
    EventModify(event.get(), EVENT_RESET);
    return true;
}

bool IsDeviceLocked(bool pocket_pc) {
    OSVERSIONINFOW version{};
    // GetVersionExW needs the structure size filled in beforehand. If the call fails, the system
    // counts as not newer.
    version.dwOSVersionInfoSize = sizeof version;
    const bool newer = GetVersionExW(&version) && version.dwMajorVersion > 4;
    DWORD value = 0;
    const bool read = pocket_pc || newer ? ReadFlag(HKEY_LOCAL_MACHINE, u"System\\State", u"Lock", &value)
                                         : ReadFlag(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"L", &value);
    // A missing or unreadable value reports the phone as unlocked.
    return read && value != 0;
}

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
            // Every code without a text of its own shares the general message.
            return u"Msg1";
    }
}

void EngineTextFilePath(HMODULE module, bool localize, WCHAR* path, DWORD capacity) {
    WCHAR folder[MAX_PATH] = {};
    GetModuleDirectory(module, folder, MAX_PATH);
    WString plain = WString(folder) + kTextFileName;
    // The localized name is looked up only when the plain file is absent. Without localize the
    // plain path is returned whether or not the file exists.
    if (localize && !FileExists(plain.c_str())) {
        ResolveLocalizedFileName(plain.c_str(), path, capacity);
        return;
    }
    // Cuts an overlong path so that the terminator still fits; capacity must be at least 1.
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
    std::memset(state.title, 0, sizeof state.title);
    WCHAR message[kErrorMessageCapacity] = {};

    // The low 10 bits of a language id are the primary language, the rest the sublanguage. The
    // sections run from exact to general, with English last: 0x0804 tries "0x04, 0x02", "0x0804",
    // "0x04" and "0x09".
    const WString sections[] = {Format("0x%02x, 0x%02x", language & 0x3FFu, unsigned{language} >> 10),
                                Format("0x%04x", language), Format("0x%02x", language & 0x3FFu), u"0x09"};
    for (const WString& section : sections) {
        texts.GetValue(section.c_str(), u"Title", nullptr, state.title, kErrorTitleCapacity, FALSE, FALSE);
        texts.GetValue(section.c_str(), key, nullptr, message, kErrorMessageCapacity, FALSE, FALSE);
        // The message alone decides which section wins, so the title may still be empty after the
        // loop and has its own fallbacks below.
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
        // Copies three spaces and the terminator, so the closer has a title to search for.
        std::memcpy(state.title, u"   ", 4 * sizeof(WCHAR));
    }
    if (message[0] == 0) {
        return;
    }

    HKEY speech = nullptr;
    // The records are written and flushed before the event is set, so a program that wakes on it
    // can already read them. If the key cannot be opened, the user is still told.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, &speech) == ERROR_SUCCESS) {
        SetText(speech, u"SAPI_Error", message);
        SetText(speech, u"SAPI_Error_Type", key);
        RegFlushKey(speech);
        RegCloseKey(speech);
    }
    SetNamedEvent(kEventVoiceError);
    PlayBeep(avoid_bluetooth, state.beep_volume);
    Sleep(kBeepGapMs);
    PlayBeep(avoid_bluetooth, state.beep_volume);

    // The closer searches only while this is null; a handle left from an earlier box would make it
    // skip the search.
    state.message_box.store(nullptr);
    HWND owner = nullptr;
    if (!pocket_pc) {
        // The closer compares each dialog's parent with state.owner, so the owner must be stored
        // before the thread starts. On Pocket PC the caller has to have set it.
        owner = GetDesktopWindow();
        state.owner.store(owner);
    } else {
        owner = state.owner.load();
        if (!IsWindow(owner)) {
            return;
        }
    }
    // Without a closer thread no box is shown, as nothing would close it. MessageBoxW blocks until
    // the box is gone; the wait then lets the closer finish with state before the owner is
    // cleared.
    if (const UniqueHandle closer(CreateThread(nullptr, 0, DialogAutoCloser, &state, 0, nullptr)); closer) {
        MessageBoxW(owner, message, state.title, MB_OK);
        WaitForSingleObject(closer.get(), kCloserJoinMs);
    }
    state.owner.store(nullptr);
}

void WriteEngineVersion(HMODULE module) {
    HKEY speech = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, &speech) != ERROR_SUCCESS) {
        return;
    }
    WCHAR file_name[MAX_PATH] = {};
    GetModuleFileNameW(module, file_name, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file_name, &handle);
    // A size of 0 means the module has no version information, and the registry value is left
    // alone.
    if (size != 0) {
        auto block = std::make_unique<BYTE[]>(std::size_t{size} * 2);
        LPVOID fixed = nullptr;
        UINT length = 0;
        if (GetFileVersionInfoW(file_name, handle, size * 2, block.get()) &&
            VerQueryValueW(block.get(), u"\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
            VS_FIXEDFILEINFO info;
            // Copied out because the byte block does not promise the structure's alignment.
            std::memcpy(&info, fixed, sizeof info);
            char text[40];
            std::snprintf(text, sizeof text, "%u.%u.%02u", info.dwFileVersionMS >> 16,
                          info.dwFileVersionMS & 0xFFFFu, info.dwFileVersionLS);
            SetText(speech, u"Quendar SAPI Version", FromUtf8(text).c_str());
        }
    }
    RegCloseKey(speech);
}

void RegisterTextLanguages(HMODULE module) {
    const WString key_name = WString(kSpeechKey) + u"\\Language";
    HKEY existing = nullptr;
    // The key's existence marks the work as done, even if no language was found. To have the list
    // built again, the key must be deleted first.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS) {
        RegCloseKey(existing);
        return;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return;
    }
    WCHAR path[MAX_PATH] = {};
    EngineTextFilePath(module, true, path, MAX_PATH);
    DiskFile file;
    if (file.Open(path, 0)) {
        const DWORD length = file.GetLength();
        if (length != 0xFFFFFFFF) {
            // The file is read as 16-bit characters, so an odd last byte is dropped: 101 bytes
            // become 100, or 50 characters. The search covers only what was really read.
            const DWORD even = length & ~DWORD{1};
            std::vector<WCHAR> text(even / 2 + 2, 0);
            const DWORD read = file.Read(text.data(), even);
            const WStringView contents(text.data(), read / 2);
            for (const LanguageEntry& entry : kLanguages) {
                if (contents.find(entry.header) != WStringView::npos) {
                    SetText(key, entry.name, u"");
                }
            }
        }
        file.Close();
    }
    RegCloseKey(key);
}

}  // namespace vsd::engine
