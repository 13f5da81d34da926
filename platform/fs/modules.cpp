/*
 * Loads device libraries through the host's dlopen and answers the module calls with the host's
 * library handles as HMODULEs. One table, guarded by a recursive lock, holds each library's
 * handle, device path, load count and entry point. Load resolves a name to a file, opens it,
 * records it and runs DllMain; FreeLibrary undoes this at the last release, and an exit hook
 * detaches what is still loaded. GetProcAddress accepts only the program's own handle or one in
 * the table, so a handle has to come from LoadLibraryW or GetModuleHandleW first.
 */
#include "platform/fs/modules.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/core/handles.h"
#include "platform/core/text.h"
#include "platform/fs/device_path.h"

namespace vsd {
namespace {

using DllEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// One library in the table. The entry is null when the library defines no DllMain of its own, or
// once it has been detached at exit.
struct Module {
    void* handle;
    WString device_path;
    int references;  // 0 for a library found by GetModuleHandleW that this loader did not load
    DllEntry entry;
};

struct Loader {
    std::recursive_mutex lock;    // the loader lock: held across DllMain, which may load other libraries
    std::vector<Module> modules;  // in load order
    bool exit_hook = false;
};

Loader& TheLoader() {
    static auto* loader = new Loader;  // never destroyed: libraries detach at exit through it
    return *loader;
}

// The host's handle for the main program, fetched once. It doubles as the program's HMODULE, so
// callers can compare against it.
void* ProgramHandle() {
    static void* const program = dlopen(nullptr, RTLD_NOW);
    return program;
}

// The result points into the vector, so adding or erasing a module makes it invalid; look the
// module up again after anything that may load or free one.
Module* Find(Loader& loader, void* handle) {
    const auto it = std::find_if(loader.modules.begin(), loader.modules.end(),
                                 [&](const Module& m) { return m.handle == handle; });
    return it == loader.modules.end() ? nullptr : &*it;
}

std::string HostFileOf(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    return map->l_name;
}

// The symbol only when it is defined by the module itself: dlsym also searches what the module depends on.
void* OwnSymbol(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol || handle == ProgramHandle())
        return symbol;
    // dladdr tells which file holds the address. If a library has no DllMain but one it depends on
    // does, dlsym finds the dependency's, and the file names differ, so the result is null.
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return nullptr;
    return HostFileOf(handle) == info.dli_fname ? symbol : nullptr;
}

// An export by the ordinal the library's table gives it.
void* OrdinalSymbol(void* handle, WORD ordinal) {
    const auto* table = static_cast<const VSD_ORDINAL_EXPORT*>(OwnSymbol(handle, "VsdOrdinalExports"));
    if (table == nullptr || ordinal == 0)
        return nullptr;
    // The table ends at an entry with a null name, and the scan stops after 4096 entries in any
    // case. The name found still has to be a symbol of the library itself.
    for (std::size_t i = 0; i < 4096 && table[i].name != nullptr; ++i) {
        if (table[i].ordinal == ordinal)
            return OwnSymbol(handle, table[i].name);
    }
    return nullptr;
}

WString FileNameOf(WStringView path) {
    const auto slash = path.find_last_of(u"\\/");
    return WString(slash == WStringView::npos ? path : path.substr(slash + 1));
}

// Only a dot in the file name counts as an extension: "\My.App\codec" becomes "\My.App\codec.dll",
// while "codec.dll" stays as it is.
WString WithExtension(WStringView name) {
    const WString file = FileNameOf(name);
    return file.find(u'.') == WString::npos ? WString(name) + u".dll" : WString(name);
}

// VSD_PROGRAM wins when set and not empty. Otherwise the host's executable is translated to a
// device path, and one that has none is reported under \Windows by its file name.
WString ProgramPath() {
    if (const char* env = std::getenv("VSD_PROGRAM"); env && *env)
        return FromUtf8(env);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return u"\\Windows\\program.exe";
    if (WString device = HostToDevicePath(exe); !device.empty())
        return device;
    return u"\\Windows\\" + FromUtf8(exe.filename().string());
}

// "\Windows\program.exe" gives "\Windows" and "\program.exe" gives an empty string, so appending a
// backslash and a name forms a valid path in both cases.
WString FolderOf(WStringView path) {
    const auto slash = path.find_last_of(u'\\');
    return WString(slash == WStringView::npos ? WStringView() : path.substr(0, slash));
}

// Runs in reverse load order, so a library is detached before those loaded ahead of it, which it
// may still use.
void DetachAllAtExit() {
    Loader& loader = TheLoader();
    std::lock_guard guard(loader.lock);
    for (auto it = loader.modules.rbegin(); it != loader.modules.rend(); ++it) {
        if (it->references > 0 && it->entry) {
            // The non-null last argument tells DllMain that the process is ending; FreeLibrary
            // passes null there.
            it->entry(reinterpret_cast<HINSTANCE>(it->handle), DLL_PROCESS_DETACH,
                      reinterpret_cast<LPVOID>(1));
            // Cleared so that a FreeLibrary later during exit does not detach the library a second
            // time.
            it->entry = nullptr;
        }
    }
}

HMODULE Load(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const WString wanted = WithExtension(name);
    std::vector<WString> candidates;
    if (wanted.find_first_of(u"\\/") != WString::npos) {
        candidates.push_back(wanted);
    } else {
        // A bare name is looked for in the program's folder first, then in \Windows; a name with a
        // separator is tried only as given.
        candidates.push_back(FolderOf(ProgramPath()) + u"\\" + wanted);
        candidates.push_back(u"\\Windows\\" + wanted);
    }
    std::optional<ResolvedPath> file;
    for (const auto& candidate : candidates) {
        file = ResolveDevicePath(candidate.c_str());
        if (file && file->exists && !file->IsDirectory())
            break;
        // Dropping a candidate that is missing or a folder means that file holds a value after the
        // loop only when a usable one was found.
        file.reset();
    }
    if (!file) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    Loader& loader = TheLoader();
    std::lock_guard guard(loader.lock);
    // RTLD_NOW makes unresolved symbols fail the load here rather than at a later call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in others.
    void* handle = dlopen(file->host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    if (Module* loaded = Find(loader, handle)) {
        // dlopen returns the same handle for a library already open. A second load takes
        // references from 1 to 2 and gives the extra host count back, so only the FreeLibrary that
        // reaches 0 needs a dlclose.
        if (loaded->references > 0) {
            dlclose(handle);  // the host counted one more load; the table counts ours
            ++loaded->references;
            return reinterpret_cast<HMODULE>(handle);
        }
        loaded->references = 1;  // known only through GetModuleHandleW so far: this is the first load
    } else {
        // Recorded before DllMain runs, so that DllMain can already use its own handle with calls
        // such as GetProcAddress.
        loader.modules.push_back(Module{handle, file->device_path, 1, nullptr});
    }
    if (!loader.exit_hook) {
        loader.exit_hook = true;
        std::atexit(DetachAllAtExit);
    }
    const auto entry = reinterpret_cast<DllEntry>(OwnSymbol(handle, "DllMain"));
    Find(loader, handle)->entry = entry;
    const auto instance = reinterpret_cast<HINSTANCE>(handle);
    if (entry && !entry(instance, DLL_PROCESS_ATTACH, nullptr)) {
        entry(instance, DLL_PROCESS_DETACH, nullptr);
        // Looked up afresh, because DllMain may have loaded other libraries and moved the vector's
        // elements.
        loader.modules.erase(loader.modules.begin() + (Find(loader, handle) - loader.modules.data()));
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return instance;
}

}  // namespace
}  // namespace vsd

HMODULE LoadLibraryW(LPCWSTR name) {
    return vsd::Load(name);
}

BOOL FreeLibrary(HMODULE module) {
    auto& loader = vsd::TheLoader();
    std::lock_guard guard(loader.lock);
    vsd::Module* loaded = vsd::Find(loader, module);
    // Zero references means GetModuleHandleW merely found the library; no load of ours is there to
    // release.
    if (!loaded || loaded->references == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--loaded->references > 0)
        return TRUE;
    // Detaching comes before dlclose, which may unmap the code of DllMain.
    if (loaded->entry)
        loaded->entry(module, DLL_PROCESS_DETACH, nullptr);
    loader.modules.erase(loader.modules.begin() + (loaded - loader.modules.data()));
    dlclose(module);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    auto& loader = vsd::TheLoader();
    std::lock_guard guard(loader.lock);
    const bool known = module == reinterpret_cast<HMODULE>(vsd::ProgramHandle()) || vsd::Find(loader, module);
    if (!known) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A value below 0x10000 is an ordinal carried in the pointer itself: 7 asks for the export
    // with ordinal 7 and is never read as a string.
    void* symbol = reinterpret_cast<std::uintptr_t>(name) < 0x10000
                       ? vsd::OrdinalSymbol(module, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)))
                       : vsd::OwnSymbol(module, name);
    if (!symbol)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
    // Tested before the conversion, which would otherwise read text from an address such as 7.
    if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
        return GetProcAddress(module, reinterpret_cast<LPCSTR>(name));
    }
    return GetProcAddress(module, vsd::ToUtf8(name).c_str());
}

