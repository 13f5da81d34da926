// Global memory blocks (kept in a table, so a handle that is no block is refused instead of followed),
// registered clipboard formats and storage media.
#include "platform/com/data_object.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/core/handles.h"
#include "platform/window/window.h"

namespace {

// Hands out malloc'd memory as handles, with a process-wide map from each live block's address to
// its size and lock count. The address serves as the handle whatever the flags, so GlobalLock
// gives back the pointer it was given once the map confirms it. The map is read and changed under
// one mutex, and ReleaseStgMedium returns its block through GlobalFree.
struct Block {
    std::size_t bytes;
    unsigned locks;
};

struct Blocks {
    std::mutex lock;
    std::unordered_map<void*, Block> live;
};

Blocks& AllBlocks() {
    static auto* blocks = new Blocks;  // lives as long as the process, for blocks freed at its end
    return *blocks;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
    // malloc(0) may return null, which would look like a lack of memory, so one byte is taken; the
    // table still records 0, and GlobalSize answers 0.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT)
        std::memset(memory, 0, bytes == 0 ? 1 : bytes);
    Blocks& blocks = AllBlocks();
    try {
        std::lock_guard guard(blocks.lock);
        blocks.live.emplace(memory, Block{bytes, 0});
    } catch (const std::bad_alloc&) {
        // The table could not grow, so the block goes back; no handle exists that could free it
        // later.
        std::free(memory);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return memory;
}

LPVOID GlobalLock(HGLOBAL memory) {
    Blocks& blocks = AllBlocks();
    std::lock_guard guard(blocks.lock);
    const auto found = blocks.live.find(memory);
    if (found == blocks.live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++found->second.locks;
    return memory;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    Blocks& blocks = AllBlocks();
    std::lock_guard guard(blocks.lock);
    const auto found = blocks.live.find(memory);
    if (found == blocks.live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (found->second.locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // After two locks the first unlock returns TRUE and the second FALSE with ERROR_SUCCESS, so
    // only the last error tells that FALSE from a failure.
    if (--found->second.locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    Blocks& blocks = AllBlocks();
    {
        std::lock_guard guard(blocks.lock);
        // The entry goes before the memory: once freed, the address may be handed to another
        // thread, whose emplace would then find the old entry.
        if (blocks.live.erase(memory) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
    }
    std::free(memory);
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL memory) {
    Blocks& blocks = AllBlocks();
    std::lock_guard guard(blocks.lock);
    const auto found = blocks.live.find(memory);
    return found == blocks.live.end() ? 0 : found->second.bytes;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    return RegisterWindowMessageW(name);
}

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (medium == nullptr)
        return;
    // A release object takes precedence over the block, which is then left to it.
    if (medium->pUnkForRelease != nullptr) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr) {
        GlobalFree(medium->hGlobal);
    }
    // With the fields cleared, a second call on the same medium finds nothing to free.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}
