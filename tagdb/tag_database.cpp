#include "contracts/tag_database.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/disk_file.h"
#include "common/mutex_lock.h"
#include "common/named_mutex.h"
#include "common/text_resource.h"
#include "contracts/suite_names.h"
#include "platform/core/text.h"
#include "platform/fs/files.h"
#include "platform/shell/shell.h"

namespace vsd {
namespace {

constexpr int kKindCount = 3;
constexpr std::uint32_t kHeaderBytes = 8;

std::uint32_t NameBytes(const VSDDBObject& o) {
    return 2u * (std::uint32_t{o.nameLength} + 1u);
}
std::uint32_t DataBytes(const VSDDBObject& o) {
    return o.flags & VSDDB_DATALEN_MASK;
}

bool IsSingleKind(int kind) {
    return kind >= 0 && kind < kKindCount;
}
bool IsValidKind(int kind) {
    return IsSingleKind(kind) || kind == VSDDB_KIND_ALL;
}

// The kinds a request covers: one kind, or all three in the order SIM, programs, contacts.
struct Range {
    int first, last;
};
Range RangeOf(int kind) {
    return kind == VSDDB_KIND_ALL ? Range{0, kKindCount - 1} : Range{kind, kind};
}

// Runs the body of an exported function: running out of memory anywhere inside gives VSDDB_E_MEMORY (or
// `on_memory`), never an exception across the library's edge.
template <typename Result, typename Body>
Result NoThrow(Result on_memory, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return on_memory;
    }
}

}  // namespace

// What one handle holds of one kind while its list is loaded.
struct LoadedKind {
    std::unique_ptr<DiskFile> file;
    std::vector<VSDDBObject> objects;
    std::vector<std::unique_ptr<WCHAR[]>> names;
    std::vector<std::unique_ptr<BYTE[]>> data;
    bool held = false;  // the kind's mutex is owned once on behalf of this handle
};

}  // namespace vsd

// The handle of the exported functions is the contract's global VSDDBDatabase; it is built of the above.
using namespace vsd;

struct VSDDBDatabase {
    explicit VSDDBDatabase(vsd::WString folder) : folder(std::move(folder)) {
        for (int k = 0; k < kKindCount; ++k)
            mutexes[k].Create(vsd::kTagDatabaseMutexes[k]);
    }
    virtual ~VSDDBDatabase() {
        FreeRange(RangeOf(VSDDB_KIND_ALL));
        for (auto& m : mutexes)
            m.Close();
    }

    // Path of a kind's file; empty when it does not fit in MAX_PATH.
    vsd::WString PathOf(int kind) const {
        auto join = [this](LPCWSTR name) { return folder + u"\\" + name; };
        vsd::WString path;
        if (kind == VSDDB_KIND_SIM) {
            path = join(u"VSDSIMName.bin");
            if (!FileExists(path.c_str()))
                path = join(u"VSDSIMInfor.bin");
        } else {
            path = join(kind == VSDDB_KIND_APP ? u"VSDApp.bin" : u"VSDContact.bin");
        }
        return path.size() < MAX_PATH ? path : vsd::WString{};
    }

    void Discard(int kind) {
        LoadedKind& k = kinds[kind];
        k.file.reset();  // DiskFile closes itself
        k.objects.clear();
        k.names.clear();
        k.data.clear();
    }

    void Free(int kind) {
        Discard(kind);
        if (kinds[kind].held) {
            kinds[kind].held = false;
            mutexes[kind].Release();
        }
    }

    void FreeRange(Range range) {
        for (int k = range.first; k <= range.last; ++k)
            Free(k);
        combined.clear();
    }

    // The kind's mutex, created now when that failed at start; false when there is none (a list is then
    // neither read nor written).
    bool HasMutex(int kind) {
        return mutexes[kind].handle() || mutexes[kind].Create(vsd::kTagDatabaseMutexes[kind]);
    }
    // Takes the kind's mutex for this handle; false when it cannot be had.
    bool Lock(int kind) { return HasMutex(kind) && mutexes[kind].Lock(INFINITE) != FALSE; }

