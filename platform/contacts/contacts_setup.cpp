// Putting the contacts database and its two device libraries in place on a new device.
#include <dlfcn.h>

#include "platform/com/com.h"
#include "platform/contacts/contact_database.h"
#include "platform/contacts/pim.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

// Writes the device library's path as the default value of the class's InprocServer32 key, which
// is where COM looks for an in-process server. On failure the registry's own message goes to the
// caller.
bool RegisterApplicationClass(std::string* error) {
    constexpr WCHAR kLibrary[] = u"\\Windows\\pimstore.dll";
    const WString name = u"CLSID\\" + FormatGuid(CLSID_PimApplication) + u"\\InprocServer32";
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // The size is in bytes and includes the terminating null, as REG_SZ data requires.
        status =
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kLibrary), sizeof kLibrary);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        *error = "cannot register the contact store: " + LastRegistryFailure();
    return status == ERROR_SUCCESS;
}

}  // namespace

bool InstallContacts(const std::filesystem::path& root, std::string* error) {
    namespace fs = std::filesystem;
    // The libraries are built beside the platform library; a build without them leaves them out.
    Dl_info self{};
    // The address of this very function tells which library file it was loaded from. If that
    // lookup fails, the copying is skipped and the rest of the setup still runs.
    if (dladdr(reinterpret_cast<void*>(&InstallContacts), &self) && self.dli_fname) {
        const fs::path folder = fs::path(self.dli_fname).parent_path();
        for (const char* library : {"Coredll.dll", "pimstore.dll"}) {
            std::error_code ec;
            if (!fs::is_regular_file(folder / library, ec))
                continue;
            fs::copy_file(folder / library, root / "fs" / "Windows" / library,
                          fs::copy_options::overwrite_existing, ec);
            if (ec) {
                *error = std::string("cannot install ") + library + ": " + ec.message();
                return false;
            }
        }
    }
    if (!RegisterApplicationClass(error))
        return false;
    // The returned object is a temporary, destroyed at once: opening serves only to make the file,
    // and no connection stays behind.
    if (!ContactDatabase::Open(true, error))
        return false;
    return true;
}

}  // namespace vsd
