// File mappings: a mapping object holds its own descriptor of the file (or of an anonymous memory file for a
// mapping without one), so it outlives the file's handle; each view holds its mapping until it is unmapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/fs/file_object.h"

namespace vsd {
namespace {

// Views start at multiples of this, as on the phone.
constexpr ULONGLONG kAllocationGranularity = 0x10000;

// What a mapping handle refers to. The members are const, so threads can create views from one
// mapping at the same time without a lock. The size is that of the mapping, which may be smaller
// than the file.
class MappingObject final : public KernelObject {
  public:
    MappingObject(UniqueFd fd, ULONGLONG size, bool writable)
        : fd(std::move(fd)), size(size), writable(writable) {}
    const UniqueFd fd;
    const ULONGLONG size;
    const bool writable;
};

// A mapped view, kept in g_views under its start address. The length is needed again for munmap,
// and the shared pointer keeps the mapping alive after its handle is closed.
struct View {
    std::size_t length;
    std::shared_ptr<MappingObject> mapping;
};

// Guards g_views, which all three view functions use.
std::mutex g_views_lock;
// Never destroyed: views may outlive statics.
std::map<std::uintptr_t, View>* g_views = new std::map<std::uintptr_t, View>;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. Low
// 0x10000 and high 1 give 0x100010000.
ULONGLONG Join(DWORD low, DWORD high) {
    return (ULONGLONG{high} << 32) | low;
}

// Sets the error and gives the null that both mapping creation and view creation return on
// failure, not INVALID_HANDLE_VALUE.
HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace vsd

HANDLE CreateFileForMappingW(LPCWSTR path, DWORD desired_access, DWORD share_mode,
                             LPSECURITY_ATTRIBUTES security, DWORD creation_disposition,
                             DWORD flags_and_attributes, HANDLE template_file) {
    return CreateFileW(path, desired_access, share_mode, security, creation_disposition, flags_and_attributes,
                       template_file);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCWSTR name) {
    // Only the low byte selects the protection; higher bits of protect are ignored.
    const DWORD page_protection = protect & 0xFF;
    if (page_protection != PAGE_READONLY && page_protection != PAGE_READWRITE)
        return vsd::Fail(ERROR_INVALID_PARAMETER);
    if (name && *name)
        return vsd::Fail(ERROR_NOT_SUPPORTED);  // mappings are not shared by name between processes here
    const bool writable = page_protection == PAGE_READWRITE;
    ULONGLONG size = vsd::Join(maximum_size_low, maximum_size_high);
    vsd::UniqueFd fd;
    if (file == INVALID_HANDLE_VALUE) {
        // Memory of its own, the size given.
        if (size == 0 || size > (ULONGLONG{1} << 40))
            return vsd::Fail(ERROR_INVALID_PARAMETER);
        // An anonymous memory file lets MapViewOfFile treat both kinds of mapping alike, through a
        // descriptor. Its bytes start as zero, and the host frees it once the last descriptor and
        // view are gone.
        fd = vsd::UniqueFd(memfd_create("vsd-mapping", MFD_CLOEXEC));
        if (!fd.valid() || ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
            return vsd::Fail(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        const auto object = vsd::LookupFile(file);
        if (!object)
            return nullptr;
        // Read access is needed even for a writable mapping, because its views are mapped readable
        // as well.
        if (!object->can_read() || (writable && !object->can_write()))
            return vsd::Fail(ERROR_ACCESS_DENIED);
        struct stat info {};
        if (fstat(object->fd(), &info) != 0)
            return vsd::Fail(ERROR_ACCESS_DENIED);
        const auto file_size = static_cast<ULONGLONG>(info.st_size);
        if (size == 0)
            size = file_size;
        if (size == 0)
            return vsd::Fail(ERROR_FILE_INVALID);  // an empty file has nothing to map
        if (size > file_size) {
            // A writable mapping larger than its file makes the file that large; a read-only one cannot.
            if (!writable)
                return vsd::Fail(ERROR_NOT_ENOUGH_MEMORY);
            // The file keeps its new length after the mapping is closed, with zeros in the added
            // part.
            if (ftruncate(object->fd(), static_cast<off_t>(size)) != 0)
                return vsd::Fail(ERROR_DISK_FULL);
        }
        // The mapping gets a descriptor of its own, so closing the file's handle does not take the
        // file away from it.
        fd = vsd::UniqueFd(fcntl(object->fd(), F_DUPFD_CLOEXEC, 0));
        if (!fd.valid())
            return vsd::Fail(ERROR_TOO_MANY_OPEN_FILES);
    }
    const HANDLE handle =
        vsd::InsertHandle(std::make_shared<vsd::MappingObject>(std::move(fd), size, writable));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes_to_map) {
    const auto object = vsd::LookupHandleAs<vsd::MappingObject>(mapping);
    if (!object)
        return vsd::Fail(ERROR_INVALID_HANDLE);
    // FILE_MAP_COPY alone asks for a copy-on-write view; FILE_MAP_ALL_ACCESS holds its bit too.
    const bool copy = (desired_access & FILE_MAP_COPY) && !(desired_access & FILE_MAP_WRITE);
    // A copy-on-write view needs writable pages but not a writable mapping, because its changes
    // never reach the file. That is why the access check below looks at FILE_MAP_WRITE alone.
    const bool writes = copy || (desired_access & FILE_MAP_WRITE);
    if ((desired_access & FILE_MAP_WRITE) && !object->writable)
        return vsd::Fail(ERROR_ACCESS_DENIED);
    const ULONGLONG offset = vsd::Join(offset_low, offset_high);
    if (offset % vsd::kAllocationGranularity != 0)
        return vsd::Fail(ERROR_MAPPED_ALIGNMENT);
    // The offset is tested first so that the subtraction cannot wrap, and comparing with what
    // remains avoids overflow in offset + bytes_to_map. In a mapping of 0x18000 bytes, offset
    // 0x10000 leaves 0x8000, so a request for 0x9000 fails.
    if (offset >= object->size || bytes_to_map > object->size - offset)
        return vsd::Fail(ERROR_ACCESS_DENIED);
    const std::size_t length = bytes_to_map ? bytes_to_map : static_cast<std::size_t>(object->size - offset);
    const int protection = writes ? PROT_READ | PROT_WRITE : PROT_READ;
    // A copy-on-write view changes only itself.
    const int sharing = copy ? MAP_PRIVATE : MAP_SHARED;
    void* view = mmap(nullptr, length, protection, sharing, object->fd.get(), static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        return vsd::Fail(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
    std::lock_guard guard(vsd::g_views_lock);
    vsd::g_views->emplace(reinterpret_cast<std::uintptr_t>(view), vsd::View{length, object});
    return view;
}

BOOL UnmapViewOfFile(LPCVOID base) {
    vsd::View view;
    {
        std::lock_guard guard(vsd::g_views_lock);
        const auto it = vsd::g_views->find(reinterpret_cast<std::uintptr_t>(base));
        if (it == vsd::g_views->end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // The entry leaves the table before munmap. Once the address is free, another thread's
        // MapViewOfFile may get it again, and its emplace would do nothing if the old entry were
        // still there. Moving the view out also keeps the mapping alive until after munmap.
        view = std::move(it->second);
        vsd::g_views->erase(it);
    }
    munmap(const_cast<void*>(base), view.length);
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes) {
    // Held across msync, so UnmapViewOfFile in another thread cannot remove the view while it is
    // being written.
    std::lock_guard guard(vsd::g_views_lock);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    // The base may lie inside a view. upper_bound finds the first view starting above the address,
    // so only the one before it can contain the address. With a view at 0x10000 of length 0x5000,
    // 0x12000 is accepted and 0x15000, just past the end, is refused.
    auto it = vsd::g_views->upper_bound(address);
    if (it == vsd::g_views->begin() || address >= std::prev(it)->first + std::prev(it)->second.length) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    --it;
    const std::uintptr_t end = it->first + it->second.length;
    // A count running past the end of the view is cut to the end.
    const std::size_t length = bytes ? std::min<std::size_t>(bytes, end - address) : end - address;
    // msync wants a page-aligned start.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // With 4 KB pages, 0x12345 is rounded down to 0x12000, and the 0x345 bytes in front are added
    // to the length so the requested end is still covered. The mask relies on the page size being
    // a power of two.
    const std::uintptr_t start = address & ~(page - 1);
    if (msync(reinterpret_cast<void*>(start), length + (address - start), MS_SYNC) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
