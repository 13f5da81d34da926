/*
 * Builds a device on the host's disk in a fixed order: check what is at the root, empty it, make
 * the folders, then the registry, the contacts, and last the programs. The registry step works on
 * the process-wide device root, so CreateDevice points that root at the new device for the
 * registry and contacts steps and then puts the old one back. A failing step returns false with a
 * message and leaves what earlier steps made.
 */
#include "platform/device/device_setup.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/contacts/contact_database.h"
#include "platform/core/device.h"
#include "platform/registry/registry.h"

namespace vsd {
namespace {

// Relative to root/fs, with the host's forward slashes: "Windows/Help" is \Windows\Help on the
// device.
constexpr const char* kDeviceFolders[] = {
    "Windows",      "Windows/Start Menu", "Windows/Start Menu/Programs",
    "Windows/Help", "Program Files",      "My Documents",
    "Temp",
};
// These sit directly under the root, beside fs, and so outside the device's own file tree.
constexpr const char* kHostFolders[] = {"run", "sim", "phone", "audio"};

// A root that was used before the device was created (a named object or the window server already ran there)
// holds only the device's own run-time state; that is not someone else's data.
bool HoldsOnlyRunState(const std::filesystem::path& root) {
    // If the directory cannot be opened the loop does not run and ec is set, so the answer is
    // false and the caller refuses the root.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        // rfind from position 0 is a prefix test: "registry.db-wal" passes, "old-registry.db" does
        // not.
        const std::string name = entry.path().filename().string();
        if (name != "run" && name.rfind("registry.db", 0) != 0)
            return false;
    }
    return !ec;
}

// The device's own programs and libraries, built beside the platform library (libraries) or in ../bin beside
// that folder (programs), copied into \Windows under their device names. A build without one leaves it out.
bool InstallDevicePrograms(const std::filesystem::path& root, std::string* error) {
    namespace fs = std::filesystem;
    static constexpr struct {
        const char* built;
        bool program;
        const char* installed;
    } kFiles[] = {
        {"cellcore.dll", false, "cellcore.dll"},
        {"vsd-shell", true, "shell32.exe"},
        {"vsd-peghelp", true, "peghelp.exe"},
    };
    // dladdr names the file this very function was loaded from, which locates the build without a
    // configured path. If it cannot tell, nothing is installed and that counts as success.
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&InstallDevicePrograms), &self) || !self.dli_fname)
        return true;
    const fs::path libraries = fs::path(self.dli_fname).parent_path();
    for (const auto& file : kFiles) {
        // With the library in /b/lib, cellcore.dll is looked for in /b/lib and vsd-shell in
        // /b/bin.
        const fs::path built = (file.program ? libraries.parent_path() / "bin" : libraries) / file.built;
        std::error_code ec;
        if (!fs::is_regular_file(built, ec))
            continue;
        // Needs root/fs/Windows to exist already, so this runs after the folders are made.
        fs::copy_file(built, root / "fs" / "Windows" / file.installed, fs::copy_options::overwrite_existing,
                      ec);
        if (ec) {
            *error = std::string("cannot install ") + file.installed + ": " + ec.message();
            return false;
        }
    }
    return true;
}

}  // namespace

bool CreateDevice(const std::filesystem::path& root, bool force, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder named fs is what marks a root as a device.
    const bool is_device = fs::is_directory(root / "fs", ec);
    if (is_device && !force) {
        *error = "a device exists at " + root.string() + "; use --force to recreate it";
        return false;
    }
    // symlink_status does not follow a link, so a dangling link counts as existing and is refused
    // below as not a directory.
    if (fs::exists(fs::symlink_status(root, ec))) {
        if (!fs::is_directory(root, ec)) {
            *error = root.string() + " exists and is not a directory";
            return false;
        }
        // `force` has no say here: it permits replacing a device, not emptying some other folder.
        if (!is_device && !HoldsOnlyRunState(root)) {
            *error = root.string() + " is not a device and not empty; not touching it";
            return false;
        }
        // The root folder itself stays. remove_all deletes a symbolic link, not what it points to.
        for (const auto& entry : fs::directory_iterator(root, ec))
            fs::remove_all(entry.path(), ec);
        if (ec) {
            *error = "cannot empty " + root.string() + ": " + ec.message();
            return false;
        }
    }
    for (const char* folder : kDeviceFolders)
        fs::create_directories(root / "fs" / folder, ec);
    for (const char* folder : kHostFolders)
        fs::create_directories(root / folder, ec);
    if (ec) {
        *error = "cannot create the device at " + root.string() + ": " + ec.message();
        return false;
    }
    // The registry functions work on this process's device.
    const auto previous = DeviceRoot();
    // Compared in canonical form, so a relative and an absolute spelling of the same folder count
    // as one device.
    const bool elsewhere = fs::weakly_canonical(root, ec) != fs::weakly_canonical(previous, ec);
    if (elsewhere)
        SetDeviceRootForProcess(root);
    const LONG registry = CreateRegistry();
    std::string contacts_error;
    // Contacts are tried only once the registry exists. After a registry failure `contacts` is
    // false too, which is why the registry is checked first below.
    const bool contacts = registry == ERROR_SUCCESS && InstallContacts(root, &contacts_error);
    // Restored before either result is examined, so the error returns also leave the process on
    // its previous device.
    if (elsewhere)
        SetDeviceRootForProcess(previous);
    if (registry != ERROR_SUCCESS) {
        *error = "cannot create the registry of " + root.string() + ": " + LastRegistryFailure();
        return false;
    }
    if (!contacts) {
        *error = "cannot create the contacts of " + root.string() + ": " + contacts_error;
        return false;
    }
    return InstallDevicePrograms(root, error);
}

bool RequireDevice() {
    if (DeviceExists())
        return true;
    std::fprintf(stderr, "no device at %s; create one with `./vsd create`\n", DeviceRoot().c_str());
    return false;
}

}  // namespace vsd
