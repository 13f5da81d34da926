// A control panel library with three applets: "Phone" (group Connections), "Sounds" (Personal) and a third
// that answers no record. Every message it gets is appended to HKLM\Twins "Log".
#include <string>

#include "platform/registry/registry.h"
#include "platform/shell/cpl.h"

namespace {

// Appends by reading the whole value, adding the line and a space, and writing it back. The log
// lives in the registry so that a test can read it after the library is unloaded or from another
// process.
void Log(const std::u16string& line) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Twins", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR), type = 0;
    if (RegQueryValueExW(key, u"Log", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
        text[0] = 0;
    const std::u16string all = std::u16string(text) + line + u" ";
    RegSetValueExW(key, u"Log", 0, REG_SZ, reinterpret_cast<const BYTE*>(all.c_str()),
                   static_cast<DWORD>((all.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// Writes the value that RegisteredGroup looks up under the applet's identifying name, creating the
// key when needed.
void SetGroup(const char16_t* id_name, DWORD group) {
    HKEY key = nullptr;
    const std::u16string path = std::u16string(u"ControlPanel\\") + id_name;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, u"Group", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&group), sizeof group);
    RegCloseKey(key);
}

void Copy(const char16_t* text, WCHAR* out) {
    for (; *text; ++text, ++out)
        *out = *text;
    *out = 0;
}

// Both arrays are indexed by the applet's index, so their entries must stay in the same order.
constexpr const char16_t* kNames[] = {u"Phone", u"Sounds"};
constexpr const char16_t* kIds[] = {u"TwinsPhone", u"TwinsSounds"};

}  // namespace

extern "C" LONG CPlApplet(HWND, UINT message, LPARAM parameter1, LPARAM parameter2) {
    // One digit is enough, as the indexes run from 0 to 2.
    const std::u16string index = std::u16string(1, static_cast<char16_t>(u'0' + parameter1));
    switch (message) {
        case CPL_INIT:
            Log(u"init");
            // The groups are written during CPL_INIT because the host reads them later in the same
            // load, after CPL_IDNAME. 2 is Connections and 0 is Personal.
            SetGroup(kIds[0], 2);
            SetGroup(kIds[1], 0);
            return 1;
        case CPL_GETCOUNT:
            return 3;
        case CPL_NEWINQUIRE: {
            // The count includes index 2, but this answer makes the host skip it, so it is neither
            // listed nor stopped.
            if (parameter1 > 1)
                return 1;
            auto* record = reinterpret_cast<NEWCPLINFO*>(parameter2);
            *record = NEWCPLINFO{};
            record->dwSize = sizeof *record;
            // The host hands this value back as parameter2 of CPL_DBLCLK and CPL_STOP; a value
            // that differs from the index shows whether the right one came back.
            record->lData = 10 + parameter1;
            Copy(kNames[parameter1], record->szName);
            return 0;
        }
        case CPL_IDNAME:
            if (parameter1 > 1)
                return 1;
            Copy(kIds[parameter1], reinterpret_cast<WCHAR*>(parameter2));
            return 0;
        case CPL_DBLCLK:
            // Taking off the 10 again makes both digits equal when index and data belong together:
            // index 1 with data 11 logs open1/1.
            Log(u"open" + index + u"/" + std::u16string(1, static_cast<char16_t>(u'0' + parameter2 - 10)));
            return 0;
        case CPL_STOP:
            Log(u"stop" + index);
            return 0;
        case CPL_EXIT:
            Log(u"exit");
            return 0;
        default:
            return 0;
    }
}
