/*
 * Keeps a fixed-size table of named objects in a memory-mapped file shared by the processes of a
 * device. AcquireNamedObject maps the table, takes its lock and prunes dead holders, then joins
 * the slot with the requested name or fills a free one. The NamedObjectRef it sets up gives the
 * claim back on destruction, and the last claim to go frees the slot. Once the table is set up,
 * names and holders change only under its lock, while waits on a mutex or event run without it.
 */
#include "platform/sync/object_table.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/handles.h"

namespace vsd {

namespace {

// Bump the file name's version when the layout changes.
constexpr std::uint64_t kMagic = 0x76736430626a7432ULL;
constexpr std::size_t kMaxName = MAX_PATH;
constexpr std::size_t kMaxHolders = 128;  // processes holding one name at once
constexpr std::size_t kSlots = 256;
constexpr std::size_t kBootIdSize = 40;

struct Holder {
    std::int32_t pid;
    std::uint32_t handles;
    std::uint64_t start_time;  // clock ticks after boot; tells a reused pid from the original process
};

struct Slot {
    NamedObjectType type;
    std::uint32_t name_length;
    // Not zero-terminated: `name_length` says how much counts, so a name may fill all kMaxName
    // units.
    char16_t name[kMaxName];
    pthread_mutex_t mutex;
    EventState event;
    Holder holders[kMaxHolders];
};

}  // namespace

struct Table {
    std::uint64_t magic;
    char boot_id[kBootIdSize];
    pthread_mutex_t lock;
    Slot slots[kSlots];
};

// Sits outside the unnamed namespaces because NamedObjectRef's friend declaration means
// vsd::NamedObjectAccess; a struct inside an unnamed namespace would be a different type without
// access.
struct NamedObjectAccess {
    static void Set(NamedObjectRef* ref, Table* table, std::uint32_t slot) {
        ref->table_ = table;
        ref->slot_ = slot;
    }
};

namespace {

// Reads up to the first zero byte or the end of the file. A file that cannot be opened gives an
// empty string, which ProcessStartTime takes as no such process.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

std::string BootId() {
    std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    // Keeps at most 39 characters, leaving the last of the 40 bytes in `boot_id` for the
    // terminator.
    return id.substr(0, kBootIdSize - 1);
}

// Start time of a live (not zombie) process, 0 when there is none with that pid.
std::uint64_t ProcessStartTime(pid_t pid) {
    const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself contain spaces or ')', so counting
    // fields is reliable only from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x')
        return 0;
    // Fields after the command name: state is field 3, start time field 22.
    std::size_t pos = close + 2;
    // Each round steps past one space, 19 in all, moving `pos` from the state letter to the first
    // digit of the start time.
    for (int field = 3; field < 22; ++field) {
        pos = stat.find(' ', pos);
        if (pos == std::string::npos)
            return 0;
        ++pos;
    }
    return std::strtoull(stat.c_str() + pos, nullptr, 10);
}

struct Self {
    pid_t pid;
    std::uint64_t start_time;
};

Self CurrentProcess() {
    static thread_local Self cached{0, 0};
    const pid_t pid = getpid();
    // A forked child inherits the cached value but has another pid, so the comparison makes it
    // look up its own start time.
    if (cached.pid != pid)
        cached = Self{pid, ProcessStartTime(pid)};
    return cached;
}

bool HolderAlive(const Holder& holder) {
    // A pid of 0 marks an unused entry. If pid 700 was recorded with start time 5000 but now
    // belongs to a process started at 9000, the holder counts as dead.
    return holder.pid != 0 && ProcessStartTime(holder.pid) == holder.start_time;
}

// A freed slot's pthread mutex may still be linked into the robust list of a live thread that owned it when
// the last handle was closed; re-initialising it then would corrupt that list. The futex word of a robust
// mutex holds the owner's thread id, with FUTEX_OWNER_DIED once the kernel has cleaned up after it.
bool MutexMemoryReusable(const pthread_mutex_t* mutex) {
    const auto word = static_cast<unsigned>(mutex->__data.__lock);
    const unsigned tid = word & FUTEX_TID_MASK;
    if (tid == 0 || (word & FUTEX_OWNER_DIED) != 0)
        return true;
    struct stat info {};
    // /proc/<tid> can be looked up for any thread, not just a process's main one. If the id has
    // been reused by another thread, the slot is merely passed over for now.
    return ::stat(("/proc/" + std::to_string(tid)).c_str(), &info) != 0;
}

// Robust, so a process that dies holding the lock does not block the others for good. It is not
// recursive: a thread inside a TableLock must not destroy a NamedObjectRef with a claim on that
// table, since the destructor takes the same lock.
void InitTableLock(pthread_mutex_t* lock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

class TableLock {
  public:
    explicit TableLock(Table* table) : table_(table) {
        // EOWNERDEAD still means the lock was obtained; it has to be marked consistent before the
        // unlock, or later lock attempts would fail.
        if (pthread_mutex_lock(&table_->lock) == EOWNERDEAD)
            pthread_mutex_consistent(&table_->lock);
    }
    ~TableLock() { pthread_mutex_unlock(&table_->lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

  private:
    Table* table_;
};

// One mapping per device root this process has used; never unmapped, since handles may outlive a device
// switch.
struct Mapping {
    std::filesystem::path file;
    Table* table;
};

Table* MapTable(DWORD* error) {
    static std::mutex lock;
    static auto* mappings = new std::vector<Mapping>;
    const std::filesystem::path run = DeviceRunDir();
    const std::filesystem::path file = run / "kernel-objects.v2";
    // Held through mapping and setup, so two threads of this process cannot both map the file and
    // add two entries for it.
    std::lock_guard guard(lock);
    for (const auto& m : *mappings) {
        if (m.file == file)
            return m.table;
    }
    std::error_code ec;
    // A failure is not examined here; the open below then fails and reports ERROR_PATH_NOT_FOUND.
    std::filesystem::create_directories(run, ec);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    // The file lock only orders the first initialisation; the table's own lock guards everything after.
    flock(fd, LOCK_EX);
    struct stat info {};
    void* memory = MAP_FAILED;
    // The file must reach full size before use, since touching mapped pages beyond its end raises
    // SIGBUS. Bytes added by ftruncate read as zero, so a new file fails the magic test below and
    // gets set up.
    if (fstat(fd, &info) == 0 &&
        (static_cast<std::size_t>(info.st_size) >= sizeof(Table) || ftruncate(fd, sizeof(Table)) == 0)) {
        memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    Table* table = nullptr;
    if (memory != MAP_FAILED) {
        table = static_cast<Table*>(memory);
        const std::string boot = BootId();
        // A table from before the last boot holds locks of processes that no longer exist: start afresh.
        if (table->magic != kMagic || std::strncmp(table->boot_id, boot.c_str(), kBootIdSize) != 0) {
            std::memset(static_cast<void*>(table), 0, sizeof(Table));
            std::strncpy(table->boot_id, boot.c_str(), kBootIdSize - 1);
            InitTableLock(&table->lock);
            // Written after the other fields, so a setup cut short leaves the magic at zero and
            // the next process to open the file starts over.
            table->magic = kMagic;
        }
        mappings->push_back(Mapping{file, table});
    } else {
        *error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // The mapping outlives the descriptor, so the table stays usable after the close.
    flock(fd, LOCK_UN);
    ::close(fd);
    return table;
}

bool SlotHasHolders(const Slot& slot) {
    for (const auto& h : slot.holders) {
        if (h.pid != 0)
            return true;
    }
    return false;
}

// The mutex bytes are left alone on purpose: MutexMemoryReusable reads the owner word from them
// before the slot is filled again.
void FreeSlot(Slot& slot) {
    slot.type = NamedObjectType::kFree;
    slot.name_length = 0;
}

// Drops the handles of processes that have died, and the objects nobody holds any more. Each process is
// looked up once per pass, and the calling process not at all.
void Prune(Table* table, const Self& self) {
    std::vector<std::pair<Holder, bool>> seen;
    const auto alive = [&](const Holder& h) {
        if (h.pid == self.pid && h.start_time == self.start_time)
            return true;
        for (const auto& [holder, answer] : seen) {
            if (holder.pid == h.pid && holder.start_time == h.start_time)
                return answer;
        }
        seen.emplace_back(h, HolderAlive(h));
        return seen.back().second;
    };
    for (auto& slot : table->slots) {
        if (slot.type == NamedObjectType::kFree)
            continue;
        // The file is shared with every process of the device: a slot that makes no sense is dropped.
        if ((slot.type != NamedObjectType::kMutex && slot.type != NamedObjectType::kEvent &&
             slot.type != NamedObjectType::kSemaphore) ||
            slot.name_length > kMaxName) {
            FreeSlot(slot);
            continue;
        }
        // A dead process loses its whole entry, whatever its handle count. The object stays as
        // long as one other holder is alive.
        for (auto& h : slot.holders) {
            if (h.pid != 0 && !alive(h))
                h = Holder{};
        }
        if (!SlotHasHolders(slot))
            FreeSlot(slot);
    }
}

// There is one entry per process, not per handle: opening a name three times gives a single entry
// with `handles` at 3. The result is false when other processes fill all kMaxHolders entries.
bool AddHolder(Slot& slot, const Self& self) {
    Holder* empty = nullptr;
    for (auto& h : slot.holders) {
        if (h.pid == self.pid && h.start_time == self.start_time) {
            ++h.handles;
            return true;
        }
        // The gap is only remembered, because this process's own entry may come later in the
        // array; filling it at once could give the process two entries.
        if (h.pid == 0 && !empty)
            empty = &h;
    }
    if (!empty)
        return false;
    *empty = Holder{self.pid, 1, self.start_time};
    return true;
}

}  // namespace

void InitRobustRecursiveMutex(pthread_mutex_t* mutex, bool process_shared) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (process_shared)
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

DWORD LockRobustMutex(pthread_mutex_t* mutex, DWORD timeout_ms) {
    int result;
    if (timeout_ms == 0) {
        result = pthread_mutex_trylock(mutex);
    } else if (timeout_ms == INFINITE) {
        result = pthread_mutex_lock(mutex);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
        deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000L;
        // The call below wants an absolute time with nanoseconds under one billion. At 10.7 s with
        // a timeout of 2500 ms the sums are 12 s and 1,200,000,000 ns, which carry over to 13 s
        // and 200,000,000 ns.
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_nsec -= 1'000'000'000L;
            ++deadline.tv_sec;
        }
        result = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (result) {
        case 0:
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            // The caller now owns the mutex. Unlocking it without this step would make it
            // permanently unusable for every process.
            pthread_mutex_consistent(mutex);
            return WAIT_ABANDONED;
        case EBUSY:
        case ETIMEDOUT:
            return WAIT_TIMEOUT;
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
    }
}

NamedObjectRef::NamedObjectRef(NamedObjectRef&& other) noexcept : table_(other.table_), slot_(other.slot_) {
    // A null table makes the source's destructor return at once, so the claim is given back only
    // once.
    other.table_ = nullptr;
}

NamedObjectRef& NamedObjectRef::operator=(NamedObjectRef&& other) noexcept {
    if (this != &other) {
        // `old` takes over the present claim and releases it at the end of this block, after the
        // new claim is in place.
        NamedObjectRef old(std::move(*this));
        table_ = other.table_;
        slot_ = other.slot_;
        other.table_ = nullptr;
    }
    return *this;
}

NamedObjectRef::~NamedObjectRef() {
    if (!table_)
        return;
    const Self self = CurrentProcess();
    TableLock guard(table_);
    Slot& slot = table_->slots[slot_];
    // In a forked child no entry matches, because its pid differs from the one recorded, so the
    // parent's count is left alone.
    for (auto& h : slot.holders) {
        if (h.pid == self.pid && h.start_time == self.start_time) {
            if (--h.handles == 0)
                h = Holder{};
            break;
        }
    }
    if (!SlotHasHolders(slot))
        FreeSlot(slot);
}

// Call this only on a ref that holds a claim, as `table_` is not checked. The pointer should not
// be used after the ref is destroyed, because the slot may then be given to another object.
pthread_mutex_t* NamedObjectRef::Mutex() const {
    return &table_->slots[slot_].mutex;
}
EventState* NamedObjectRef::Event() const {
    return &table_->slots[slot_].event;
}

DWORD AcquireNamedObject(const NamedObjectRequest& request, NamedObjectRef* out, bool* existed) {
    if (request.name.size() > kMaxName)
        return ERROR_FILENAME_EXCED_RANGE;
    DWORD error = ERROR_SUCCESS;
    Table* table = MapTable(&error);
    if (!table)
        return error;
    const Self self = CurrentProcess();

    TableLock guard(table);
    // Pruning comes before the search so that a name held only by dead processes is created anew
    // instead of being reported as existing. It also frees slots for the scan below.
    Prune(table, self);
    Slot* reusable = nullptr;
    // The scan continues past a reusable slot because the name may come later. If slot 3 is free
    // and slot 10 has the name, slot 10 is used.
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        Slot& slot = table->slots[i];
        if (slot.type == NamedObjectType::kFree) {
            if (!reusable && MutexMemoryReusable(&slot.mutex))
                reusable = &slot;
            continue;
        }
        if (WStringView(slot.name, slot.name_length) != request.name)
            continue;
        if (slot.type != request.type)
            return ERROR_INVALID_HANDLE;
        if (!AddHolder(slot, self))
            return ERROR_OUTOFMEMORY;
        NamedObjectAccess::Set(out, table, i);
        *existed = true;
        return ERROR_SUCCESS;
    }
    if (!request.create)
        return ERROR_FILE_NOT_FOUND;
    if (!reusable)
        return ERROR_OUTOFMEMORY;

    Slot& slot = *reusable;
    // Wipes what the last object left, old mutex bytes included. This is allowed only because the
    // scan accepted the slot through MutexMemoryReusable.
    std::memset(static_cast<void*>(&slot), 0, sizeof(Slot));
    slot.name_length = static_cast<std::uint32_t>(request.name.size());
    std::copy(request.name.begin(), request.name.end(), slot.name);
    if (request.type == NamedObjectType::kMutex) {
        InitRobustRecursiveMutex(&slot.mutex, true);
        // Taken under the table lock, so no other process can get in between creation and ownership.
        if (request.initial_owner)
            pthread_mutex_trylock(&slot.mutex);
    } else if (request.type == NamedObjectType::kSemaphore) {
        auto* semaphore = new (&slot.event) EventState;
        semaphore->manual_reset = request.maximum_count;
        semaphore->signaled.store(request.initial_count);
    } else {
        auto* event = new (&slot.event) EventState;
        event->manual_reset = request.manual_reset ? 1 : 0;
        event->signaled.store(request.initial_state ? 1 : 0);
    }
    slot.holders[0] = Holder{self.pid, 1, self.start_time};
    // Set last: until then the slot counts as free, so a process that dies while filling it leaves
    // no half-built object under the name.
    slot.type = request.type;
    NamedObjectAccess::Set(out, table, static_cast<std::uint32_t>(reusable - table->slots));
    *existed = false;
    return ERROR_SUCCESS;
}

}  // namespace vsd
