// The system calls behind the device server's socket, each wrapped once: addresses inside the device's run
// folder (also when the folder's path is longer than a socket address allows), listening, connecting, whole
// writes and the lock files that order the server's start and end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vsd::wire {

// A listening socket at path (a stale file there is replaced); -1 with errno on failure.
int ListenAt(const std::filesystem::path& path);
// A connected socket, or -1 with errno (ENOENT, ECONNREFUSED: no server).
int ConnectTo(const std::filesystem::path& path);
// Writes all bytes (retrying on EINTR, never raising SIGPIPE); false when the peer is gone.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);
// WriteAll with a file descriptor passed along with the first byte (SCM_RIGHTS).
bool WritePassing(int fd, const std::uint8_t* data, std::size_t size, int pass_fd);
// Reads what is there (at most size bytes); descriptors passed along are appended to `fds`. The count read,
// 0 when the peer is gone, -1 with errno.
long ReadTaking(int fd, std::uint8_t* data, std::size_t size, std::vector<int>& fds);

// The server's control token: random bytes that a starting server writes to a file of the run folder that
// only its user may read; whoever asks it to stop must show them. The run folder lies outside the device's
// file system, so programs of the device (which reach files only through device paths) never see it; the
// device tool, which runs on the host, does. Empty when the file cannot be made or read.
std::vector<std::uint8_t> MakeControlToken(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadControlToken(const std::filesystem::path& path);

// An exclusive lock on a lock file (created when missing), held until Unlock or process end.
class FileLock {
  public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Unlock(); }
    // wait false: give up at once when another process holds it.
    bool Lock(const std::filesystem::path& path, bool wait);
    void Unlock();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace vsd::wire