    int32_t LoadKind(int kind);
    int32_t LoadRange(Range range);
    int32_t FileTime(Range range, int kind, FILETIME* time) const;
    int32_t GetAll(int kind, int32_t* count, VSDDBObject** objects, bool load_names, bool load_data);
    int32_t Find(int32_t id, int kind, VSDDBObject* object, bool load_name, bool load_data);
    int32_t Save(int kind, std::size_t count, const VSDDBObject* objects);
    void LoadNamesAndData(int kind, bool load_names, bool load_data, bool& stop);
    int32_t ReadObject(int kind, std::size_t index, VSDDBObject* out, bool load_name, bool load_data);

    vsd::WString folder;
    LoadedKind kinds[kKindCount];
    std::vector<VSDDBObject> combined;
    NamedMutex mutexes[kKindCount];
    std::unique_ptr<WCHAR[]> name_buffer;
    std::unique_ptr<BYTE[]> data_buffer;
};

// Takes the kind's mutex (once per handle) and reads the count and headers. A file whose headers, names or
// data would run past its end is refused as unreadable, so nothing later reads beyond it. A kind whose mutex
// cannot be had is not read at all.
int32_t VSDDBDatabase::LoadKind(int kind) try {
    LoadedKind& k = kinds[kind];
    if (!k.held) {
        if (!Lock(kind))
            return VSDDB_E_FILE;
        k.held = true;
    }
    Discard(kind);
    const vsd::WString path = PathOf(kind);
    auto file = std::make_unique<DiskFile>();
    if (path.empty() || !FileExists(path.c_str()))
        return VSDDB_E_NOTFOUND;
    if (!file->Open(path.c_str(), DiskFile::ShareDenyWrite))
        return VSDDB_E_FILE;
    const std::uint64_t length = file->GetLength();
    std::uint32_t count = 0;
    if (file->Read(&count, 4) != 4)
        return VSDDB_E_FILE;
    if (count == 0)
        return VSDDB_E_NOTFOUND;  // an empty list counts as no list
    const std::uint64_t headers_end = 4 + std::uint64_t{kHeaderBytes} * count;
    if (headers_end > length)
        return VSDDB_E_FILE;
    std::vector<BYTE> headers(std::size_t{kHeaderBytes} * count);
    k.objects.assign(count, VSDDBObject{});
    if (file->Read(headers.data(), static_cast<DWORD>(headers.size())) != headers.size()) {
        k.objects.clear();
        return VSDDB_E_FILE;
    }
    std::uint64_t needed = headers_end;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::memcpy(&k.objects[i], &headers[std::size_t{kHeaderBytes} * i], kHeaderBytes);
        needed += NameBytes(k.objects[i]) + DataBytes(k.objects[i]);
    }
    if (needed > length) {
        k.objects.clear();
        return VSDDB_E_FILE;
    }
    k.file = std::move(file);
    return VSDDB_OK;
} catch (const std::bad_alloc&) {
    Discard(kind);
    return VSDDB_E_MEMORY;
}

// VSDDB_E_FAILED when no kind of the range loaded (missing, empty, damaged or unlockable alike): nothing is
// known about the range then, which callers must never read as "no such record".
int32_t VSDDBDatabase::LoadRange(Range range) {
    bool any_loaded = false;
    for (int kind = range.first; kind <= range.last; ++kind) {
        if (LoadKind(kind) == VSDDB_OK)
            any_loaded = true;
        else
            Discard(kind);  // failed kinds stay held until freed
    }
    if (!any_loaded) {
        FreeRange(range);
        return VSDDB_E_FAILED;
    }
    combined.clear();
    return VSDDB_OK;
}

