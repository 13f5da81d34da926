/*
 * Finds up to two storage card folders through registry profiles and remembers them for the
 * process. FindStorageCardFolder fills the cache through Look on first use, and Look asks
 * ProfileFolder for one name after another until it has two different folders that exist.
 */
#include "settings/storage_card_folder.h"

#include <optional>

#include "common/contact_store.h"
#include "common/unique_handle.h"
#include "platform/fs/files.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

struct CardFolders {
    WString primary;
    WString secondary;
};

// An empty optional means not looked up yet. A filled one with empty strings means no folder was
// found, and that answer is kept too until a reset.
std::optional<CardFolders>& Cache() {
    static std::optional<CardFolders> cache;
    return cache;
}

WString ProfileFolder(const WCHAR* profile) {
    const WString path = WString(u"System\\StorageManager\\Profiles\\") + profile;
    RegistryKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return {};
    WCHAR folder[MAX_PATH] = {};
    // One character is held back, so the zeroed buffer stays terminated even if the stored string
    // has no terminator. A longer value makes the query fail and gives no folder.
    DWORD type = 0, size = sizeof folder - sizeof(WCHAR);
    const LONG result =
        RegQueryValueExW(key.get(), u"Folder", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    if (result != ERROR_SUCCESS || type != REG_SZ || folder[0] == 0)
        return {};
    return WString(u"\\") + folder;
}

CardFolders Look() {
    static constexpr const WCHAR* kProfiles[] = {u"SDMMC", u"SDMemory", u"MMC",      u"MiniSD",
                                                 u"SD",    u"PCMCIA",   u"HDProfile"};
    CardFolders found;
    for (const WCHAR* profile : kProfiles) {
        const WString folder = ProfileFolder(profile);
        if (folder.empty() || folder.size() >= MAX_PATH)
            continue;
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        if (found.primary.empty()) {
            // If SDMMC and SDMemory both name "Storage Card", the second is skipped and the search
            // goes on for a different folder.
            found.primary = folder;
        } else if (!EqualsNoCase(folder, found.primary)) {
            found.secondary = folder;
            break;
        }
    }
    return found;
}

}  // namespace

void FindStorageCardFolder(WCHAR* primary, int primary_size, WCHAR* secondary, int secondary_size) {
    if (primary == nullptr && secondary == nullptr) {
        Cache().reset();
        return;
    }
    if (!Cache())
        Cache() = Look();
    CopyCut(Cache()->primary, primary, primary_size);
    CopyCut(Cache()->secondary, secondary, secondary_size);
}

}  // namespace vsd
