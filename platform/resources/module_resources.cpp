/*
 * Finds resources in a module's own file and hands out pointers straight into the bytes read from
 * it. A module handle is turned into a file path, the path into one cached parse, and a resource
 * handle is the address of an entry in that parse. LoadResource and SizeofResource look that
 * address up again before using it, while LoadStringW goes through FindData and FindResourceW.
 * Since the cache drops nothing, the addresses and the data behind them hold until the process
 * ends.
 */
#include "platform/resources/module_resources.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/core/handles.h"
#include "platform/fs/modules.h"
#include "platform/resources/elf_section.h"

namespace vsd::resources {
namespace {

std::string ProgramFile() {
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives -1 and so an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The host file of a module handle; empty with the last error set when it is no module of this process.
std::string HostFileOf(HMODULE module) {
    if (module == nullptr || module == GetModuleHandleW(nullptr))
        return ProgramFile();
    WCHAR name[MAX_PATH];
    // Asked first, so that a handle that names no module ends here and is not passed on to dlinfo.
    if (GetModuleFileNameW(module, name, MAX_PATH) == 0)
        return {};  // not a module: the loader has set the error
    link_map* map = nullptr;
    // The main program has an empty l_name in its link map, hence the fallback to its own path.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        map->l_name[0] == 0)
        return ProgramFile();
    return map->l_name;
}

struct Cache {
    std::mutex lock;
    // Keyed by path, so two handles that lead to one file share a parse. A damaged file is kept
    // too, with its error, and is not read again.
    std::map<std::string, std::shared_ptr<const ModuleResources>> by_file;
};
Cache& TheCache() {
    static auto* cache = new Cache;  // never destroyed: locked resources stay valid to the end
    return *cache;
}

}  // namespace

std::shared_ptr<const ModuleResources> ResourcesOf(HMODULE module) {
    const std::string file = HostFileOf(module);
    if (file.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Cache& cache = TheCache();
    // Held while the file is read and parsed: a second thread asking for the same module waits and
    // then finds the finished entry.
    std::lock_guard guard(cache.lock);
    auto it = cache.by_file.find(file);
    if (it == cache.by_file.end()) {
        auto made = std::make_shared<ModuleResources>();
        DWORD error = 0;
        if (ReadElfSection(file, kResourceSection, made->bytes, &error)) {
            // The entries point into made->bytes, so both sit in one heap object and only the
            // pointer to it moves into the map.
            made->file = ParseRes(made->bytes);
        } else {
            // 1813 is ERROR_RESOURCE_TYPE_NOT_FOUND. It is kept as an empty list without an error,
            // so FindResourceW finds no type and reports that same number; other read errors count
            // as damage.
            made->file.error = error == 1813 ? ResError::kNone : ResError::kBadHeader;
        }
        it = cache.by_file.emplace(file, std::move(made)).first;
    }
    if (it->second->file.error != ResError::kNone) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return it->second;
}

std::span<const std::uint8_t> FindData(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr)
        return {};
    // The handle is the entry's address, so the cast brings the entry back. A resource of zero
    // bytes gives an empty span as well, with no error set here.
    return reinterpret_cast<const ResEntry*>(found)->data;
}

}  // namespace vsd::resources

using namespace vsd::resources;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto resources = ResourcesOf(module);
    if (!resources)
        return nullptr;
    bool type_seen = false;
    // The first match in file order wins; the language is not compared.
    for (const ResEntry& e : resources->file.entries) {
        if (!e.type.Matches(type))
            continue;
        type_seen = true;
        if (e.name.Matches(name))
            return reinterpret_cast<HRSRC>(const_cast<ResEntry*>(&e));
    }
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

namespace {

// The entry behind a resource handle of the module; null when it is none of its entries.
const ResEntry* EntryOf(HMODULE module, HRSRC resource) {
    auto resources = ResourcesOf(module);
    if (!resources || resource == nullptr)
        return nullptr;
    // Addresses are compared without reading through the handle, so a stray pointer or another
    // module's entry just gives null.
    for (const ResEntry& e : resources->file.entries)
        if (&e == reinterpret_cast<const ResEntry*>(resource))
            return &e;
    return nullptr;
}

}  // namespace

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const ResEntry* e = EntryOf(module, resource);
    if (e == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<std::uint8_t*>(e->data.data());
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const ResEntry* e = EntryOf(module, resource);
    if (e == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(e->data.size());
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

// FALSE is the success answer of this call in the Windows API.
BOOL FreeResource(HGLOBAL) {
    return FALSE;  // resources stay while the module does
}

// String 17, for example, is in block 17 / 16 + 1 = 2 at index 17 & 15 = 1.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Strings come in blocks of 16: block id / 16 + 1, each string a count and that many UTF-16 units.
    const auto block = FindData(instance, MAKEINTRESOURCEW(static_cast<WORD>((id >> 4) + 1)), RT_STRING);
    if (block.empty()) {
        if (capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    const auto text = StringInBlock(block, id & 15);
    if (!text.empty()) {
        const std::size_t length = text.size() / 2;
        // Here buffer is really the address of an LPCWSTR. The units in the block have no
        // terminator, as the next string's count follows them, so the caller depends on the length
        // returned.
        if (capacity == 0) {
            *reinterpret_cast<LPCWSTR*>(buffer) = reinterpret_cast<LPCWSTR>(text.data());
            return static_cast<int>(length);
        }
        // One unit is kept for the terminator: "Hello" with capacity 3 copies min(5, 2) = 2 units
        // and answers 2.
        const std::size_t copied = std::min<std::size_t>(length, static_cast<std::size_t>(capacity) - 1);
        for (std::size_t c = 0; c < copied; ++c)
            buffer[c] = static_cast<char16_t>(text[c * 2] | (text[c * 2 + 1] << 8));
        buffer[copied] = 0;
        return static_cast<int>(copied);
    }
    if (capacity > 0)
        buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
}