// Reads the names and data of a loaded kind from what is actually in the file; a short read (the file was cut
// while held) or a failed allocation stops loading, leaving null pointers.
void VSDDBDatabase::LoadNamesAndData(int kind, bool load_names, bool load_data, bool& stop) {
    LoadedKind& k = kinds[kind];
    if (stop || k.objects.empty() || !k.file)
        return;
    const std::uint32_t start = 4 + kHeaderBytes * static_cast<std::uint32_t>(k.objects.size());
    const std::uint32_t length = k.file->GetLength();
    if (length < start) {
        stop = true;
        return;
    }
    std::vector<BYTE> rest;
    DWORD got = 0;
    try {
        rest.resize(length - start);
        k.names.resize(k.objects.size());
        k.data.resize(k.objects.size());
    } catch (const std::bad_alloc&) {
        stop = true;
        return;
    }
    if (k.file->Seek(static_cast<LONG>(start), FILE_BEGIN) != start) {
        stop = true;
        return;
    }
    got = rest.empty() ? 0 : k.file->Read(rest.data(), static_cast<DWORD>(rest.size()));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < k.objects.size(); ++i) {  // names
        const std::size_t bytes = NameBytes(k.objects[i]);
        if (offset + bytes > got) {
            stop = true;
            return;
        }
        if (load_names) {
            auto* name = new (std::nothrow) WCHAR[k.objects[i].nameLength + 1u];
            if (!name) {
                stop = true;
                return;
            }
            std::memcpy(name, &rest[offset], bytes - 2);
            name[k.objects[i].nameLength] = 0;  // terminated whatever the file says
            k.names[i].reset(name);
            k.objects[i].name = name;
        }
        offset += bytes;
    }
    if (!load_data)
        return;
    for (std::size_t i = 0; i < k.objects.size(); ++i) {
        const std::size_t bytes = DataBytes(k.objects[i]);
        if (offset + bytes > got) {
            stop = true;
            return;
        }
        if (bytes != 0) {
            auto* block = new (std::nothrow) BYTE[bytes];
            if (!block) {
                stop = true;
                return;
            }
            std::memcpy(block, &rest[offset], bytes);
            k.data[i].reset(block);
            k.objects[i].data = block;
        }
        offset += bytes;
    }
}

// Copies record `index` of a loaded kind into `out`, reading its name and data into the handle's buffers.
int32_t VSDDBDatabase::ReadObject(int kind, std::size_t index, VSDDBObject* out, bool load_name,
                                  bool load_data) {
    LoadedKind& k = kinds[kind];
    std::uint32_t name_offset = 4 + kHeaderBytes * static_cast<std::uint32_t>(k.objects.size());
    std::uint32_t data_offset = name_offset;
    for (const auto& o : k.objects)
        data_offset += NameBytes(o);
    for (std::size_t i = 0; i < index; ++i) {
        name_offset += NameBytes(k.objects[i]);
        data_offset += DataBytes(k.objects[i]);
    }
    const VSDDBObject& found = k.objects[index];
    std::memcpy(out, &found, kHeaderBytes);
    out->name = nullptr;
    out->data = nullptr;
    if (load_name) {
        const std::uint32_t bytes = NameBytes(found);
        if (k.file->Seek(static_cast<LONG>(name_offset), FILE_BEGIN) != name_offset)
            return VSDDB_E_FILE;
        name_buffer.reset(new (std::nothrow) WCHAR[found.nameLength + 1u]);
        if (!name_buffer)
            return VSDDB_E_MEMORY;
        if (k.file->Read(name_buffer.get(), bytes) != bytes)
            return VSDDB_E_FILE;
        name_buffer[found.nameLength] = 0;
        out->name = name_buffer.get();
    }
    if (!load_data)
        return VSDDB_OK;
    const std::uint32_t bytes = DataBytes(found);
    if (k.file->Seek(static_cast<LONG>(data_offset), FILE_BEGIN) != data_offset)
        return VSDDB_E_FILE;
    data_buffer.reset(new (std::nothrow) BYTE[bytes + 1]);
    if (!data_buffer)
        return VSDDB_E_MEMORY;
    if (bytes != 0 && k.file->Read(data_buffer.get(), bytes) != bytes)
        return VSDDB_E_FILE;
    out->data = data_buffer.get();
    return VSDDB_OK;
}

// The latest last-write time of the range's files; a missing file fails a single kind.
int32_t VSDDBDatabase::FileTime(Range range, int kind, FILETIME* time) const {
    FILETIME latest{};
    for (int k = range.first; k <= range.last; ++k) {
        const vsd::WString path = PathOf(k);
        if (path.empty() || !FileExists(path.c_str())) {
            if (kind != VSDDB_KIND_ALL)
                return VSDDB_E_NOTFOUND;
            continue;
        }
        const FILETIME written = GetFileWriteTime(path.c_str());
        if (CompareFileTime(&written, &latest) > 0)
            latest = written;
    }
    if (time)
        *time = latest;
    return VSDDB_OK;
}

