#include "platform/core/caller_memory.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vsd {
namespace {

enum class Direction { kRead, kWrite };

// Moves size bytes between our own buffer and the caller's memory; the kernel checks the caller's side.
bool Transfer(Direction direction, void* ours, const void* theirs, std::size_t size) {
    if (size == 0)
        return true;
    if (!theirs)
        return false;
    std::size_t done = 0;
    while (done < size) {
        iovec local{static_cast<char*>(ours) + done, size - done};
        iovec remote{const_cast<char*>(static_cast<const char*>(theirs)) + done, size - done};
        const ssize_t n = direction == Direction::kRead
                              ? process_vm_readv(getpid(), &local, 1, &remote, 1, 0)
                              : process_vm_writev(getpid(), &local, 1, &remote, 1, 0);
        if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
            // A kernel or sandbox without these calls: copy directly, as a program of the phone would.
            if (direction == Direction::kRead) {
                std::memcpy(static_cast<char*>(ours) + done, static_cast<const char*>(theirs) + done,
                            size - done);
            } else {
                std::memcpy(const_cast<char*>(static_cast<const char*>(theirs)) + done,
                            static_cast<char*>(ours) + done, size - done);
            }
            return true;
        }
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadCallerMemory(void* to, const void* from, std::size_t size) {
    return Transfer(Direction::kRead, to, from, size);
}

bool WriteCallerMemory(void* to, const void* from, std::size_t size) {
    return Transfer(Direction::kWrite, const_cast<void*>(from), to, size);
}

}  // namespace vsd
