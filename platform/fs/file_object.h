// An open file of the device: the handle's host descriptor, the access it was opened for, and the byte ranges
// it has locked.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/handles.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"

namespace vsd {

class FileObject : public KernelObject {
  public:
    FileObject(UniqueFd fd, DWORD access) : fd_(std::move(fd)), access_(access) {}
    FileObject(UniqueFd fd, DWORD access, std::string card_folder, std::uint64_t card_capacity)
        : fd_(std::move(fd)),
          access_(access),
          card_folder_(std::move(card_folder)),
          card_capacity_(card_capacity) {}
    int fd() const { return fd_.get(); }
    bool can_read() const { return access_ & GENERIC_READ; }
    bool can_write() const { return access_ & GENERIC_WRITE; }

    // LockFileEx ranges of this handle; each is unlocked by exactly its own range.
    struct LockedRange {
        ULONGLONG offset;
        ULONGLONG length;
        bool exclusive;
    };
    std::mutex locks_guard;
    std::vector<LockedRange> locks;

    // How many of `count` bytes written at the file's position still fit on its storage card.
    DWORD BytesThatFit(DWORD count) const;

  private:
    UniqueFd fd_;
    DWORD access_;
    std::string card_folder_;  // a file on a storage card with a capacity: the card's host folder
    std::uint64_t card_capacity_ = 0;
};

// The file behind a handle; null with ERROR_INVALID_HANDLE when it is not one.
std::shared_ptr<FileObject> LookupFile(HANDLE handle);

}  // namespace vsd