// Loads the range and hands out its count and records (see VSDDB_GetAllObject).
int32_t VSDDBDatabase::GetAll(int kind, int32_t* count, VSDDBObject** objects, bool load_names,
                              bool load_data) {
    const Range range = RangeOf(kind);
    if (const int32_t result = LoadRange(range); result != VSDDB_OK)
        return result;
    std::size_t total = 0;
    for (int k = range.first; k <= range.last; ++k)
        total += kinds[k].objects.size();
    *count = static_cast<int32_t>(total);
    if (objects && (load_names || load_data)) {
        bool stop = false;
        for (int k = range.first; k <= range.last; ++k)
            LoadNamesAndData(k, load_names, load_data, stop);
    }
    if (kind == VSDDB_KIND_ALL) {
        try {
            for (int k = range.first; k <= range.last; ++k)
                combined.insert(combined.end(), kinds[k].objects.begin(), kinds[k].objects.end());
        } catch (const std::bad_alloc&) {
            FreeRange(range);
            return VSDDB_E_MEMORY;
        }
        if (objects)
            *objects = combined.empty() ? nullptr : combined.data();
    } else if (objects) {
        auto& list = kinds[kind].objects;
        *objects = list.empty() ? nullptr : list.data();
    }
    return VSDDB_OK;
}

// Looks one record up by id, reloading the range and freeing it again on every path out.
int32_t VSDDBDatabase::Find(int32_t id, int kind, VSDDBObject* object, bool load_name, bool load_data) {
    const Range range = RangeOf(kind);
    if (const int32_t result = LoadRange(range); result != VSDDB_OK)
        return result;
    int32_t result = VSDDB_E_NOTFOUND;
    for (int k = range.first; k <= range.last && result == VSDDB_E_NOTFOUND; ++k) {
        const auto& list = kinds[k].objects;
        const auto it =
            std::find_if(list.begin(), list.end(), [id](const VSDDBObject& o) { return o.id == id; });
        if (it == list.end())
            continue;
        result =
            object ? ReadObject(k, static_cast<std::size_t>(it - list.begin()), object, load_name, load_data)
                   : VSDDB_OK;
    }
    FreeRange(range);
    return result;
}

