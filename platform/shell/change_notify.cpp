/*
 * Turns inotify events on a folder into WM_FILECHANGEINFO messages posted to a window. A
 * registered window has one Registration, which owns an inotify descriptor, a wake pipe and a
 * thread that waits on both. A change that passes the window's event mask becomes one heap block,
 * which the receiver of the message gives back through SHChangeNotifyFree. A mutex guards the map
 * from windows to registrations; the threads never take it. SHGetFileInfo stands apart from this
 * and is a plain file lookup.
 */
#include "platform/shell/change_notify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/text.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"

namespace {

namespace fs = std::filesystem;
using vsd::WString;

// IN_CLOSE_WRITE reports a written file once, when its writer closes it, rather than at each
// write. IN_ONLYDIR is no event: it makes adding a watch fail on anything but a directory.
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                    IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;

// The notification and the two path texts in one allocation, freed by SHChangeNotifyFree.
struct NotifyBlock {
    // Must stay the first member: SHChangeNotifyFree gets a pointer to it and casts that back to
    // the whole block.
    FILECHANGENOTIFY notify;
    WCHAR item1[MAX_PATH];
    WCHAR item2[MAX_PATH];
};

// The buffer must hold MAX_PATH characters; a longer path is cut so that the terminator still
// fits.
void CopyPath(const WString& path, WCHAR* buffer) {
    const size_t n = std::min<size_t>(path.size(), MAX_PATH - 1);
    path.copy(buffer, n);
    buffer[n] = 0;
}

class Registration {
  public:
    Registration(HWND window, DWORD mask, bool recursive)
        : window_(window), mask_(mask), recursive_(recursive) {}
    ~Registration() { Stop(); }

    bool Start(const fs::path& folder) {
        // Non-blocking, so that a read with nothing pending returns to poll, where the wake pipe
        // is watched too.
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
            vsd::SetLastErrorFromErrno(errno);
            return false;
        }
        if (!AddTree(folder)) {
            vsd::SetLastErrorFromErrno(errno);
            return false;
        }
        // Started last: the watches are already in folders_, which from here on belongs to the
        // thread and so needs no lock. The thread captures this, so the object must stay at its
        // address until Stop has joined it.
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    // The byte in the pipe ends a poll that has no timeout. The descriptors are closed after the
    // join, so the thread never polls a closed or reused number. A second call finds nothing left
    // to do.
    void Stop() {
        if (thread_.joinable()) {
            const char byte = 1;
            (void)!write(wake_[1], &byte, 1);
            thread_.join();
        }
        for (int* fd : {&inotify_, &wake_[0], &wake_[1]}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

  private:
    bool AddWatch(const fs::path& folder) {
        const int wd = inotify_add_watch(inotify_, folder.c_str(), kWatchedEvents);
        if (wd < 0)
            return false;
        // The kernel returns the same wd for a directory that is already watched, so adding it
        // again replaces its stored path.
        folders_[wd] = folder;
        return true;
    }

    bool AddTree(const fs::path& folder) {
        if (!AddWatch(folder))
            return false;
        if (!recursive_)
            return true;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // is_directory follows links, so without the second test the target of a linked folder
            // would be watched as well. A subfolder that cannot be watched is skipped; failure on
            // the top folder alone fails AddTree.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                AddWatch(it->path());
        }
        return true;
    }

    void Post(LONG event, const fs::path& item, const fs::path* renamed) {
        if ((static_cast<DWORD>(event) & mask_) == 0)
            return;
        auto* block = new NotifyBlock{};
        block->notify.dwRefCount = 1;
        FILECHANGEINFO& info = block->notify.fci;
        info.cbSize = sizeof info;
        info.wEventId = event;
        info.uFlags = SHCNF_PATH;
        CopyPath(vsd::HostToDevicePath(item), block->item1);
        info.dwItem1 = reinterpret_cast<ULONG_PTR>(block->item1);
        if (renamed) {
            CopyPath(vsd::HostToDevicePath(*renamed), block->item2);
            info.dwItem2 = reinterpret_cast<ULONG_PTR>(block->item2);
        }
        WIN32_FIND_DATAW data{};
        // After a rename the file is found under its new name, so item2 is used when it is set;
        // the block starts zeroed, which marks it as unset. For a deleted item the lookup normally
        // finds nothing and the attributes, time and size stay zero.
        const WString target = WString(block->item2[0] ? block->item2 : block->item1);
        HANDLE find = FindFirstFileW(target.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            FindClose(find);
            info.dwAttributes = data.dwFileAttributes;
            info.ftModified = data.ftLastWriteTime;
            info.nFileSize = data.nFileSizeLow;
        }
        // A posted block belongs to the receiver of the message. If posting fails nobody else will
        // free it, so it is deleted here.
        if (!PostMessageW(window_, WM_FILECHANGEINFO, 0, reinterpret_cast<LPARAM>(&block->notify)))
            delete block;
    }

    void Handle(const inotify_event& event, fs::path* pending_from) {
        const auto folder = folders_.find(event.wd);
        // Events may still be queued for a folder already dropped from the map, such as the
        // IN_IGNORED that follows IN_DELETE_SELF.
        if (folder == folders_.end())
            return;
        if (event.mask & (IN_DELETE_SELF | IN_IGNORED)) {
            folders_.erase(folder);
            return;
        }
        const fs::path item = folder->second / (event.len ? event.name : "");
        const bool dir = (event.mask & IN_ISDIR) != 0;
        if (event.mask & IN_CREATE) {
            if (dir && recursive_)
                AddTree(item);
            Post(dir ? SHCNE_MKDIR : SHCNE_CREATE, item, nullptr);
        } else if (event.mask & IN_DELETE) {
            Post(dir ? SHCNE_RMDIR : SHCNE_DELETE, item, nullptr);
        } else if (event.mask & IN_MOVED_FROM) {
            *pending_from = item;
        } else if (event.mask & IN_MOVED_TO) {
            // Besides watching folders that came from elsewhere, this refreshes the stored paths
            // of a folder moved within the tree, which keeps its wd.
            if (dir && recursive_)
                AddTree(item);
            // Renaming a.txt to b.txt gives IN_MOVED_FROM, which stores a.txt, then IN_MOVED_TO,
            // which posts one rename with both paths. With nothing stored, the item is reported as
            // new.
            if (!pending_from->empty())
                Post(dir ? SHCNE_RENAMEFOLDER : SHCNE_RENAMEITEM, *pending_from, &item);
            else
                Post(dir ? SHCNE_MKDIR : SHCNE_CREATE, item, nullptr);
            pending_from->clear();
        } else if (event.mask & (IN_CLOSE_WRITE | IN_ATTRIB)) {
            Post(dir ? SHCNE_UPDATEDIR : SHCNE_UPDATEITEM, item, nullptr);
        }
    }

    void Run() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            const ssize_t n = read(inotify_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            fs::path pending_from;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                Handle(*event, &pending_from);
                // len counts the padding after the name: "a.txt" is stored with len 16, so the
                // next record starts 16 + 16 = 32 bytes on.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!pending_from.empty())  // moved out of the watched tree
                Post(SHCNE_DELETE, pending_from, nullptr);
        }
    }

