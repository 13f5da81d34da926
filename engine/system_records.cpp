/*
 * Leaves two records in the registry under HKEY_LOCAL_MACHINE: a version text built from the
 * module's version resource, and a set of value names found by searching the engine's text file
 * for section headers. The two functions share no state and can run in either order. The version
 * writer needs the speech key to exist already and replaces its value on each successful run,
 * while the language writer creates its own subkey and does its work only when that subkey is
 * absent. Neither reports failure; each one returns early and leaves the rest unwritten.
 */
#include "engine/system_records.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/disk_file.h"
#include "common/unique_handle.h"
#include "engine/engine_settings.h"
#include "engine/error_box.h"
#include "platform/core/text.h"
#include "platform/fs/modules.h"
#include "platform/registry/registry.h"
#include "platform/version/version.h"

namespace vsd::engine {
namespace {

// The header is compared as exact text, so its hex case, spaces and brackets must match the text
// file's spelling. The closing bracket keeps a shorter code from matching the start of a longer
// one.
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

}  // namespace

void WriteEngineVersion(HMODULE module) {
    RegistryKey speech_key;
    // Opens without creating: if the speech key is missing, no version is recorded.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeechKey, 0, KEY_ALL_ACCESS, speech_key.Receive()) !=
        ERROR_SUCCESS) {
        return;
    }
    const HKEY speech = speech_key.get();
    WCHAR file_name[MAX_PATH] = {};
    GetModuleFileNameW(module, file_name, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file_name, &handle);
    if (size != 0) {
        // The buffer must outlive the query below, because VerQueryValueW returns a pointer into
        // it and not a copy. The size passed to GetFileVersionInfoW has to stay equal to this
        // allocation.
        auto block = std::make_unique<BYTE[]>(std::size_t{size} * 2);
        LPVOID fixed = nullptr;
        UINT length = 0;
        // The root block "\\" holds the fixed version numbers. The length test ensures that the
        // copy below reads a whole VS_FIXEDFILEINFO.
        if (GetFileVersionInfoW(file_name, handle, size * 2, block.get()) &&
            VerQueryValueW(block.get(), u"\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
            VS_FIXEDFILEINFO info;
            std::memcpy(&info, fixed, sizeof info);
            char text[40];
            // The high word of the MS half is the first number and its low word the second; the LS
            // half is printed as one number of at least two digits. MS 0x00010005 with LS 3 gives
            // "1.5.03". The longest result has 22 characters, so 40 is enough.
            std::snprintf(text, sizeof text, "%u.%u.%02u", info.dwFileVersionMS >> 16,
                          info.dwFileVersionMS & 0xFFFFu, info.dwFileVersionLS);
            WriteTextSetting(speech, u"Quendar SAPI Version", FromUtf8(text).c_str());
        }
    }
}

void RegisterTextLanguages(HMODULE module) {
    const WString key_name = WString(kSpeechKey) + u"\\Language";
    // The key's existence is the mark that the scan was done. A text file that changes later is
    // not scanned again until the key is deleted.
    if (RegistryKey existing; RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_READ,
                                            existing.Receive()) == ERROR_SUCCESS) {
        return;
    }
    RegistryKey created;
    DWORD disposition = 0;
    // The key is created before the text file is opened, so it exists without values when the file
    // can't be read, and later calls then stop at the check above.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, created.Receive(), &disposition) != ERROR_SUCCESS) {
        return;
    }
    const HKEY key = created.get();
    WCHAR path[MAX_PATH] = {};
    EngineTextFilePath(module, true, path, MAX_PATH);
    DiskFile file;
    if (file.Open(path, 0)) {
        const DWORD length = file.GetLength();
        if (length != 0xFFFFFFFF) {
            // The text is handled as 16-bit units, so an odd last byte is dropped: a length of 101
            // reads 100 bytes, which is 50 units in a buffer of 52.
            const DWORD even = length & ~DWORD{1};
            std::vector<WCHAR> text(even / 2 + 2, 0);
            const DWORD read = file.Read(text.data(), even);
            // The view covers just the units that were read, so a short read doesn't bring the
            // buffer's zero padding into the search.
            const WStringView contents(text.data(), read / 2);
            for (const LanguageEntry& entry : kLanguages) {
                // A header counts wherever it stands in the text, and repeated headers still give
                // one value. The value's name is the whole record; its data stays empty.
                if (contents.find(entry.header) != WStringView::npos) {
                    WriteTextSetting(key, entry.name, u"");
                }
            }
        }
        file.Close();
    }
}

}  // namespace vsd::engine