HMODULE GetModuleHandleW(LPCWSTR name) {
    if (!name)
        return reinterpret_cast<HMODULE>(vsd::ProgramHandle());
    const vsd::WString wanted = vsd::WithExtension(name);
    const bool by_path = wanted.find_first_of(u"\\/") != vsd::WString::npos;
    auto& loader = vsd::TheLoader();
    std::lock_guard guard(loader.lock);
    for (const auto& module : loader.modules) {
        // A bare "codec" becomes "codec.dll" and matches "\Windows\codec.dll" by file name; a name
        // with a separator must equal the whole device path.
        const vsd::WString compared = by_path ? module.device_path : vsd::FileNameOf(module.device_path);
        if (vsd::EqualsNoCase(compared, wanted))
            return reinterpret_cast<HMODULE>(module.handle);
    }
    // Libraries the program links directly: find them among the host's loaded objects by file name.
    struct Search {
        vsd::WString name;
        std::string found;
    } search{vsd::FileNameOf(wanted), {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // The main program is listed with an empty name and is passed over. Returning 1 ends
            // the walk at the first match.
            if (info->dlpi_name && *info->dlpi_name &&
                vsd::EqualsNoCase(vsd::FileNameOf(vsd::FromUtf8(info->dlpi_name)), s->name)) {
                s->found = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &search);
    if (!search.found.empty() &&
        (!by_path || vsd::EqualsNoCase(vsd::HostToDevicePath(search.found), wanted))) {
        // RTLD_NOLOAD gives a handle only if the library is already loaded, so asking for a module
        // never loads one.
        if (void* handle = dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);  // still loaded: the program holds it
            if (!vsd::Find(loader, handle)) {
                vsd::WString device = vsd::HostToDevicePath(search.found);
                if (device.empty())
                    device = u"\\Windows\\" + vsd::FileNameOf(vsd::FromUtf8(search.found));
                // With 0 references, GetProcAddress and GetModuleFileNameW accept the handle but
                // FreeLibrary refuses it, until Load turns the entry into a counted one.
                loader.modules.push_back(vsd::Module{handle, device, 0, nullptr});
            }
            return reinterpret_cast<HMODULE>(handle);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size) {
    vsd::WString path;
    if (!module || module == reinterpret_cast<HMODULE>(vsd::ProgramHandle())) {
        path = vsd::ProgramPath();
    } else {
        auto& loader = vsd::TheLoader();
        std::lock_guard guard(loader.lock);
        const vsd::Module* loaded = vsd::Find(loader, module);
        if (!loaded) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = loaded->device_path;
    }
    // Size 0 has to be refused here, since size - 1 below would wrap around.
    if (!file_name || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const DWORD copied = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
    std::copy_n(path.begin(), copied, file_name);
    file_name[copied] = 0;
    // A path that does not fit is cut but still terminated, and the full size is returned: with
    // size 5, a path of 20 characters gives 4 characters and returns 5, while a path of 4 fits and
    // returns 4.
    if (copied < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return copied;
}

// Nothing to switch off: this loader calls DllMain for process attach and detach only, never for
// threads.
BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}