    HWND window_;
    DWORD mask_;
    bool recursive_;
    int inotify_ = -1;
    int wake_[2] = {-1, -1};
    std::map<int, fs::path> folders_;
    std::thread thread_;
};

std::mutex g_lock;
std::map<HWND, std::unique_ptr<Registration>>& Registrations() {
    // Never freed, so no registration is destroyed, and no thread joined, by static destructors at
    // process exit. Callers hold g_lock while using the map.
    static auto* registrations = new std::map<HWND, std::unique_ptr<Registration>>;
    return *registrations;
}

}  // namespace

BOOL SHChangeNotifyRegister(HWND window, const SHCHANGENOTIFYENTRY* entry) {
    if (window == nullptr || entry == nullptr || entry->pszWatchDir == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto resolved = vsd::ResolveDevicePath(entry->pszWatchDir);
    if (!resolved)
        return FALSE;
    if (!resolved->IsDirectory()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    auto registration =
        std::make_unique<Registration>(window, entry->dwEventMask, entry->fRecursive != FALSE);
    if (!registration->Start(resolved->host_path))
        return FALSE;
    // The new registration is already running when it replaces the old one, so a failed start
    // leaves the old one in place. Declared outside the locked block, old is destroyed after the
    // lock is released, and its join does not hold up other callers.
    std::unique_ptr<Registration> old;
    {
        std::lock_guard guard(g_lock);
        old = std::exchange(Registrations()[window], std::move(registration));
    }
    return TRUE;
}

BOOL SHChangeNotifyDeregister(HWND window) {
    std::unique_ptr<Registration> old;
    {
        std::lock_guard guard(g_lock);
        const auto it = Registrations().find(window);
        if (it == Registrations().end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Moved out for the same reason: the thread is joined after unlocking, as the function
        // returns. Messages posted before that still have to be freed by their receiver.
        old = std::move(it->second);
        Registrations().erase(it);
    }
    return TRUE;
}

// Frees both path texts along with the notification, so dwItem1 and dwItem2 must not be used
// afterwards. dwRefCount is not consulted; one call frees the block.
void SHChangeNotifyFree(FILECHANGENOTIFY* notify) {
    if (notify != nullptr)
        delete reinterpret_cast<NotifyBlock*>(notify);
}

DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD, SHFILEINFO* info, UINT info_size, UINT flags) {
    if (path == nullptr || info == nullptr || info_size < sizeof(SHFILEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    // From here the call succeeds. The caller's structure is cleared now and not earlier, so a
    // failed lookup leaves it untouched, and fields not asked for in flags read as zero.
    FindClose(find);
    *info = SHFILEINFO{};
    if (flags & SHGFI_DISPLAYNAME)
        CopyPath(WString(data.cFileName), info->szDisplayName);
    if (flags & SHGFI_ATTRIBUTES)
        info->dwAttributes = data.dwFileAttributes;
    return 1;
}
