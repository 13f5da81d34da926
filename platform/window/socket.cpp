/*
 * Wraps Unix-domain sockets, lock files and a token file in calls that report failure by return
 * value. Listening and connecting build their address the same way, and a folder descriptor that
 * the address may need stays open until bind or connect is done. A descriptor passed to another
 * process travels with the first bytes of a stream, and the reader collects it along with the
 * data. The token is replaced by a rename and accepted only at its exact length.
 */
#include "platform/window/socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vsd::wire {
namespace {

// A socket address for path. Paths longer than sun_path go through /proc/self/fd/N of the opened folder,
// which stays short whatever the device root is; dir_fd receives that folder (to close after the call).
bool MakeAddress(const std::filesystem::path& path, sockaddr_un& address, int& dir_fd) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    dir_fd = -1;
    std::string name = path.string();
    // The terminating zero must fit too, hence >=: with Linux's 108-byte sun_path, a path of 107
    // characters is used as it is and one of 108 goes through the folder.
    if (name.size() >= sizeof address.sun_path) {
        dir_fd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0)
            return false;
        name = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + path.filename().string();
        // A file name can be too long by itself. The folder is closed here because callers return
        // at once on false, without closing dir_fd.
        if (name.size() >= sizeof address.sun_path) {
            ::close(dir_fd);
            dir_fd = -1;
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return true;
}

// Keeps close from overwriting the errno that the caller is to report. A negative fd is ignored,
// so a dir_fd that was never opened can be passed.
void CloseKeepingErrno(int fd) {
    if (fd < 0)
        return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

int ListenAt(const std::filesystem::path& path) {
    sockaddr_un address;
    int dir_fd = -1;
    if (!MakeAddress(path, address, dir_fd))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        CloseKeepingErrno(dir_fd);
        return -1;
    }
    ::unlink(address.sun_path);
    // The address may lead through /proc/self/fd/N, so dir_fd must stay open until bind has
    // resolved it.
    const bool ok =
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 64) == 0;
    CloseKeepingErrno(dir_fd);
    if (!ok) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const std::filesystem::path& path) {
    sockaddr_un address;
    int dir_fd = -1;
    if (!MakeAddress(path, address, dir_fd))
        return -1;
    // Unlike the listening socket this one blocks, so connect waits for its outcome.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        CloseKeepingErrno(dir_fd);
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    CloseKeepingErrno(dir_fd);
    if (rc != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // A send may take only part of the data; the loop goes on with the rest. After a failure
        // some bytes may already have gone out.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WritePassing(int fd, const std::uint8_t* data, std::size_t size, int pass_fd) {
    // On a stream socket a descriptor needs at least one byte of data to travel with.
    if (size == 0)
        return false;
    iovec io{const_cast<std::uint8_t*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &pass_fd, sizeof(int));
    ssize_t n;
    do {
        n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    // The descriptor went with the first n bytes, so the rest goes without it: of 100 bytes with
    // 60 taken, WriteAll sends 40.
    return WriteAll(fd, data + n, size - static_cast<std::size_t>(n));
}

long ReadTaking(int fd, std::uint8_t* data, std::size_t size, std::vector<int>& fds) {
    iovec io{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // An interrupted call is not retried here: it returns -1 with EINTR. Received descriptors are
    // close-on-exec from the start.
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0)
        return -1;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS)
            continue;
        // The length includes the header: with two 4-byte descriptors, 8 bytes remain after
        // subtracting CMSG_LEN(0), giving 2.
        const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
            // From here on the caller owns the descriptor and has to close it.
            fds.push_back(passed);
        }
    }
    // Descriptors that did not fit were closed by the kernel (MSG_CTRUNC): nothing to do here.
    return static_cast<long>(n);
}

// Lets go of any earlier lock first, since flock treats a second open of the same file as a rival
// and would wait on this object's own lock. After a failure nothing is held.
bool FileLock::Lock(const std::filesystem::path& path, bool wait) {
    Unlock();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        CloseKeepingErrno(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FileLock::Unlock() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

constexpr std::size_t kControlTokenBytes = 32;

std::vector<std::uint8_t> MakeControlToken(const std::filesystem::path& path) {
    std::vector<std::uint8_t> token(kControlTokenBytes);
    std::size_t got = 0;
    while (got < token.size()) {
        const ssize_t n = ::getrandom(token.data() + got, token.size() - got, 0);
        if (n < 0 && errno != EINTR)
            return {};
        // An interrupted call adds nothing and the loop asks again.
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // Written beside and renamed, so a reader sees the old token or the whole new one.
    const std::filesystem::path fresh = path.string() + ".new";
    ::unlink(fresh.c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {};
    // A short write counts as failure, so a partial token is never renamed into place.
    const bool written = ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return {};
    }
    return token;
}

std::vector<std::uint8_t> ReadControlToken(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    // One spare byte exposes a file that is too long: it reads as 33 bytes and is refused, as is a
    // shorter one.
    std::vector<std::uint8_t> token(kControlTokenBytes + 1);
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, token.data() + got, token.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
        if (got == token.size())
            break;
    }
    ::close(fd);
    if (got != kControlTokenBytes)
        return {};
    token.resize(got);
    return token;
}

}  // namespace vsd::wire