// Writes a kind's whole file under its mutex; a kind whose mutex cannot be had is not written.
int32_t VSDDBDatabase::Save(int kind, std::size_t n, const VSDDBObject* objects) {
    std::size_t size = 4 + std::size_t{kHeaderBytes} * n;
    for (std::size_t i = 0; i < n; ++i)
        size += NameBytes(objects[i]) + DataBytes(objects[i]);
    std::vector<BYTE> image(size, 0);
    const auto count32 = static_cast<std::uint32_t>(n);
    std::memcpy(image.data(), &count32, 4);
    std::size_t at = 4;
    for (std::size_t i = 0; i < n; ++i, at += kHeaderBytes)
        std::memcpy(&image[at], &objects[i], kHeaderBytes);
    for (std::size_t i = 0; i < n; ++i) {
        if (objects[i].name)
            std::memcpy(&image[at], objects[i].name, NameBytes(objects[i]));
        at += NameBytes(objects[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (objects[i].data)
            std::memcpy(&image[at], objects[i].data, DataBytes(objects[i]));
        at += DataBytes(objects[i]);
    }
    // The new list is written beside the old one and then takes its name in one step, so a writer killed at
    // any moment leaves the old list or the whole new one. Like a rewrite in place, the replacement is
    // refused while a handle has the list open.
    const vsd::WString path = PathOf(kind);
    const vsd::WString fresh = path + u".new";
    if (!HasMutex(kind))
        return VSDDB_E_FILE;
    const vsd::MutexLock lock(mutexes[kind], INFINITE);
    if (!lock.owns())
        return VSDDB_E_FILE;
    DiskFile file;
    int32_t result = VSDDB_E_FILE;
    if (!path.empty() &&
        file.Open(fresh.c_str(), DiskFile::OpenCreate | DiskFile::ShareExclusive | DiskFile::OpenWrite)) {
        const DWORD written = file.Write(image.data(), static_cast<DWORD>(image.size()));
        const BOOL flushed = file.Flush();
        file.Close();
        if (written == image.size() && flushed &&
            MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            result = VSDDB_OK;
        } else {
            DeleteFileW(fresh.c_str());
        }
    }
    return result;
}

extern "C" {

VSDDBHandle VSDDB_Init(LPCWSTR folder) {
    if (!folder)
        return nullptr;
    return NoThrow<VSDDBHandle>(nullptr, [&] { return new VSDDBDatabase(folder); });
}

int32_t VSDDB_Release(VSDDBHandle handle) {
    if (!handle)
        return VSDDB_E_ARG;
    delete handle;
    return VSDDB_OK;
}

int32_t VSDDB_IsDBReady(VSDDBHandle handle, int kind) {
    if (kind == VSDDB_KIND_ALL) {
        if (!handle)
            return VSDDB_E_NOTFOUND;
        return NoThrow(VSDDB_E_MEMORY, [&] {
            for (int k = 0; k < kKindCount; ++k) {
                const vsd::WString path = handle->PathOf(k);
                if (path.empty() || !FileExists(path.c_str()))
                    return VSDDB_E_NOTFOUND;
            }
            return VSDDB_OK;
        });
    }
    return VSDDB_GetDBFileTime(handle, kind, nullptr);
}

int32_t VSDDB_GetDBFileTime(VSDDBHandle handle, int kind, FILETIME* time) {
    if (time)
        *time = FILETIME{};
    if (!handle || !IsValidKind(kind))
        return VSDDB_E_ARG;
    return NoThrow(VSDDB_E_MEMORY, [&] { return handle->FileTime(RangeOf(kind), kind, time); });
}

int32_t VSDDB_GetAllObject(VSDDBHandle handle, int kind, int32_t* count, VSDDBObject** objects,
                           BOOL loadNames, BOOL loadData) {
    if (!handle || !IsValidKind(kind) || !count)
        return VSDDB_E_ARG;
    return NoThrow(VSDDB_E_MEMORY, [&] {
        return handle->GetAll(kind, count, objects, loadNames != FALSE, loadData != FALSE);
    });
}

int32_t VSDDB_FreeAllObject(VSDDBHandle handle, int kind) {
    if (!handle || !IsValidKind(kind))
        return VSDDB_E_ARG;
    handle->FreeRange(RangeOf(kind));
    return VSDDB_OK;
}

int32_t VSDDB_GetObject(VSDDBHandle handle, int32_t id, int kind, VSDDBObject* object, BOOL loadName,
                        BOOL loadData) {
    if (!handle || !IsValidKind(kind))
        return VSDDB_E_ARG;
    return NoThrow(VSDDB_E_MEMORY,
                   [&] { return handle->Find(id, kind, object, loadName != FALSE, loadData != FALSE); });
}

int32_t VSDDB_GetPhoneNumber(VSDDBHandle handle, int32_t id, LPWSTR destination, int32_t capacity) {
    if (!handle)
        return VSDDB_E_ARG;
    if (!destination || capacity <= 0)
        return VSDDB_E_ARG;
    std::fill_n(destination, capacity, WCHAR{0});
    VSDDBObject found{};
    const int32_t result = VSDDB_GetObject(handle, id, VSDDB_KIND_SIM, &found, FALSE, TRUE);
    if (result != VSDDB_OK)
        return result;
    const std::size_t bytes =
        std::min<std::size_t>(DataBytes(found), std::size_t{2} * static_cast<std::size_t>(capacity));
    std::memcpy(destination, found.data, bytes);
    destination[capacity - 1] = 0;
    return VSDDB_OK;
}

int32_t VSDDB_ExcuteObject(VSDDBHandle handle, int32_t id, int kind) {
    if (!handle)
        return VSDDB_E_ARG;
    VSDDBObject found{};
    const int32_t result = VSDDB_GetObject(handle, id, kind, &found, FALSE, TRUE);
    if (result != VSDDB_OK)
        return result;
    WCHAR path[MAX_PATH] = {};
    std::memcpy(path, found.data, std::min<std::size_t>(DataBytes(found), sizeof(path) - sizeof(WCHAR)));
    SHELLEXECUTEINFO info{};
    info.cbSize = 60;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = u"Open";
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    return NoThrow(VSDDB_E_FAILED, [&] { return ShellExecuteEx(&info) ? VSDDB_OK : VSDDB_E_FAILED; });
}

int32_t VSDDB_SaveDBObjectFile(VSDDBHandle handle, int kind, int32_t count, const VSDDBObject* objects) {
    if (!handle || count < 0)
        return VSDDB_E_ARG;
    if (count > 0 && !objects)
        return VSDDB_E_ARG;
    if (!IsSingleKind(kind))
        return VSDDB_E_NOTFOUND;
    return NoThrow(VSDDB_E_MEMORY,
                   [&] { return handle->Save(kind, static_cast<std::size_t>(count), objects); });
}

}  // extern "C"
