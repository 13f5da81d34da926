// The local heap: blocks that remember their size, so LocalReAlloc and LocalSize need nothing else.
#include <cstdlib>
#include <cstring>

#include "platform/contacts/cedb.h"
#include "platform/core/handles.h"

namespace {

// Each block starts with its size; the caller's memory follows, aligned for any value.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& SizeOf(HLOCAL memory) {
    return *reinterpret_cast<std::size_t*>(static_cast<BYTE*>(memory) - kHeader);
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
    return LocalReAlloc(nullptr, bytes, flags);
}

HLOCAL LocalReAlloc(HLOCAL memory, std::size_t bytes, UINT flags) {
    const std::size_t old_size = memory ? SizeOf(memory) : 0;
    void* base = memory ? static_cast<BYTE*>(memory) - kHeader : nullptr;
    void* grown = bytes <= SIZE_MAX - kHeader ? std::realloc(base, kHeader + bytes) : nullptr;
    if (!grown) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HLOCAL block = static_cast<BYTE*>(grown) + kHeader;
    SizeOf(block) = bytes;
    if ((flags & LMEM_ZEROINIT) && bytes > old_size)
        std::memset(static_cast<BYTE*>(block) + old_size, 0, bytes - old_size);
    return block;
}

HLOCAL LocalFree(HLOCAL memory) {
    if (memory)
        std::free(static_cast<BYTE*>(memory) - kHeader);
    return nullptr;
}

std::size_t LocalSize(HLOCAL memory) {
    return memory ? SizeOf(memory) : 0;
}
